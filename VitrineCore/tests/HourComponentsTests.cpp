/*
 * Pins the text form of HourComponents, an hour and a minute: what parses, how it is written back,
 * how two values compare, and how it is coded as a JSON string. Parsing accepts more spellings
 * than rawValue() produces, so a text may change on a round trip while its value does not.
 */
#include <gtest/gtest.h>

#include "BedrockValue/Coding.hpp"
#include "VitrineCore/HourComponents.hpp"
#include "VitrineCore/VideoDemoError.hpp"

namespace {

using vitrinecore::HourComponents;

TEST(HourComponentsTest, ParsesHourColonMinute) {
    struct Row {
        const char* text;
        std::int64_t hour, minute;
        const char* rawValue;
    };
    // The raw value is rebuilt from the two numbers, so zero padding and signs are lost: 07:30
    // becomes 7:30 and 7:05 becomes 7:5. -0 passes because its value, 0, is in range.
    for (Row row : {Row{"7:30", 7, 30, "7:30"}, Row{"07:30", 7, 30, "7:30"}, Row{"7:05", 7, 5, "7:5"},
                    Row{"007:5", 7, 5, "7:5"}, Row{"+7:30", 7, 30, "7:30"}, Row{"-0:00", 0, 0, "0:0"},
                    Row{"0:0", 0, 0, "0:0"}, Row{"23:59", 23, 59, "23:59"}, Row{"9:+5", 9, 5, "9:5"}}) {
        auto parsed = HourComponents::fromRawValue(row.text);
        ASSERT_TRUE(parsed) << row.text;
        EXPECT_EQ(parsed->hour(), row.hour) << row.text;
        EXPECT_EQ(parsed->minute(), row.minute) << row.text;
        EXPECT_EQ(parsed->rawValue(), row.rawValue) << row.text;
    }
}

TEST(HourComponentsTest, RejectsMalformedTexts) {
    // 24:00 and 7:60 lie one past the ends of their ranges. The twenty nines overflow 64 bits and
    // must be rejected, not wrapped. The last text starts with a digit that is not ASCII.
    for (const char* text : {"",       "7",      "7:30:00", "7:",   ":30",   ":",     " 7:30",
                             "7: 30",  "7:30 ",  "7.30",    "7h30", "24:00", "7:60",  "-1:00",
                             "7:-5",   "+-7:30", "++7:30",  "+:30", "-:30",  "7:3.0", "99999999999999999999:00",
                             "0x7:00", "٧:30"}) {
        EXPECT_FALSE(HourComponents::fromRawValue(text)) << '"' << text << '"';
    }
}

TEST(HourComponentsTest, ComparesByMinutesOfTheDay) {
    // Dereferences without a check, so it may be given only texts that parse.
    auto at = [](const char* text) { return *HourComponents::fromRawValue(text); };
    EXPECT_LT(at("9:0"), at("9:1"));
    EXPECT_GT(at("23:59"), at("0:0"));
    EXPECT_EQ(at("9:05"), at("09:5"));
    EXPECT_LE(at("9:05"), at("09:5"));
    // 600 minutes against 599. Compared as text, 10:0 would sort before 9:59.
    EXPECT_GE(at("10:0"), at("9:59"));
}

TEST(HourComponentsTest, CodesAsOneText) {
    bedrock::JSONDecoder decoder;
    EXPECT_EQ(bedrock::JSONEncoder().encodeToString(decoder.decode<HourComponents>(std::string_view(R"("07:05")"))),
              R"("7:5")");

    // The error tells the two failures apart: a string that is no valid time throws
    // VideoDemoError, while a JSON value that is no string throws DecodingError.
    try {
        decoder.decode<HourComponents>(std::string_view(R"("24:00")"));
        FAIL() << "24:00 decoded";
    } catch (const vitrinecore::VideoDemoError& error) {
        EXPECT_EQ(error.errorCase(), vitrinecore::VideoDemoError::Case::invalidHourFormat);
    }
    try {
        decoder.decode<HourComponents>(std::string_view("730"));
        FAIL() << "a number decoded";
    } catch (const bedrock::DecodingError& error) {
        EXPECT_EQ(error.kind(), bedrock::DecodingError::Kind::typeMismatch);
    }
}

}  // namespace
