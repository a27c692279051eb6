#include "VitrineCore/EnvironmentConfiguration.hpp"

#include <stdexcept>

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

// An entry as an error gives it: by its name when that is a key's name,
// otherwise by its place among the entries and its name's length only, as a
// key may stand where its name belongs.
std::string entryNamed(std::string_view name, std::size_t place) {
    if (isKeyName(name)) return "the HMAC key \"" + std::string(name) + "\"";
    return "entry " + std::to_string(place) + " (a name of " + std::to_string(name.size()) + " characters)";
}

orbis::ConfigurationSlot<EnvironmentConfiguration>& slot() {
    static auto* shared = new orbis::ConfigurationSlot<EnvironmentConfiguration>([] {
        return EnvironmentConfiguration::fromFile(orbis::paths::configuration() / EnvironmentConfiguration::fileName);
    });
    return *shared;
}

}  // namespace

EnvironmentConfiguration::EnvironmentConfiguration(std::map<std::string, std::string> hmacValues)
    : hmacValues_(std::move(hmacValues)) {
    std::size_t place = 0;
    for (const auto& [name, text] : hmacValues_) {
        ++place;
        if (!isKeyName(name))
            throw std::invalid_argument("In " + std::string(hmacValuesKey) + ", " + entryNamed(name, place) +
                                        " names no HMAC key");
        if (!isKeyText(text))
            throw std::invalid_argument("The HMAC key \"" + name + "\" is not 66 lower-case hexadecimal digits");
    }
}

std::string EnvironmentConfiguration::hmacValue(std::string_view name) const {
    auto found = hmacValues_.find(std::string(name));
    return found == hmacValues_.end() ? std::string() : found->second;
}

EnvironmentConfiguration EnvironmentConfiguration::fromFile(const std::filesystem::path& file) {
    bedrock::Dictionary root = orbis::readPrivatePropertyList(file);
    const bedrock::Value* values = root.find(hmacValuesKey);
    if (!values || !values->asDictionary())
        throw std::runtime_error(file.string() + " has no dictionary under \"" + std::string(hmacValuesKey) + "\"");
    std::map<std::string, std::string> hmacValues;
    std::size_t place = 0;
    for (const auto& [name, value] : *values->asDictionary()) {
        ++place;
        if (!value.asText())
            throw std::runtime_error(file.string() + ": " + entryNamed(name, place) + " is not a text");
        hmacValues[name] = *value.asText();
    }
    try {
        return EnvironmentConfiguration(std::move(hmacValues));
    } catch (const std::invalid_argument& error) {
        throw std::runtime_error(file.string() + ": " + error.what());
    }
}

std::shared_ptr<const EnvironmentConfiguration> EnvironmentConfiguration::current() {
    return slot().current();
}

void EnvironmentConfiguration::setCurrent(std::optional<EnvironmentConfiguration> configuration) {
    slot().setCurrent(std::move(configuration));
}

}  // namespace vitrinecore
