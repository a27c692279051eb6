/*
 * Checks that text comes back in composed form with invalid UTF-8 replaced, and that title casing
 * follows the locale it is given.
 */
#include <gtest/gtest.h>

#include "Kerrow/CanonicalText.hpp"

using namespace std::string_literals;

namespace {

// A malformed sequence gives one U+FFFD for each byte that cannot start or continue a character:
// the surrogate's three bytes give three, the overlong form's two give two. The s suffix keeps the
// text behind the embedded NUL, where a plain literal would end.
TEST(CanonicalText, ComposesAndReplacesInvalidBytes) {
    const struct {
        std::string text, expected;
    } cases[] = {
        {"plain ASCII", "plain ASCII"},
        {"Cafe\u0301", "Caf\u00e9"},
        {"\u0958", "\u0915\u093c"},  // longer once composed: excluded from composition
        {"a\0e\u0301"s, "a\0\u00e9"s},
        {"a\xff-", "a\ufffd-"},
        {"\xc3", "\ufffd"},
        {"\xed\xa0\x80 \xc0\xaf", "\ufffd\ufffd\ufffd \ufffd\ufffd"},  // a surrogate, an overlong form
    };
    for (const auto& c : cases) EXPECT_EQ(kerrow::canonicalText(c.text), c.expected) << c.text;
}

TEST(CanonicalText, TitleCasesByTheLocalesRules) {
    const struct {
        const char* text;
        const char* locale;
        const char* expected;
    } cases[] = {
        {"ijsselmeer", "nl", "IJsselmeer"},  {"ijsselmeer", "en_GB", "Ijsselmeer"},
        {"istanbul", "tr", "\u0130stanbul"}, {"\u00dfa STRASSE", "de", "Ssa Strasse"},  // longer once cased
        {"o\xff", "en_GB", "O\ufffd"},       {"", "en_GB", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(kerrow::titleCased(c.text, c.locale), c.expected) << c.text << " " << c.locale;
}

}  // namespace
