#include "Fetchwell/JSONResponse.hpp"

#include <algorithm>

#include "Chronicle/Logger.hpp"
#include "Fetchwell/Logger.hpp"
#include "Fetchwell/Redaction.hpp"

namespace fetchwell::detail {

std::optional<std::string> jsonDictionaryText(const bedrock::Data& data) {
    try {
        bedrock::Value value = bedrock::json::parse(data);
        if (!value.isDictionary()) return std::nullopt;
        std::string text = bedrock::json::serialize(value, {.pretty = true});
        text.erase(std::remove(text.begin(), text.end(), '\\'), text.end());
        return text;
    } catch (...) {
        return std::nullopt;
    }
}

void logUndecodableJSON(const std::string& lead, const std::string& text, const SourcePosition& here) {
    logger().debug(lead + " with json: \n " + redactingSecrets(text), std::nullopt, std::nullopt, here.file,
                   here.function, here.line, chronicle::shouldLogStackTrace());
}

}  // namespace fetchwell::detail
