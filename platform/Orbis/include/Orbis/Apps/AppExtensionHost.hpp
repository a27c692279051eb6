#pragma once
// The platform's registry of installed app extensions, looked up by their
// identifier.
//
// The default host on Linux has no app extensions: every lookup fails with
// kNotInstalledError. Tests and integrations install their own with
// setShared(). Safe to use from any thread.

#include <memory>
#include <string_view>

#include "Orbis/Apps/AppExtension.hpp"

namespace orbis::apps {

class AppExtensionHost {
public:
    static constexpr const char* kErrorDomain = "OrbisAppExtensionErrorDomain";
    static constexpr long kNotInstalledError = 1;

    virtual ~AppExtensionHost() = default;

    // The installed extension with this identifier, as a fresh handle at
    // every call: the request handlers installed on it belong to its one
    // caller, so two callers with requests in flight never get each other's
    // answers. Throws orbis::Error when there is none. Hosts installed with
    // setShared() keep this contract.
    virtual std::shared_ptr<AppExtension> extension(std::string_view identifier) = 0;

    // The process's host: the one installed last, else the default.
    static std::shared_ptr<AppExtensionHost> shared();
    // Installs a host; nullptr restores the default.
    static void setShared(std::shared_ptr<AppExtensionHost> host);
};

}  // namespace orbis::apps
