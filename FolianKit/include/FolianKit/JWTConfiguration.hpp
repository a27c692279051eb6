#pragma once
// The signing key and the issuer that this application and the catalog app
// share. Both are configuration, never part of the program: they come from
// the file FolianKit.plist in the data root's configuration folder, a
// property-list dictionary with the texts "JWTSecretKey" and "JWTIssuer".
// The file must belong to the user running the program and be readable by
// that user only; any other file is refused.
//
// The key is never written to a log, a message or an error text.
// Safe to use from any thread.

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace foliankit {

class JWTConfiguration {
public:
    static constexpr std::string_view fileName = "FolianKit.plist";
    static constexpr std::string_view secretKeyKey = "JWTSecretKey";
    static constexpr std::string_view issuerKey = "JWTIssuer";
    // An HS256 key is at least as long as the digest (RFC 7518, 3.2).
    static constexpr std::size_t minimumKeyLength = 32;

    // Throws std::invalid_argument for a key shorter than minimumKeyLength
    // bytes or an empty issuer.
    JWTConfiguration(std::string secretKey, std::string issuer);

    // The key's bytes: the UTF-8 encoding of the key text.
    const std::string& secretKey() const { return secretKey_; }
    const std::string& issuer() const { return issuer_; }

    // Reads a configuration file. Throws std::runtime_error saying why it
    // cannot be used (missing, not private to its owner, malformed).
    static JWTConfiguration fromFile(const std::filesystem::path& file);

    // The configuration in force: the one installed with setCurrent(), else
    // the configuration folder's file, read on first use and kept. Throws
    // std::runtime_error when there is none to use (the file is tried again
    // on the next call).
    static std::shared_ptr<const JWTConfiguration> current();
    // Installs a configuration (start-up provisioning, tests); nullopt goes
    // back to the file.
    static void setCurrent(std::optional<JWTConfiguration> configuration);

private:
    std::string secretKey_;
    std::string issuer_;
};

}  // namespace foliankit
