/*
 * Derives a response's MIME type, charset, expected length and suggested file name from its header
 * fields. The constructor parses the first three once and hands them to the base class, while the
 * file name is worked out on each call. A missing header gives nothing rather than an error, and
 * the file name then falls back to the URL.
 */
#include "Orbis/HTTPURLResponse.hpp"

#include <algorithm>
#include <charconv>
#include <string_view>

namespace orbis {
namespace {

std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

std::string lowercased(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; });
    return out;
}

std::string_view unquoted(std::string_view value) {
    value = trim(value);
    // The size check keeps a lone quote mark from counting as both the opening and the closing
    // one.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    return value;
}

// The value of parameter `name` in "type; a=b; name=value", or nothing.
std::optional<std::string> parameter(std::string_view field, std::string_view name) {
    // Skips what precedes the first semicolon, then takes one item per round: "text/html; x;
    // Charset=utf-8" passes over "x", which has no equals sign, and yields "utf-8" for "charset".
    // `name` must be lowercase, as only the item's name is folded.
    std::size_t semicolon = field.find(';');
    while (semicolon != std::string_view::npos) {
        field.remove_prefix(semicolon + 1);
        semicolon = field.find(';');
        std::string_view item = trim(field.substr(0, semicolon));
        std::size_t equals = item.find('=');
        if (equals == std::string_view::npos) continue;
        if (lowercased(trim(item.substr(0, equals))) == name) return std::string(unquoted(item.substr(equals + 1)));
    }
    return std::nullopt;
}

std::optional<std::string> mimeTypeOf(const HTTPHeaderFields& fields) {
    auto contentType = fields.value("Content-Type");
    if (!contentType) return std::nullopt;
    std::string_view type = trim(std::string_view(*contentType).substr(0, contentType->find(';')));
    if (type.empty()) return std::nullopt;
    return lowercased(type);
}

std::optional<std::string> textEncodingOf(const HTTPHeaderFields& fields) {
    auto contentType = fields.value("Content-Type");
    if (!contentType) return std::nullopt;
    return parameter(*contentType, "charset");
}

std::optional<std::int64_t> contentLengthOf(const HTTPHeaderFields& fields) {
    auto length = fields.value("Content-Length");
    if (!length) return std::nullopt;
    std::string_view text = trim(*length);
    std::int64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be one number that fits: "12, 12", as add() joins a repeated header,
    // stops at the comma and gives nothing, as does a negative or overflowing value.
    if (ec != std::errc() || end != text.data() + text.size() || value < 0) return std::nullopt;
    return value;
}

}  // namespace

std::optional<std::string> URLResponse::suggestedFilename() const {
    std::string last = url_.lastPathComponent();
    if (last.empty() || last == "/") return std::string("Unknown");
    return last;
}

// The base class is initialised before the members, so the fields are still whole while they are
// parsed and are moved only afterwards.
HTTPURLResponse::HTTPURLResponse(URL url, int statusCode, std::optional<std::string> httpVersion,
                                 HTTPHeaderFields headerFields)
    : URLResponse(std::move(url), mimeTypeOf(headerFields), contentLengthOf(headerFields),
                  textEncodingOf(headerFields)),
      statusCode_(statusCode),
      httpVersion_(std::move(httpVersion)),
      headerFields_(std::move(headerFields)) {}

std::optional<std::string> HTTPURLResponse::suggestedFilename() const {
    if (auto disposition = headerFields_.value("Content-Disposition")) {
        if (auto name = parameter(*disposition, "filename")) {
            // Only the last component: a server must not pick the folder.
            std::string_view base = *name;
            std::size_t slash = base.find_last_of("/\\");
            if (slash != std::string_view::npos) base.remove_prefix(slash + 1);
            // A name such as "a/" leaves nothing after the slash, and "." or ".." would mean a
            // folder, so these fall back to the URL.
            if (!base.empty() && base != "." && base != "..") return std::string(base);
        }
    }
    return URLResponse::suggestedFilename();
}

}  // namespace orbis
