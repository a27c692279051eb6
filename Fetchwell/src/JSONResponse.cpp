#include "Fetchwell/JSONResponse.hpp"

#include <algorithm>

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

}  // namespace fetchwell::detail
