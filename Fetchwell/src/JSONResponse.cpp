#include "Fetchwell/JSONResponse.hpp"

#include "Chronicle/Logger.hpp"
#include "Fetchwell/Logger.hpp"

namespace fetchwell::detail {

std::optional<std::string> jsonDictionaryText(const bedrock::Data& data) {
    try {
        bedrock::Value value = bedrock::json::parse(data);
        if (!value.isDictionary()) return std::nullopt;
        return bedrock::json::serialize(value, {.pretty = true});
    } catch (...) {
        return std::nullopt;
    }
}

void logUndecodableJSON(const std::string& lead, const std::string& text, const SourcePosition& here) {
    // The log redacts (and bounds) the entry on its own thread; a dropped
    // line costs nothing here.
    if (chronicle::Logger::minimumLevel() > chronicle::LogLevel::debug) return;
    logger().debug(lead + " with json: \n " + text, std::nullopt, std::nullopt, here.file, here.function, here.line,
                   chronicle::shouldLogStackTrace());
}

}  // namespace fetchwell::detail
