#pragma once
// The HMAC key texts of the service environments. They are secrets and
// configuration, never part of the program: they come from the file
// Environments.plist in the data root's configuration folder, a
// property-list dictionary whose entry "HMACValues" maps a key name to a key
// text of 66 lower-case hexadecimal digits:
//
//   mocked   the mocked environment's key
//   dev      shared by "dev", "qa" and "uat"
//   it       the "it" environment's key
//   prod     the production key
//
// Names may be left out; their environments then have no key, and signing
// with them fails. The file must belong to the user running the program and
// be readable by that user only; any other file is refused.
//
// Key texts are never written to a log, a message or an error text.
// Safe to use from any thread.

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace vitrinecore {

class EnvironmentConfiguration {
public:
    static constexpr std::string_view fileName = "Environments.plist";
    static constexpr std::string_view hmacValuesKey = "HMACValues";
    static constexpr std::size_t hmacValueLength = 66;

    // Throws std::invalid_argument naming the entry (never its text) when a
    // name is not one of the four or a text is not 66 lower-case hex digits;
    // a name that is not one of the four is given by its place and length
    // only (a key may stand where its name belongs).
    explicit EnvironmentConfiguration(std::map<std::string, std::string> hmacValues);

    // The key text stored under the name; empty when there is none.
    std::string hmacValue(std::string_view name) const;

    // Throws std::runtime_error saying why the file cannot be used (missing,
    // not private to its owner, malformed).
    static EnvironmentConfiguration fromFile(const std::filesystem::path& file);

    // The configuration installed with setCurrent(), else the configuration
    // folder's file, read on first use and kept. Throws std::runtime_error
    // when there is none to use (the file is tried again on the next call).
    static std::shared_ptr<const EnvironmentConfiguration> current();
    // Installs a configuration (provisioning, tests); nullopt goes back to the file.
    static void setCurrent(std::optional<EnvironmentConfiguration> configuration);

private:
    std::map<std::string, std::string> hmacValues_;
};

}  // namespace vitrinecore
