/*
 * Fixes the text and JSON forms of platform types, software versions and the OSInfo record that
 * joins them. Values are written with json and read back with fromJSON, and failures are told
 * apart by kind: a wrong JSON type is typeMismatch, a string with unusable content is
 * dataCorrupted, and an absent key is keyNotFound.
 */
#include <gtest/gtest.h>

#include "BedrockValue/Coding.hpp"
#include "JSONText.hpp"
#include "Kerrow/OSInfo.hpp"
#include "Kerrow/Platform.hpp"
#include "Kerrow/SoftwareVersion.hpp"

using namespace kerrow;
using vitrine::testing::fromJSON;
using vitrine::testing::json;

namespace {

// Runs the given decoding and returns the kind of its DecodingError. If nothing is thrown, the
// recorded failure fails the test even where the caller expects dataCorrupted, which is returned
// only because some value is needed. Exceptions of other types pass through.
bedrock::DecodingError::Kind decodingFailure(auto decode) {
    try {
        decode();
    } catch (const bedrock::DecodingError& error) {
        return error.kind();
    }
    ADD_FAILURE() << "decoded";
    return bedrock::DecodingError::Kind::dataCorrupted;
}

}  // namespace

TEST(PlatformType, RawValuesAreExactAndCaseSensitive) {
    const std::pair<PlatformType, const char*> cases[] = {{PlatformType::Cirrus, "Cirrus"},
                                                          {PlatformType::Orbis, "Orbis"},
                                                          {PlatformType::Lumo, "Lumo"},
                                                          {PlatformType::Tickr, "Tickr"},
                                                          {PlatformType::unknown, "unknown"}};
    for (const auto& [type, text] : cases) {
        EXPECT_EQ(rawValue(type), text);
        // The type_identity argument names the enum to look in, as the text alone cannot say which
        // one is meant.
        EXPECT_EQ(fromRawValue(std::type_identity<PlatformType>{}, text), type);
        EXPECT_EQ(json(type), "\"" + std::string(text) + "\"");
        EXPECT_EQ(fromJSON<PlatformType>("\"" + std::string(text) + "\""), type);
    }
    // The plain lookup answers an unknown text with nullopt, and JSON decoding turns the same case
    // into a dataCorrupted error.
    EXPECT_EQ(fromRawValue(std::type_identity<PlatformType>{}, "orbis"), std::nullopt);
    EXPECT_EQ(decodingFailure([] { fromJSON<PlatformType>("\"orbis\""); }),
              bedrock::DecodingError::Kind::dataCorrupted);
    EXPECT_EQ(currentPlatformType(), PlatformType::Orbis);
}

TEST(SoftwareVersionCoding, TravelsAsItsDescriptionString) {
    EXPECT_EQ(json(SoftwareVersion{12, 1, 0}), "\"12.1.0\"");
    // Leading zeros are lost: "01.002" becomes the numbers 1 and 2, so the original text cannot be
    // written back.
    EXPECT_EQ(fromJSON<SoftwareVersion>("\"01.002\"").versionNumbers, (std::vector<std::int64_t>{1, 2}));
    // The inner braces each make one version, so this is a list of two: 1 and 2.3.
    EXPECT_EQ(json(std::vector<SoftwareVersion>{{1}, {2, 3}}), "[\"1\",\"2.3\"]");

    // An empty version writes "", which is not a version.
    EXPECT_EQ(json(SoftwareVersion{}), "\"\"");
    // An empty version can therefore be written but not read back, so whoever stores one must
    // expect decoding to fail.
    try {
        fromJSON<SoftwareVersion>("\"\"");
        FAIL() << "decoded an empty version";
    } catch (const bedrock::DecodingError& error) {
        EXPECT_EQ(error.kind(), bedrock::DecodingError::Kind::dataCorrupted);
        EXPECT_EQ(error.debugDescription(), "Expected string value for SoftwareVersion");
    }
    // An array is the wrong JSON type, whereas "1.-1" is a string whose negative part makes it no
    // version, hence the two kinds.
    EXPECT_EQ(decodingFailure([] { fromJSON<SoftwareVersion>("[1,2]"); }), bedrock::DecodingError::Kind::typeMismatch);
    EXPECT_EQ(decodingFailure([] { fromJSON<SoftwareVersion>("\"1.-1\""); }),
              bedrock::DecodingError::Kind::dataCorrupted);
}

// The key for the platform is "name" although the member is called type, so JSON that uses "type"
// is refused below.
TEST(OSInfo, JSONUsesNameForTheTypeAndRequiresBothKeys) {
    OSInfo info(PlatformType::Orbis, SoftwareVersion{12, 0, 3});
    EXPECT_EQ(json(info), R"({"name":"Orbis","version":"12.0.3"})");
    EXPECT_EQ(OSInfo::fromData(info.asData()), info);
    EXPECT_EQ(info.description(), "Platform: Orbis, Version: 12.0.3");
    // Versions compare as versions: 12.0.3 equals 12.0.3.0.
    EXPECT_EQ(fromJSON<OSInfo>(R"({"name":"Orbis","version":"12.0.3.0"})"), info);

    try {
        fromJSON<OSInfo>(R"({"type":"Orbis","version":"1"})");
        FAIL() << "decoded without \"name\"";
    } catch (const bedrock::DecodingError& error) {
        EXPECT_EQ(error.kind(), bedrock::DecodingError::Kind::keyNotFound);
        // Stops the test when the error carries no key, because the next line dereferences it.
        ASSERT_TRUE(error.key());
        EXPECT_EQ(error.key()->stringValue, "name");
    }
    EXPECT_EQ(decodingFailure([] { fromJSON<OSInfo>(R"({"name":"Orbis"})"); }),
              bedrock::DecodingError::Kind::keyNotFound);
}
