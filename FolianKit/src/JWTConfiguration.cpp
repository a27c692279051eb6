#include "FolianKit/JWTConfiguration.hpp"

#include <mutex>
#include <stdexcept>

#include "Bedrock/TextFormats.hpp"
#include "Orbis/Paths.hpp"
#include "Orbis/PrivateFile.hpp"

namespace foliankit {
namespace {

const std::string& requireText(const bedrock::Dictionary& dictionary, std::string_view key,
                               const std::filesystem::path& file) {
    const bedrock::Value* value = dictionary.find(key);
    if (!value || !value->asText())
        throw std::runtime_error(file.string() + " has no text under \"" + std::string(key) + "\"");
    return *value->asText();
}

struct ConfigurationState {
    std::mutex mutex;
    std::shared_ptr<const JWTConfiguration> installed;
    std::shared_ptr<const JWTConfiguration> fromFile;
};

ConfigurationState& state() {
    static auto* shared = new ConfigurationState();
    return *shared;
}

}  // namespace

JWTConfiguration::JWTConfiguration(std::string secretKey, std::string issuer)
    : secretKey_(std::move(secretKey)), issuer_(std::move(issuer)) {
    if (secretKey_.size() < minimumKeyLength)
        throw std::invalid_argument("The token key must be at least " + std::to_string(minimumKeyLength) + " bytes long");
    if (issuer_.empty()) throw std::invalid_argument("The token issuer must not be empty");
}

JWTConfiguration JWTConfiguration::fromFile(const std::filesystem::path& file) {
    std::string contents = orbis::readPrivateFile(file);
    bedrock::Value root;
    try {
        root = bedrock::plist::parse(contents);
    } catch (const std::exception&) {
        throw std::runtime_error(file.string() + " is not a property list");
    }
    const bedrock::Dictionary* dictionary = root.asDictionary();
    if (!dictionary) throw std::runtime_error(file.string() + " is not a dictionary");
    try {
        return JWTConfiguration(requireText(*dictionary, secretKeyKey, file), requireText(*dictionary, issuerKey, file));
    } catch (const std::invalid_argument& error) {
        throw std::runtime_error(file.string() + ": " + error.what());
    }
}

std::shared_ptr<const JWTConfiguration> JWTConfiguration::current() {
    ConfigurationState& shared = state();
    {
        std::lock_guard lock(shared.mutex);
        if (shared.installed) return shared.installed;
        if (shared.fromFile) return shared.fromFile;
    }
    auto loaded = std::make_shared<const JWTConfiguration>(fromFile(orbis::paths::configuration() / fileName));
    std::lock_guard lock(shared.mutex);
    if (shared.installed) return shared.installed;
    if (!shared.fromFile) shared.fromFile = std::move(loaded);
    return shared.fromFile;
}

void JWTConfiguration::setCurrent(std::optional<JWTConfiguration> configuration) {
    ConfigurationState& shared = state();
    std::shared_ptr<const JWTConfiguration> next;
    if (configuration) next = std::make_shared<const JWTConfiguration>(std::move(*configuration));
    std::lock_guard lock(shared.mutex);
    shared.installed = std::move(next);
    shared.fromFile.reset();
}

}  // namespace foliankit
