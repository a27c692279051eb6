/*
 * Provides the process-wide host through a SharedInstance holder, whose built-in implementation
 * answers each lookup by throwing a not-installed error.
 */
#include "Orbis/Apps/AppExtensionHost.hpp"

#include <string>

#include "apps/SharedInstance.hpp"

namespace orbis::apps {
namespace {

// No app extensions are installed on this system.
class EmptyAppExtensionHost final : public AppExtensionHost {
public:
    std::shared_ptr<AppExtension> extension(std::string_view identifier) override {
        throw Error(kErrorDomain, kNotInstalledError,
                    "No app extension with the identifier \"" + std::string(identifier) + "\" is installed.");
    }
};

detail::SharedInstance<AppExtensionHost, EmptyAppExtensionHost>& instance() {
    // Allocated once on first use and never destroyed, so it can still be reached while other
    // static objects are torn down at exit.
    static auto* shared = new detail::SharedInstance<AppExtensionHost, EmptyAppExtensionHost>();
    return *shared;
}

}  // namespace

std::shared_ptr<AppExtensionHost> AppExtensionHost::shared() {
    return instance().get();
}

void AppExtensionHost::setShared(std::shared_ptr<AppExtensionHost> host) {
    instance().set(std::move(host));
}

}  // namespace orbis::apps
