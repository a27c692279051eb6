/*
 * Compares UTF-8 texts by their NFC forms, so different code point spellings of one character
 * match. The optional overload settles absence itself and passes two present texts on.
 */
#include "CanonicalText.hpp"

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

namespace vitrinecore::detail {
namespace {

// NFC of UTF-8 text; invalid sequences become U+FFFD on both sides alike.
icu::UnicodeString canonical(std::string_view text) {
    icu::UnicodeString unicode =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    // Without a normalizer, or when it fails below, the text is compared as spelled, so composed
    // and decomposed "é" then differ.
    if (U_FAILURE(status)) return unicode;
    icu::UnicodeString normalized = nfc->normalize(unicode, status);
    return U_FAILURE(status) ? unicode : normalized;
}

}  // namespace

bool canonicallyEqual(std::string_view a, std::string_view b) {
    // Equal bytes have equal NFC forms, so both conversions are skipped.
    if (a == b) return true;
    return canonical(a) == canonical(b);
}

bool canonicallyEqual(const std::optional<std::string>& a, const std::optional<std::string>& b) {
    // Absent equals absent, but not an empty text.
    if (!a || !b) return a.has_value() == b.has_value();
    return canonicallyEqual(std::string_view(*a), std::string_view(*b));
}

}  // namespace vitrinecore::detail
