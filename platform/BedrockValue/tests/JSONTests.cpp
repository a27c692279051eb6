/*
 * Checks the JSON reader and writer against literal texts and values, in both directions. Most
 * tests walk a table of cases and put the case into a trace, so a failure names the input that
 * caused it. Reading tests fix which number kind a text yields, how repeated keys resolve and
 * which inputs raise FormatError. Writing tests compare exact output, then feed written text back
 * through the parser and expect an equal value.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "BedrockValue/TextFormats.hpp"

namespace {

using bedrock::Array;
using bedrock::Data;
using bedrock::Date;
using bedrock::Dictionary;
using bedrock::FormatError;
using bedrock::Value;
namespace json = bedrock::json;

// The kind matters as much as the amount, because an integer and a real of equal size compare
// unequal. A fraction or an exponent makes a real, so 12.0 and 1e2 are reals. Whole digits become
// a real only outside 64 bits: 9223372036854775807 is still an integer, and one more is not.
TEST(JSONText, NumbersReadAsIntegersWhenTheyFitAndRealsOtherwise) {
    struct Case {
        const char* text;
        Value expected;
    } cases[] = {
        {"12", Value(12)},
        {"-5", Value(-5)},
        {"-0", Value(0)},
        {"12.5", Value(12.5)},
        {"12.0", Value(12.0)},
        {"1e2", Value(100.0)},
        {"9223372036854775807", Value(std::numeric_limits<long long>::max())},
        {"-9223372036854775808", Value(std::numeric_limits<long long>::min())},
        {"9223372036854775808", Value(9223372036854775808.0)},
        {"18446744073709551616", Value(18446744073709551616.0)},
        {"-9223372036854775809", Value(-9223372036854775809.0)},
        {"true", Value(true)},
        {"null", Value()},
        {"\"a\\u00e9\\n\\/\"", Value("a\xc3\xa9\n/")},
        {"\"\\ud83d\\ude00\"", Value("\xf0\x9f\x98\x80")},
        {" [ ] ", Value(Array{})},
        {"{}", Value(Dictionary{})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(json::parse(c.text), c.expected) << bedrock::describe(json::parse(c.text));
    }
}

// A repeated key keeps the place of its first appearance and takes the last value: b is read as 1,
// later becomes 4, and is still written first.
TEST(JSONText, KeysKeepDocumentOrderAndTheLastDuplicateWins) {
    Value value = json::parse(R"({"b": 1, "a": {"z": [1, 2.5, "x"], "y": null}, "c": 3, "b": 4})");
    EXPECT_EQ(value.asDictionary()->keys(), (std::vector<std::string>{"b", "a", "c"}));
    EXPECT_EQ(*value.get("b")->asInteger(), 4);
    EXPECT_EQ(value.get("a")->asDictionary()->keys(), (std::vector<std::string>{"z", "y"}));
    EXPECT_EQ(json::serialize(value), R"({"b":4,"a":{"z":[1,2.5,"x"],"y":null},"c":3})");
}

TEST(JSONText, MalformedTextIsAFormatErrorNeverACrash) {
    // The strings built with an explicit length carry a NUL byte that a plain literal would lose.
    // "123\0" with length 4 checks that the parser looks at the whole input instead of stopping at
    // the NUL and accepting 123. 1e400 is beyond the range of a double and must be refused, not
    // read as infinity.
    const std::string cases[] = {
        "",
        " ",
        "{",
        "[1,]",
        "{\"a\":}",
        "{\"a\" 1}",
        "{a: 1}",
        "nul",
        "[1] x",
        "01",
        "1e400",
        "-1e400",
        "\"\xff\"",
        "\"\\ud800\"",
        "\"tab\tinside\"",
        "'single'",
        "[1, 2",
        "\"unterminated",
        std::string("\"nul\0\"", 6),
        std::string("123\0", 4),
        std::string("[1]\0", 4),
        std::string("{} \0", 4),
        std::string("\0", 1),
        std::string("\0 1", 3),
        "/* comment */ 1",
    };
    for (const auto& text : cases) {
        SCOPED_TRACE(text);
        EXPECT_THROW(json::parse(text), FormatError);
    }
}

