#include "Fetchwell/UTF8.hpp"

namespace fetchwell {
namespace {

// Decodes one code point at `i`, advancing it; -1 for an invalid sequence.
long decodeOne(std::string_view s, std::size_t& i) {
    auto byte = [&s](std::size_t at) { return static_cast<unsigned char>(s[at]); };
    unsigned char lead = byte(i);
    if (lead < 0x80) {
        ++i;
        return lead;
    }
    int length = 0;
    long value = 0;
    long minimum = 0;
    if ((lead & 0xE0) == 0xC0)
        length = 2, value = lead & 0x1F, minimum = 0x80;
    else if ((lead & 0xF0) == 0xE0)
        length = 3, value = lead & 0x0F, minimum = 0x800;
    else if ((lead & 0xF8) == 0xF0)
        length = 4, value = lead & 0x07, minimum = 0x10000;
    else
        return -1;
    if (i + length > s.size()) return -1;
    for (int k = 1; k < length; ++k) {
        unsigned char next = byte(i + k);
        if ((next & 0xC0) != 0x80) return -1;
        value = (value << 6) | (next & 0x3F);
    }
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return -1;
    i += length;
    return value;
}

bool extendsPrevious(long codePoint) {
    return (codePoint >= 0x0300 && codePoint <= 0x036F) ||  // combining diacritical marks
           (codePoint >= 0x1AB0 && codePoint <= 0x1AFF) || (codePoint >= 0x1DC0 && codePoint <= 0x1DFF) ||
           (codePoint >= 0x20D0 && codePoint <= 0x20FF) ||
           (codePoint >= 0xFE00 && codePoint <= 0xFE0F) ||  // variation selectors
           (codePoint >= 0xFE20 && codePoint <= 0xFE2F) ||
           (codePoint >= 0x1F3FB && codePoint <= 0x1F3FF) ||  // skin tones
           (codePoint >= 0xE0100 && codePoint <= 0xE01EF) || codePoint == 0x200D;
}

}  // namespace

bool isValidUTF8(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size();)
        if (decodeOne(bytes, i) < 0) return false;
    return true;
}

std::optional<std::string> utf8Text(const bedrock::Data& bytes) {
    std::string text(bytes.begin(), bytes.end());
    if (!isValidUTF8(text)) return std::nullopt;
    return text;
}

std::size_t characterCount(std::string_view utf8) {
    std::size_t count = 0;
    bool joinNext = false;
    bool previousCR = false;
    for (std::size_t i = 0; i < utf8.size();) {
        long codePoint = decodeOne(utf8, i);
        if (codePoint < 0) {
            ++i;
            ++count;
            continue;
        }
        bool crlf = previousCR && codePoint == '\n';
        previousCR = codePoint == '\r';
        if (count > 0 && (joinNext || extendsPrevious(codePoint) || crlf)) {
            joinNext = codePoint == 0x200D;
            continue;
        }
        joinNext = false;
        ++count;
    }
    return count;
}

}  // namespace fetchwell
