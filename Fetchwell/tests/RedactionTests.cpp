#include <gtest/gtest.h>

#include "Fetchwell/Redaction.hpp"

using namespace fetchwell;

namespace {

TEST(RedactionTest, SecretValuesShowOnlyAPrefixAndTheirLength) {
    struct Case {
        const char* text;
        const char* expected;
    } const cases[] = {
        {R"({"token":"abcdefghijklmnopqrstuvwxyz"})", R"({"token":"abcd…<redacted, 26 chars>"})"},
        {R"({"accessToken" : "abcdefgh", "name":"Kiosk"})", R"({"accessToken" : "ab…<redacted, 8 chars>", "name":"Kiosk"})"},
        {R"({"API_KEY":"xyz"})", R"({"API_KEY":"…<redacted, 3 chars>"})"},
        {R"({"clientSecret":""})", R"({"clientSecret":"…<redacted, 0 chars>"})"},
        {R"({"user":{"password":"hunter22","id":7}})", R"({"user":{"password":"hu…<redacted, 8 chars>","id":7}})"},
        {R"([{"pin":1},{"secretNumber":123456789}])", R"([{"pin":1},{"secretNumber":"12…<redacted, 9 chars>"}])"},
        {R"({"token":"a\"b\\c","next":"x"})", R"({"token":"a…<redacted, 7 chars>","next":"x"})"},
        {R"({"keys":["a","b"],"tokenInfo":{"token":"abcdefgh"}})",
         R"({"keys":["a","b"],"tokenInfo":{"token":"ab…<redacted, 8 chars>"}})"},
        {R"({"name":"token","value":"key"})", R"({"name":"token","value":"key"})"},
        {R"({"token":"éééééééé"})", R"({"token":"éé…<redacted, 8 chars>"})"},
        {R"({"token":"unterminated)", R"({"token":"unt…<redacted, 12 chars>")"},
        {"not json at all: token=abc", "not json at all: token=abc"},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(redactingSecrets(c.text), c.expected);
    }
}

TEST(RedactionTest, SecretNamesAreFoundInAnyCase) {
    for (const char* name : {"token", "X-Api-Key", "SECRET", "userPassword", "refresh_token"})
        EXPECT_TRUE(isSecretName(name)) << name;
    for (const char* name : {"name", "keldaId", "storeName", "count"}) EXPECT_FALSE(isSecretName(name)) << name;
}

}  // namespace
