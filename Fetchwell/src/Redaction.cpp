#include "Fetchwell/Redaction.hpp"

#include <algorithm>
#include <cctype>
#include <cstddef>

namespace fetchwell {
namespace {

// The end of the JSON string that opens at `open` (one past its closing
// quote), or npos when it does not close.
std::size_t stringEnd(std::string_view text, std::size_t open) {
    for (std::size_t i = open + 1; i < text.size(); ++i) {
        if (text[i] == '\\')
            ++i;
        else if (text[i] == '"')
            return i + 1;
    }
    return std::string_view::npos;
}

std::size_t skipBlanks(std::string_view text, std::size_t at) {
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
    return at;
}

// The length of the code point that starts with this byte (1 for bytes that start none).
std::size_t codePointLength(unsigned char lead) {
    if (lead >= 0xF0) return 4;
    if (lead >= 0xE0) return 3;
    if (lead >= 0xC0) return 2;
    return 1;
}

}  // namespace

bool isSecretName(std::string_view name) {
    std::string lower(name);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    for (const char* word : {"token", "key", "secret", "password"})
        if (lower.find(word) != std::string::npos) return true;
    return false;
}

std::string redactedValue(std::string_view value) {
    // Characters, not bytes, so that no code point is cut.
    std::size_t characters = 0;
    for (std::size_t i = 0; i < value.size(); i += codePointLength(static_cast<unsigned char>(value[i]))) ++characters;
    std::size_t shown = std::min<std::size_t>(characters / 4, 4);
    std::size_t prefix = 0;
    for (std::size_t k = 0; k < shown && prefix < value.size(); ++k)
        prefix += codePointLength(static_cast<unsigned char>(value[prefix]));
    prefix = std::min(prefix, value.size());
    return std::string(value.substr(0, prefix)) + "…<redacted, " + std::to_string(characters) + " chars>";
}

std::string redactingSecrets(std::string_view text) {
    std::string result;
    result.reserve(text.size());
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t open = text.find('"', at);
        if (open == std::string_view::npos) break;
        std::size_t end = stringEnd(text, open);
        if (end == std::string_view::npos) break;
        result.append(text.substr(at, end - at));
        at = end;

        std::size_t colon = skipBlanks(text, end);
        if (colon >= text.size() || text[colon] != ':') continue;
        if (!isSecretName(text.substr(open + 1, end - open - 2))) continue;
        std::size_t value = skipBlanks(text, colon + 1);
        if (value >= text.size() || text[value] == '{' || text[value] == '[') continue;
        result.append(text.substr(at, value - at));
        if (text[value] == '"') {
            std::size_t valueEnd = stringEnd(text, value);
            if (valueEnd == std::string_view::npos) valueEnd = text.size() + 1;  // unterminated: to the end
            std::string_view content = text.substr(value + 1, valueEnd - value - 2);
            result += '"' + redactedValue(content) + '"';
            at = std::min(valueEnd, text.size());
        } else {
            std::size_t valueEnd = text.find_first_of(",}] \t\r\n", value);
            if (valueEnd == std::string_view::npos) valueEnd = text.size();
            result += '"' + redactedValue(text.substr(value, valueEnd - value)) + '"';
            at = valueEnd;
        }
    }
    result.append(text.substr(std::min(at, text.size())));
    return result;
}

}  // namespace fetchwell
