#pragma once
// The managed app configuration: a read-only dictionary that device
// management provisions as a property-list file,
// <configuration>/com.kelda.configuration.managed.plist (XML or binary).
//
// The application reads it through the standard user defaults, as the
// dictionary under "com.kelda.configuration.managed"; it cannot change it.
// A change of the file is seen by the next read. Safe to use from any thread.

#include <filesystem>
#include <mutex>
#include <optional>
#include <string_view>

#include "BedrockValue/Value.hpp"

namespace orbis {

class ManagedConfiguration {
public:
    // The user-defaults key and the file's base name.
    static constexpr std::string_view key = "com.kelda.configuration.managed";

    // The configuration of the data root's configuration folder.
    static ManagedConfiguration& shared();

    explicit ManagedConfiguration(std::filesystem::path file);

    const std::filesystem::path& file() const { return file_; }

    // The provisioned dictionary; none when no file is provisioned or it is
    // not a readable property-list dictionary (logged once per change).
    std::optional<bedrock::Dictionary> current() const;
    // Reads the file again even when it looks unchanged.
    void reload();

private:
    struct Stamp {
        bool exists = false;
        long long modified = 0;
        long long size = 0;
        unsigned long long inode = 0;
        friend bool operator==(const Stamp&, const Stamp&) = default;
    };
    Stamp stamp() const;
    void load(const Stamp& stamp) const;

    std::filesystem::path file_;
    mutable std::mutex mutex_;
    mutable bool loaded_ = false;
    mutable Stamp stamp_;
    mutable std::optional<bedrock::Dictionary> configuration_;
};

}  // namespace orbis
