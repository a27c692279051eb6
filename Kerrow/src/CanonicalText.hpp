#pragma once
// Text comparison under Unicode canonical equivalence: "é" written as one
// character equals "e" followed by a combining acute accent.

#include <compare>
#include <string>
#include <string_view>

namespace kerrow::detail {

// The NFC form of UTF-8 text (invalid bytes become U+FFFD).
std::string canonicalText(std::string_view text);
// Orders by the Unicode scalar values of the canonical forms.
std::strong_ordering compareCanonically(std::string_view a, std::string_view b);
inline bool canonicallyEqual(std::string_view a, std::string_view b) {
    return compareCanonically(a, b) == std::strong_ordering::equal;
}

// The text with the first letter of every word in upper case and the others
// in lower case, by the rules of the locale ("en_GB").
std::string titleCased(std::string_view text, const std::string& localeIdentifier);

}  // namespace kerrow::detail
