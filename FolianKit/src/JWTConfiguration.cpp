/*
 * Holds the key and issuer that tokens are signed and verified with. The constructor refuses unfit
 * values, so it never completes with a short key or an empty issuer. The process-wide instance
 * lives in a slot whose loader reads a property list from the configuration directory.
 */
#include "FolianKit/JWTConfiguration.hpp"

#include <stdexcept>

#include "Orbis/Paths.hpp"
#include "Orbis/PrivateFile.hpp"

namespace foliankit {
namespace {

// The reference points into the dictionary, which must outlive it; in fromFile the dictionary
// lives until the configuration is built.
const std::string& requireText(const bedrock::Dictionary& dictionary, std::string_view key,
                               const std::filesystem::path& file) {
    const bedrock::Value* value = dictionary.find(key);
    if (!value || !value->asText())
        throw std::runtime_error(file.string() + " has no text under \"" + std::string(key) + "\"");
    return *value->asText();
}

orbis::ConfigurationSlot<JWTConfiguration>& slot() {
    static auto* shared = new orbis::ConfigurationSlot<JWTConfiguration>(
        [] { return JWTConfiguration::fromFile(orbis::paths::configuration() / JWTConfiguration::fileName); });
    return *shared;
}

}  // namespace

JWTConfiguration::JWTConfiguration(std::string secretKey, std::string issuer)
    : secretKey_(std::move(secretKey)), issuer_(std::move(issuer)) {
    // Tests the member, not the parameter, which has already been moved from. The length counts
    // bytes, not characters.
    if (secretKey_.size() < minimumKeyLength)
        throw std::invalid_argument("The token key must be at least " + std::to_string(minimumKeyLength) +
                                    " bytes long");
    if (issuer_.empty()) throw std::invalid_argument("The token issuer must not be empty");
}

JWTConfiguration JWTConfiguration::fromFile(const std::filesystem::path& file) {
    bedrock::Dictionary dictionary = orbis::readPrivatePropertyList(file);
    // The constructor's complaints do not know the file, so its path is added here. Errors from
    // requireText name it already and pass through, as they are not std::invalid_argument.
    try {
        return JWTConfiguration(requireText(dictionary, secretKeyKey, file), requireText(dictionary, issuerKey, file));
    } catch (const std::invalid_argument& error) {
        throw std::runtime_error(file.string() + ": " + error.what());
    }
}

std::shared_ptr<const JWTConfiguration> JWTConfiguration::current() {
    return slot().current();
}

void JWTConfiguration::setCurrent(std::optional<JWTConfiguration> configuration) {
    slot().setCurrent(std::move(configuration));
}

}  // namespace foliankit
