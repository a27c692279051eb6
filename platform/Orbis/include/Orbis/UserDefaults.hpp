#pragma once
// User defaults: per-domain key/value stores of property-list values that
// survive restarts.
//
// A domain lives in <preferences>/<domain>.plist (binary property list).
// Changes apply in memory at once and are written soon after on a background
// thread, coalesced; synchronize() writes now, and every domain is written at
// normal process exit. A write goes to a temporary file in the same folder,
// is synced and renamed over the old file, so a crash leaves either the old
// or the new file, never a torn one. A domain file that cannot be read is
// logged once, renamed aside (<domain>.plist.corrupt-<UTC time>) and the
// domain starts empty; it is never overwritten.
//
// Instances on the same file share one store, so a value set through one is
// seen by the others at once. All operations are thread-safe.
//
// The standard user defaults also answer the managed app configuration under
// ManagedConfiguration::key; that key cannot be set or removed.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "BedrockValue/Value.hpp"

namespace orbis {

class ManagedConfiguration;

class UserDefaults {
public:
    // The application's domain: the main bundle's identifier, else "vitrine".
    static UserDefaults& standard();

    // A named domain in the preferences folder.
    explicit UserDefaults(std::string suiteName);
    // A domain in the given folder; with `managed`, its configuration is
    // answered under ManagedConfiguration::key as for the standard defaults.
    UserDefaults(std::filesystem::path folder, std::string domain, const ManagedConfiguration* managed = nullptr);
    ~UserDefaults();

    UserDefaults(const UserDefaults&) = delete;
    UserDefaults& operator=(const UserDefaults&) = delete;

    const std::string& domain() const;
    const std::filesystem::path& file() const;

    std::optional<bedrock::Value> object(std::string_view key) const;
    // Typed reads answer nothing for an absent value or one of another kind.
    // integer() never reads a real; real() reads reals and integers.
    std::optional<std::string> string(std::string_view key) const;
    std::optional<std::int64_t> integer(std::string_view key) const;
    std::optional<double> real(std::string_view key) const;
    std::optional<bool> boolean(std::string_view key) const;
    std::optional<bedrock::Data> data(std::string_view key) const;
    std::optional<bedrock::Date> date(std::string_view key) const;
    std::optional<bedrock::Array> array(std::string_view key) const;
    std::optional<bedrock::Dictionary> dictionary(std::string_view key) const;

    // Stores the value, replacing any earlier one; a null value removes the
    // key. Throws bedrock::FormatError for a value a property list cannot
    // hold (a null inside a container, text that is not UTF-8).
    void set(std::string_view key, bedrock::Value value);
    void removeObject(std::string_view key);

    // Every value of the domain (and the managed configuration, if any).
    bedrock::Dictionary dictionaryRepresentation() const;

    // Writes pending changes and waits until they are on disk; false when
    // they could not be written (logged; retried on the next change).
    bool synchronize();
    // synchronize() for every domain open in the process, as at normal exit;
    // false when one could not be written.
    static bool synchronizeAll();

    // Empties the domain and deletes its file (tests).
    void resetForTests();

private:
    struct Store;
    std::shared_ptr<Store> store_;
    const ManagedConfiguration* managed_ = nullptr;
};

}  // namespace orbis
