/*
 * Checks how EnrolledDeviceInfo is decoded from JSON bytes, encoded, compared, and asked for its
 * last ping as a date. Decoding is strict about required keys and value kinds, but an unreadable
 * ping text does not fail: it stays in the field as text, and lastPingDate() returns no value.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "BedrockValue/ISO8601DateFormatter.hpp"
#include "VitrineCore/EnrolledDeviceInfo.hpp"

namespace {

using vitrinecore::EnrolledDeviceInfo;

EnrolledDeviceInfo decoded(const char* json) {
    // strlen leaves the terminating null out of the data, so the parser sees the JSON text alone.
    return EnrolledDeviceInfo::fromData(bedrock::Data(json, json + std::strlen(json)));
}

TEST(EnrolledDeviceInfoTest, OnlyTheThreeRequiredKeysAreWrittenWhenAloneIsSet) {
    EnrolledDeviceInfo device = decoded(R"({"serialNumber":"S","udid":"U","online":false,"isIdle":true})");
    EXPECT_EQ(device, (EnrolledDeviceInfo{.serialNumber = "S", .udid = "U", .online = false}));
    EXPECT_EQ(device.is_idle, std::nullopt) << "isIdle is not is_idle";
    // online is false and still written, so a false flag is not mistaken for an unset one.
    EXPECT_EQ(device.jsonString(false), R"({"serialNumber":"S","udid":"U","online":false})");

    // Each text lacks a different one of the three keys. The kind is checked because a value of
    // the wrong type is also a DecodingError.
    for (const char* missing : {R"({"udid":"U","online":true})", R"({"serialNumber":"S","online":true})",
                                R"({"serialNumber":"S","udid":"U"})"}) {
        try {
            decoded(missing);
            ADD_FAILURE() << missing;
        } catch (const bedrock::DecodingError& error) {
            EXPECT_EQ(error.kind(), bedrock::DecodingError::Kind::keyNotFound) << missing;
        }
    }
    // The last two texts have every required key; a wrong kind in an optional field fails too,
    // instead of reading as absent.
    for (const char* wrong : {R"({"serialNumber":"S","udid":"U","online":1})",
                              R"({"serialNumber":"S","udid":"U","online":true,"stage":"4"})",
                              R"({"serialNumber":"S","udid":"U","online":true,"removable":0})"}) {
        EXPECT_THROW(decoded(wrong), bedrock::DecodingError) << wrong;
    }
}

TEST(EnrolledDeviceInfoTest, LastPingReadsInternetDateTimesOnly) {
    const auto expected = bedrock::ISO8601DateFormatter().date("2019-10-02T14:05:09Z");
    // Without this stop an empty expected value would let the readable rows pass by comparing
    // nothing with nothing.
    ASSERT_TRUE(expected);
    struct Row {
        const char* lastPing;
        bool readable;
    };
    // 16:05:09 at +02:00 is the same instant as 14:05:09Z. Fractional seconds, a space in place of
    // the T, and an empty text all give no date.
    for (Row row : {Row{"2019-10-02T14:05:09Z", true}, Row{"2019-10-02T16:05:09+02:00", true},
                    Row{"2019-10-02T14:05:09.123Z", false}, Row{"2019-10-02 14:05:09", false}, Row{"", false}}) {
        EnrolledDeviceInfo device{.serialNumber = "S", .udid = "U", .lastPing = row.lastPing};
        EXPECT_EQ(device.lastPingDate(), row.readable ? expected : std::nullopt) << row.lastPing;
    }
    EXPECT_EQ((EnrolledDeviceInfo{.serialNumber = "S", .udid = "U"}).lastPingDate(), std::nullopt);
}

TEST(EnrolledDeviceInfoTest, EqualityComparesEveryFieldAndCanonicalTexts) {
    // The two names differ in bytes, one code point against e plus a combining accent, so a
    // bytewise comparison would call them unequal.
    EnrolledDeviceInfo a{.serialNumber = "S", .udid = "U", .marketingName = "Caf\u00e9", .online = true};
    EnrolledDeviceInfo b{.serialNumber = "S", .udid = "U", .marketingName = "Cafe\u0301", .online = true};
    EXPECT_EQ(a, b) << "precomposed and combining forms are the same text";

    EnrolledDeviceInfo stuck = a;
    stuck.is_stuck = false;
    EXPECT_NE(a, stuck) << "absent is not false";
    EnrolledDeviceInfo other = a;
    other.categoryID = 3;
    EXPECT_NE(a, other);
    other = a;
    // Dropping the accent does make a difference: the comparison is canonical, not accent-blind.
    other.marketingName = "Cafe";
    EXPECT_NE(a, other);
}

}  // namespace
