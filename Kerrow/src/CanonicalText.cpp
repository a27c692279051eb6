#include "Kerrow/CanonicalText.hpp"

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <algorithm>

namespace kerrow {
namespace {

bool isASCII(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

}  // namespace

std::string canonicalText(std::string_view text) {
    if (isASCII(text)) return std::string(text);
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    icu::UnicodeString source = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), text.size()));
    if (U_FAILURE(status)) return std::string(text);
    icu::UnicodeString normalized = nfc->normalize(source, status);
    if (U_FAILURE(status)) return std::string(text);
    std::string result;
    normalized.toUTF8String(result);
    return result;
}

// UTF-8 byte order is code point order.
std::strong_ordering compareCanonically(std::string_view a, std::string_view b) {
    if (isASCII(a) && isASCII(b)) return a.compare(b) <=> 0;
    return canonicalText(a).compare(canonicalText(b)) <=> 0;
}

std::string titleCased(std::string_view text, const std::string& localeIdentifier) {
    icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), text.size()));
    unicode.toTitle(nullptr, icu::Locale(localeIdentifier.c_str()));
    std::string result;
    unicode.toUTF8String(result);
    return result;
}

}  // namespace kerrow
