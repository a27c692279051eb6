/*
 * Looks a property up in two places in turn: a property list parsed afresh on each lookup, then a
 * one-line file in the DMI folder. Nothing is cached, so an edited file shows at the next call.
 * The only shared state is the pair of path overrides, which the mutex guards.
 */
#include "Sysoracle/Sysoracle.hpp"

#include <fstream>
#include <mutex>
#include <sstream>

#include "BedrockValue/TextFormats.hpp"
#include "Orbis/Paths.hpp"

namespace sysoracle {

namespace {

std::mutex sourcesMutex;
// Never destroyed: worker threads may still read them while the process exits.
auto& factsOverride = *new std::optional<std::filesystem::path>;
auto& dmiOverride = *new std::optional<std::filesystem::path>;

std::optional<std::string> readText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream contents;
    contents << in.rdbuf();
    if (in.bad()) return std::nullopt;
    return contents.str();
}

std::optional<std::string> fromFacts(const std::filesystem::path& file, const std::string& name) {
    auto bytes = readText(file);
    if (!bytes) return std::nullopt;
    try {
        const bedrock::Value facts = bedrock::plist::parse(std::string_view(*bytes));
        const bedrock::Value* value = facts.get(name);
        // A value that is not text counts as absent, so the lookup goes on to DMI; an empty text
        // counts as found and ends it.
        if (value && value->asText()) return *value->asText();
    } catch (const std::exception&) {
        // An unreadable facts file gives no facts.
    }
    return std::nullopt;
}

std::optional<std::string> fromDMI(const std::filesystem::path& folder, const std::string& name) {
    // Names match exactly; any other name gives a null file and ends before a path is built.
    const char* file = name == "SerialNumber" ? "product_serial" : name == "marketing-name" ? "product_name" : nullptr;
    if (!file) return std::nullopt;
    auto text = readText(folder / file);
    if (!text) return std::nullopt;
    while (!text->empty() && (text->back() == '\n' || text->back() == ' ')) text->pop_back();
    // A file of only spaces and newlines is trimmed to nothing and gives none, while "X1 \n" gives
    // "X1".
    if (text->empty()) return std::nullopt;
    return text;
}

}  // namespace

std::optional<std::string> Sysoracle::valueForProperty(const std::string& name) {
    std::filesystem::path facts, dmi;
    {
        // Both paths are copied under one lock, so they belong to the same setSources call; the
        // lock is released before the slower file reading.
        std::lock_guard lock(sourcesMutex);
        facts = factsOverride.value_or(orbis::paths::configuration() / "Device.plist");
        dmi = dmiOverride.value_or("/sys/class/dmi/id");
    }
    if (auto value = fromFacts(facts, name)) return value;
    return fromDMI(dmi, name);
}

void Sysoracle::setSources(std::optional<std::filesystem::path> factsFile,
                           std::optional<std::filesystem::path> dmiFolder) {
    std::lock_guard lock(sourcesMutex);
    factsOverride = std::move(factsFile);
    dmiOverride = std::move(dmiFolder);
}

}  // namespace sysoracle
