/*
 * Compares and recases UTF-8 text by way of ICU, treating canonically equivalent spellings as
 * equal. Plain ASCII text skips normalization, because NFC leaves it unchanged.
 */
#include "Kerrow/CanonicalText.hpp"

#include <algorithm>

#include "Orbis/ICULibrary.hpp"

namespace kerrow {
namespace {

bool isASCII(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

}  // namespace

std::string canonicalText(std::string_view text) {
    if (isASCII(text)) return std::string(text);
    UErrorCode status = U_ZERO_ERROR;
    const std::u16string normalized = orbis::unicode::composed(orbis::unicode::fromUTF8(text, status), status);
    // If conversion or composition fails, the input comes back unchanged instead of an error.
    if (U_FAILURE(status)) return std::string(text);
    return orbis::unicode::toUTF8(normalized, status);
}

// UTF-8 byte order is code point order.
std::strong_ordering compareCanonically(std::string_view a, std::string_view b) {
    // Bytes compare as unsigned here, so the shortcut orders ASCII text just as the full path
    // would.
    if (isASCII(a) && isASCII(b)) return a.compare(b) <=> 0;
    return canonicalText(a).compare(canonicalText(b)) <=> 0;
}

std::string titleCased(std::string_view text, const std::string& localeIdentifier) {
    UErrorCode status = U_ZERO_ERROR;
    const std::u16string titled =
        orbis::unicode::titleCased(orbis::unicode::fromUTF8(text, status), localeIdentifier.c_str(), status);
    return orbis::unicode::toUTF8(titled, status);
}

}  // namespace kerrow
