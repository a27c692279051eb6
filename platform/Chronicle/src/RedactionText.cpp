// Characters, escapes and the log's own marks, as the scan reads them.
#include "RedactionScan.hpp"

#include <algorithm>

namespace chronicle::redaction {

// The length of the code point at `at`: 1 for a byte that starts none, or
// whose sequence is broken (each such byte is a character of its own).
std::size_t codePointLength(std::string_view text, std::size_t at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    const std::size_t length = lead >= 0xF8 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    for (std::size_t k = 1; k < length; ++k)
        if (at + k >= text.size() || (static_cast<unsigned char>(text[at + k]) & 0xC0) != 0x80) return 1;
    return length;
}

// The length of "<digits><tail>" at the start of `rest`, or 0.
std::size_t countThen(std::string_view rest, std::string_view tail) {
    std::size_t digits = 0;
    while (digits < rest.size() && isDigit(rest[digits])) ++digits;
    return digits > 0 && rest.substr(digits).starts_with(tail) ? digits + tail.size() : 0;
}

// The length of a value already shortened that starts `text`: at most four
// characters, then the length, as made here ("ab…<redacted, 9 chars>") or by
// a caller ("ab... (9 characters)", "<redacted, 9 chars>"); 0 when none does.
std::size_t redactedLength(std::string_view text) {
    // The form of the request debug output's header values: "<redacted, 9 chars>".
    constexpr std::string_view bare = "<redacted, ";
    if (text.starts_with(bare))
        if (std::size_t length = countThen(text.substr(bare.size()), " chars>")) return bare.size() + length;
    std::size_t at = 0;
    for (int shown = 0; shown <= 4 && at < text.size(); ++shown) {
        const std::string_view rest = text.substr(at);
        if (rest.starts_with(kHidden) && rest.substr(kHidden.size()).starts_with(", "))
            for (std::string_view unit : {" chars>", " bytes>", " items>"})
                if (std::size_t length = countThen(rest.substr(kHidden.size() + 2), unit))
                    return at + kHidden.size() + 2 + length;
        if (rest.starts_with("... ("))
            if (std::size_t length = countThen(rest.substr(5), " characters)")) return at + 5 + length;
        at += codePointLength(text, at);
    }
    return 0;
}

bool isRedacted(std::string_view value) {
    return !value.empty() && redactedLength(value) == value.size();
}

// The length of what reads as one of the log's marks at `text` ("<cut, 3
// bytes>", "<redacted, 9 chars>", or only their start), or 0. Inside a value
// it is text of the value like any other: its blank and comma end nothing.
std::size_t markLength(std::string_view text) {
    for (std::string_view start :
         {std::string_view("<cut, "), std::string_view("<redacted, "), std::string_view("<unscanned, ")}) {
        if (!text.starts_with(start)) continue;
        std::size_t length = start.size();
        while (length < text.size() && isDigit(text[length])) ++length;
        for (std::string_view unit : {" bytes>", " chars>", " items>"})
            if (text.substr(length).starts_with(unit)) return length + unit.size();
        return length;
    }
    return 0;
}

// The length of a whole note of a cut at the start of `text`, or 0.
std::size_t cutNoteLength(std::string_view text) {
    if (!text.starts_with(kCutNoteStart)) return 0;
    const std::size_t length = countThen(text.substr(kCutNoteStart.size()), " bytes>");
    return length > 0 ? kCutNoteStart.size() + length : 0;
}

std::size_t escapedWhiteSpace(TextMap& map, std::size_t at) {
    const std::string_view text = map.text();
    const std::size_t backslashes = map.from(at);
    if (backslashes == 0 || at + backslashes >= text.size()) return 0;
    if (std::string_view("tnr").find(text[at + backslashes]) != npos) return backslashes + 1;
    const Encoded escaped = unicodeEscaped(map, at);
    return escaped.length > 0 && std::string_view(" \t\r\n").find(escaped.character) != npos ? escaped.length : 0;
}

// A value hidden whole: no prefix, only its size.
std::string hiddenWhole(std::size_t count, std::string_view unit) {
    return "…<redacted, " + std::to_string(count) + " " + std::string(unit) + ">";
}

std::size_t characterCount(std::string_view text) {
    std::size_t characters = 0;
    for (std::size_t i = 0; i < text.size(); i += codePointLength(text, i)) ++characters;
    return characters;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lower(x) == lower(y); });
}

}  // namespace chronicle::redaction
