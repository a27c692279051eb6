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

// Throws std::invalid_argument when the entry at `place` (counted from 1) is
// no key's name or, `text` given, its text is no key.
void checkEntry(std::string_view name, const std::string* text, std::size_t place) {
    if (!isKeyName(name))
        throw std::invalid_argument("In " + std::string(EnvironmentConfiguration::hmacValuesKey) + ", " +
                                    entryNamed(name, place) + " names no HMAC key");
    if (text && !isKeyText(*text))
        throw std::invalid_argument("The HMAC key \"" + std::string(name) +
                                    "\" is not 66 lower-case hexadecimal digits");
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
    for (const auto& [name, text] : hmacValues_) checkEntry(name, &text, ++place);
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
    // Entries are checked in the file's order, so an error counts them as the file does.
    std::size_t place = 0;
    try {
        for (const auto& [name, value] : *values->asDictionary()) {
            ++place;
            if (!value.asText())
                throw std::runtime_error(file.string() + ": " + entryNamed(name, place) + " is not a text");
            checkEntry(name, value.asText(), place);
            hmacValues[name] = *value.asText();
        }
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
