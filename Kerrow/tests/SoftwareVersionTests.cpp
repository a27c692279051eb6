/*
 * Pins how version texts become lists of numbers and how those lists compare. Parsing runs from a
 * table in which absent parts mean the text must be refused; comparison goes part by part, with
 * missing trailing parts counting as zero.
 */
#include <gtest/gtest.h>

#include "Kerrow/SoftwareVersion.hpp"

using kerrow::SoftwareVersion;

TEST(SoftwareVersion, Parsing) {
    struct Case {
        const char* text;
        std::optional<std::vector<std::int64_t>> parts;
    };
    // A leading plus and leading zeros are accepted, but a sign after a dot is not. The largest
    // 64-bit value still parses, while twenty nines overflow and are refused instead of wrapping.
    const Case cases[] = {
        {"1.2.3", std::vector<std::int64_t>{1, 2, 3}},
        {"+1.2", std::vector<std::int64_t>{1, 2}},
        {"01.002", std::vector<std::int64_t>{1, 2}},
        {"9223372036854775807", std::vector<std::int64_t>{9223372036854775807}},
        {"", std::nullopt},
        {"1.", std::nullopt},
        {".1", std::nullopt},
        {"1..2", std::nullopt},
        {"1.2a", std::nullopt},
        {" 1.2", std::nullopt},
        {"+", std::nullopt},
        {"99999999999999999999", std::nullopt},
        {"1.-1", std::nullopt},
        {"1.-2", std::nullopt},
    };
    for (const auto& c : cases) {
        auto version = SoftwareVersion::fromString(c.text);
        if (!c.parts) {
            EXPECT_FALSE(version) << "'" << c.text << "'";
        } else {
            ASSERT_TRUE(version) << "'" << c.text << "'";
            EXPECT_EQ(version->versionNumbers, *c.parts) << "'" << c.text << "'";
        }
    }
    // The description is rebuilt from the numbers, so leading zeros are lost.
    EXPECT_EQ(SoftwareVersion::fromString("01.002")->description(), "1.2");
    EXPECT_EQ(SoftwareVersion().description(), "");
}

TEST(SoftwareVersion, Ordering) {
    // Dereferences unchecked, so pass it only texts that parse.
    auto v = [](const char* text) { return *SoftwareVersion::fromString(text); };
    EXPECT_EQ(v("1.2.3"), v("1.2.3.0"));
    EXPECT_FALSE(v("1.2.3") < v("1.2.3.0"));
    EXPECT_FALSE(v("1.2.3.0") < v("1.2.3"));
    EXPECT_EQ(SoftwareVersion(), SoftwareVersion{0});
    EXPECT_LT(v("1.2"), v("1.2.1"));
    EXPECT_FALSE(v("1.2.1") < v("1.2"));
    EXPECT_LT(v("1.2.1.1"), v("1.3"));
    EXPECT_LT(v("1.2.1.1"), v("1.2.1.2"));
    EXPECT_FALSE(v("1.2.1.1") < v("1.2.1"));
    // Parts compare as numbers: 10 is above 9, though as text it would sort below.
    EXPECT_GT(v("1.10"), v("1.9"));
    EXPECT_LE(v("2.0"), v("2"));
    EXPECT_GE(v("2"), v("2.0"));
    EXPECT_NE(v("1.2"), v("1.2.1"));
}
