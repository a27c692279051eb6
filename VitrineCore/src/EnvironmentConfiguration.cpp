#include "VitrineCore/EnvironmentConfiguration.hpp"

#include <mutex>
#include <stdexcept>

#include "Bedrock/TextFormats.hpp"
#include "Orbis/Paths.hpp"
#include "Orbis/PrivateFile.hpp"

namespace vitrinecore {
namespace {

bool isKeyName(std::string_view name) {
    return name == "mocked" || name == "dev" || name == "it" || name == "prod";
}

bool isKeyText(std::string_view text) {
    if (text.size() != EnvironmentConfiguration::hmacValueLength) return false;
    for (char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

struct ConfigurationState {
    std::mutex mutex;
    std::shared_ptr<const EnvironmentConfiguration> installed;
    std::shared_ptr<const EnvironmentConfiguration> fromFile;
};

ConfigurationState& state() {
    static auto* shared = new ConfigurationState();
    return *shared;
}

}  // namespace

EnvironmentConfiguration::EnvironmentConfiguration(std::map<std::string, std::string> hmacValues)
    : hmacValues_(std::move(hmacValues)) {
    for (const auto& [name, text] : hmacValues_) {
        if (!isKeyName(name)) throw std::invalid_argument("\"" + name + "\" names no HMAC key");
        if (!isKeyText(text))
            throw std::invalid_argument("The HMAC key \"" + name + "\" is not 66 lower-case hexadecimal digits");
    }
}

std::string EnvironmentConfiguration::hmacValue(std::string_view name) const {
    auto found = hmacValues_.find(std::string(name));
    return found == hmacValues_.end() ? std::string() : found->second;
}

EnvironmentConfiguration EnvironmentConfiguration::fromFile(const std::filesystem::path& file) {
    std::string contents = orbis::readPrivateFile(file);
    bedrock::Value root;
    try {
        root = bedrock::plist::parse(contents);
    } catch (const std::exception&) {
        throw std::runtime_error(file.string() + " is not a property list");
    }
    const bedrock::Value* values = root.get(hmacValuesKey);
    if (!values || !values->asDictionary())
        throw std::runtime_error(file.string() + " has no dictionary under \"" + std::string(hmacValuesKey) + "\"");
    std::map<std::string, std::string> hmacValues;
    for (const auto& [name, value] : *values->asDictionary()) {
        if (!value.asText()) throw std::runtime_error(file.string() + ": the HMAC key \"" + name + "\" is not a text");
        hmacValues[name] = *value.asText();
    }
    try {
        return EnvironmentConfiguration(std::move(hmacValues));
    } catch (const std::invalid_argument& error) {
        throw std::runtime_error(file.string() + ": " + error.what());
    }
}

std::shared_ptr<const EnvironmentConfiguration> EnvironmentConfiguration::current() {
    ConfigurationState& shared = state();
    {
        std::lock_guard lock(shared.mutex);
        if (shared.installed) return shared.installed;
        if (shared.fromFile) return shared.fromFile;
    }
    auto loaded = std::make_shared<const EnvironmentConfiguration>(fromFile(orbis::paths::configuration() / fileName));
    std::lock_guard lock(shared.mutex);
    if (shared.installed) return shared.installed;
    if (!shared.fromFile) shared.fromFile = std::move(loaded);
    return shared.fromFile;
}

void EnvironmentConfiguration::setCurrent(std::optional<EnvironmentConfiguration> configuration) {
    ConfigurationState& shared = state();
    std::shared_ptr<const EnvironmentConfiguration> next;
    if (configuration) next = std::make_shared<const EnvironmentConfiguration>(std::move(*configuration));
    std::lock_guard lock(shared.mutex);
    shared.installed = std::move(next);
    shared.fromFile.reset();
}

}  // namespace vitrinecore
