// The debug entry that breaks a decoding failure into user-info fields.

#include <gtest/gtest.h>

#include "BedrockValue/DecodingError.hpp"
#include "Chronicle/Logger.hpp"
#include "LinkprobeKit/DecodingErrorReport.hpp"
#include "LinkprobeKit/ServiceRequests.hpp"

namespace {

using namespace linkprobekit;

bedrock::DecodingError failureOf(std::string_view json) {
    try {
        GetVersionResponse::fromData(bedrock::Data(json.begin(), json.end()));
    } catch (const bedrock::DecodingError& error) {
        return error;
    }
    ADD_FAILURE() << "decoded: " << json;
    return bedrock::DecodingError::dataCorrupted({});
}

// Picks the entries of this report by module and text, so other log output doesn't disturb the
// count.
std::vector<chronicle::LogEntry> reports() {
    return chronicle::Logger::entries([](const chronicle::LogEntry& entry) {
        return entry.module == "com.kelda.vzr.linkprobekit" && entry.text == "Decoding Error";
    });
}

TEST(DecodingErrorReport, OneDebugEntryPerKindWithItsFields) {
    struct Case {
        const char* json;
        const char* errorType;
        std::vector<std::string> keys;
    };
    // The field names depend on the kind: only a missing key carries "codingKey", and only the two
    // type-related kinds carry "type". The last two inputs differ just in minOS, a number in one
    // and null in the other.
    for (const Case& c :
         std::vector<Case>{{R"({"version":"1"})", "Key Not Found", {"error type", "codingKey", "context"}},
                           {"not json", "Data Corrupted", {"error type", "context"}},
                           {R"({"version":"1","minOS":11})", "Type Mismatch", {"error type", "type", "context"}},
                           {R"({"version":"1","minOS":null})", "Value Not Found", {"error type", "type", "context"}}}) {
        // Entries of earlier cases stay in the log, so each case checks that exactly one was
        // added.
        const std::size_t before = reports().size();
        const bedrock::DecodingError error = failureOf(c.json);
        // Copied before the report, to show that reporting leaves the error's message as it was.
        const std::string what = error.what();
        EXPECT_NO_THROW(printDetailedDescription(error));
        EXPECT_EQ(error.what(), what);
        auto entries = reports();
        ASSERT_EQ(entries.size(), before + 1) << c.json;
        const chronicle::LogEntry& entry = entries.back();
        EXPECT_EQ(entry.level, chronicle::LogLevel::debug);
        EXPECT_EQ(entry.function, "printDetailedDescription()");
        ASSERT_TRUE(entry.userInfo);
        EXPECT_EQ(entry.userInfo->keys(), c.keys) << c.json;
        EXPECT_EQ(*entry.userInfo->find("error type")->asText(), c.errorType) << c.json;
    }
}

}  // namespace