TEST(JSONText, NestingIsBoundedAt512Levels) {
    auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    EXPECT_NO_THROW(json::parse(nested(512)));
    EXPECT_THROW(json::parse(nested(513)), FormatError);
    EXPECT_THROW(json::parse(std::string(200000, '[')), FormatError);
    std::string objects;
    // These objects are properly closed around a 1, so depth is the only reason to refuse them.
    // This shows that objects count towards the limit as arrays do.
    for (int i = 0; i < 600; ++i) objects += "{\"a\":";
    EXPECT_THROW(json::parse(objects + "1" + std::string(600, '}')), FormatError);
}

TEST(JSONText, WritesCompactPrettySortedAndEscapedForms) {
    Value value = Dictionary{{"url", "a/b"}, {"list", Array{1, Dictionary{}}}, {"empty", Array{}}, {"b", true}};
    EXPECT_EQ(json::serialize(value), R"({"url":"a/b","list":[1,{}],"empty":[],"b":true})");

    json::WriteOptions escaped;
    escaped.escapeSlashes = true;
    EXPECT_EQ(json::serialize(Value("a/b"), escaped), R"("a\/b")");

    json::WriteOptions sorted;
    sorted.sortedKeys = true;
    // Sorting affects the output only. The pretty form below is written from the same value and
    // still has the original key order.
    EXPECT_EQ(json::serialize(value, sorted), R"({"b":true,"empty":[],"list":[1,{}],"url":"a/b"})");

    json::WriteOptions pretty;
    pretty.pretty = true;
    EXPECT_EQ(json::serialize(value, pretty),
              "{\n"
              "  \"url\" : \"a/b\",\n"
              "  \"list\" : [\n"
              "    1,\n"
              "    {}\n"
              "  ],\n"
              "  \"empty\" : [],\n"
              "  \"b\" : true\n"
              "}");
}

TEST(JSONText, WrittenValuesReadBackEqual) {
    // Equality needs the number kind to survive, so the writer must mark whole reals. If -0.0 were
    // written as -0, it would read back as the integer 0 and fail here. 5e-324 and the largest
    // double need enough digits to restore the exact bits.
    const Value cases[] = {
        Value(0.1),
        Value(12.0),
        Value(-0.0),
        Value(1e100),
        Value(5e-324),
        Value(std::numeric_limits<double>::max()),
        Value(std::numeric_limits<long long>::min()),
        Value("quote \" backslash \\ controls \x01\x1f\b\f\n\r\t \xe2\x82\xac"),
        Value(Array{Value(), false, 1, 2.5, "x", Array{Dictionary{{"k", Array{}}}}}),
    };
    for (const auto& value : cases) {
        std::string text = json::serialize(value);
        SCOPED_TRACE(text);
        EXPECT_EQ(json::parse(text), value);
    }
    EXPECT_EQ(json::serialize(Value(12.0)), "12.0") << "a whole real stays a real";
    EXPECT_EQ(json::serialize(Value("\x01")), "\"\\u0001\"");
}

TEST(JSONText, ValuesJSONCannotHoldAreFormatErrors) {
    // The last three texts are invalid UTF-8 in different ways: a lead byte without its
    // continuation, a slash encoded in two bytes, and an encoded surrogate. The nested infinity
    // shows that the check reaches values inside containers.
    const Value cases[] = {
        Value(Data{1, 2}),
        Value(Date{0}),
        Value(std::nan("")),
        Value(std::numeric_limits<double>::infinity()),
        Value(Array{Dictionary{{"deep", -std::numeric_limits<double>::infinity()}}}),
        Value("bad \xc3 utf-8"),
        Value("overlong \xc0\xaf"),
        Value("surrogate \xed\xa0\x80"),
    };
    for (const auto& value : cases) {
        SCOPED_TRACE(bedrock::describe(value));
        EXPECT_THROW(json::serialize(value), FormatError);
    }
}

}  // namespace
