/*
 * Fixes how secrets are hidden in text and in the exported log. Redaction goes by the name in
 * front of a value: a secret name leaves a short prefix of its value and the length, and other
 * values stay readable. The last test goes through a failed decode to show that the log entry gets
 * the same treatment.
 */
#include <gtest/gtest.h>

#include "Chronicle/Logger.hpp"
#include "Fetchwell/JSONResponse.hpp"
#include "Fetchwell/Redaction.hpp"
#include "FetchwellTestTypes.hpp"
#include "Orbis/HTTPURLResponse.hpp"
#include "TestSupport.hpp"

using namespace fetchwell;

namespace {

TEST(RedactionTest, SecretValuesShowOnlyAPrefixAndTheirLength) {
    struct Case {
        // The name decides, not the value, so {"name":"token"} stays as it is. Nested objects,
        // numbers, text that isn't JSON and a string without a closing quote are covered too.
        const char* text;
        // A quarter of the length is shown, rounded down and at most 4: 26 characters show 4, 12
        // show 3, 8 show 2 and 3 show none. Characters are counted, not bytes, so eight é show
        // two. Escapes count as written, so a\"b\\c has 7.
        const char* expected;
    } const cases[] = {
        {R"({"token":"abcdefghijklmnopqrstuvwxyz"})", R"({"token":"abcd…<redacted, 26 chars>"})"},
        {R"({"accessToken" : "abcdefgh", "name":"Kiosk"})",
         R"({"accessToken" : "ab…<redacted, 8 chars>", "name":"Kiosk"})"},
        {R"({"API_KEY":"xyz"})", R"({"API_KEY":"…<redacted, 3 chars>"})"},
        {R"({"clientSecret":""})", R"({"clientSecret":"…<redacted, 0 chars>"})"},
        {R"({"user":{"password":"hunter22","id":7}})", R"({"user":{"password":"hu…<redacted, 8 chars>","id":7}})"},
        {R"([{"pin":1},{"secretNumber":123456789}])",
         R"([{"pin":"…<redacted, 1 chars>"},{"secretNumber":"12…<redacted, 9 chars>"}])"},
        {R"({"token":"a\"b\\c","next":"x"})", R"({"token":"a…<redacted, 7 chars>","next":"x"})"},
        {R"({"names":["a","b"],"session":{"token":"abcdefgh"}})",
         R"({"names":["a","b"],"session":{"token":"ab…<redacted, 8 chars>"}})"},
        {R"({"name":"token","value":"key"})", R"({"name":"token","value":"key"})"},
        {R"({"key":"abcdefgh","sortKey":"b"})", R"({"key":"ab…<redacted, 8 chars>","sortKey":"b"})"},
        {R"({"token":"éééééééé"})", R"({"token":"éé…<redacted, 8 chars>"})"},
        {R"({"token":"unterminated)", R"({"token":"unt…<redacted, 12 chars>")"},
        {"not json at all: token=abc", "not json at all: token=…<redacted, 3 chars>"},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(redactingSecrets(c.text), c.expected);
    }
}

TEST(RedactionTest, SecretNamesAreFoundInAnyCase) {
    for (const char* name :
         {"token", "X-Api-Key", "SECRET", "userPassword", "refresh_token", "key", "apikey", "accesstoken"})
        EXPECT_TRUE(isSecretName(name)) << name;
    // Containing "key" isn't enough to be secret: keyboard and sortKey stay readable, while
    // X-Api-Key above doesn't.
    for (const char* name : {"name", "keldaId", "storeName", "count", "keyboard", "sortKey"})
        EXPECT_FALSE(isSecretName(name)) << name;
}

// The log is exported: an answer that does not decode is logged redacted.
TEST(RedactionTest, AnUndecodableAnswerIsLoggedWithItsSecretsRedacted) {
    vitrine::testing::TemporaryDirectory folder;
    // Has to come before the decode, so that the entry lands in a fresh database and the count of
    // 1 below holds.
    chronicle::Logger::setDatabaseFileURL(folder / "logs.sqlite");
    std::string body = R"({"accessToken":"s3cr3t-value-0123456789","name":"apple"})";
    auto response = orbis::HTTPURLResponse::make(*orbis::URL::parse("https://h.example/item"), 200, "1.1", {});
    JSONResponse<fetchwelltest::Item> decoded(bedrock::Data(body.begin(), body.end()), std::nullopt, response,
                                              bedrock::ErrorRef());
    ASSERT_TRUE(decoded.result.error());
    auto logged = chronicle::Logger::entries(
        [](const chronicle::LogEntry& entry) { return entry.text.find("Error decoding json") != std::string::npos; });
    // Comes after the entries are read from the temporary database, and before an ASSERT that
    // would leave the test early.
    chronicle::Logger::setDatabaseFileURL(std::nullopt);
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].text.find("s3cr3t-value"), std::string::npos) << logged[0].text;
    // The secret has 23 characters, and a quarter, 5, is cut to the limit of 4.
    EXPECT_NE(logged[0].text.find(R"("accessToken":"s3cr…<redacted, 23 chars>")"), std::string::npos) << logged[0].text;
    EXPECT_NE(logged[0].text.find(R"("name":"apple")"), std::string::npos);
}

}  // namespace
