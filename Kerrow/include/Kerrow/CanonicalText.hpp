#pragma once
// Text comparison under Unicode canonical equivalence: "é" written as one
// character equals "e" followed by a combining acute accent.

#include <compare>
#include <optional>
#include <string>
#include <string_view>

namespace kerrow {

// The NFC form of UTF-8 text (invalid bytes become U+FFFD).
std::string canonicalText(std::string_view text);
// Orders by the Unicode scalar values of the canonical forms.
std::strong_ordering compareCanonically(std::string_view a, std::string_view b);
inline bool canonicallyEqual(std::string_view a, std::string_view b) {
    return compareCanonically(a, b) == std::strong_ordering::equal;
}
inline bool canonicallyEqual(const std::string& a, const std::string& b) {
    return canonicallyEqual(std::string_view(a), std::string_view(b));
}
// Absent equals only absent.
inline bool canonicallyEqual(const std::optional<std::string>& a, const std::optional<std::string>& b) {
    if (!a || !b) return a.has_value() == b.has_value();
    return canonicallyEqual(std::string_view(*a), std::string_view(*b));
}

// The text with the first letter of every word in upper case and the others
// in lower case, by the rules of the locale ("en_GB").
std::string titleCased(std::string_view text, const std::string& localeIdentifier);

}  // namespace kerrow
