/*
 * Checks the value type that the text formats read into: typed access, equality, and the order and
 * lookup of dictionary entries. Typed reads give an empty result for a kind that does not match,
 * so callers must test it before dereferencing.
 */
#include <gtest/gtest.h>

#include "BedrockValue/Value.hpp"

using bedrock::Dictionary;
using bedrock::Value;

TEST(Value, TypedReadsAnswerNothingForAnotherKind) {
    Value text("12");
    EXPECT_FALSE(text.asInteger());
    EXPECT_FALSE(text.asBool());
    EXPECT_EQ(*text.asText(), "12");

    Value real(12.5);
    EXPECT_FALSE(real.asInteger()) << "a real never reads as an integer";
    EXPECT_DOUBLE_EQ(*real.asReal(), 12.5);

    Value integer(7);
    // Conversion goes one way: an integer can be read as a real, but a real is not read as an
    // integer.
    EXPECT_DOUBLE_EQ(*integer.asReal(), 7.0);
    EXPECT_EQ(*integer.asInteger(), 7);
    EXPECT_FALSE(Value(true).asInteger()) << "bools are not integers";
}

TEST(Value, DictionaryKeepsInsertionOrderAndReplacesInPlace) {
    Dictionary dict{{"b", 1}, {"a", 2}};
    dict.set("c", 3);
    // Setting an existing key changes its value where it stands, so b stays in front of a and c.
    dict.set("b", 4);
    EXPECT_EQ(dict.keys(), (std::vector<std::string>{"b", "a", "c"}));
    EXPECT_EQ(*dict.find("b")->asInteger(), 4);
    EXPECT_TRUE(dict.erase("a"));
    EXPECT_FALSE(dict.erase("a"));
    EXPECT_EQ(dict, (Dictionary{{"c", 3}, {"b", 4}})) << "equality ignores order";
}

TEST(Value, EqualityDistinguishesKinds) {
    EXPECT_NE(Value(1), Value(1.0));
    EXPECT_NE(Value(), Value(false));
    EXPECT_EQ(Value(bedrock::Array{1, "x"}), Value(bedrock::Array{1, "x"}));
}

TEST(Value, LargeDictionariesStayConsistentThroughGrowthCopyAndErase) {
    Dictionary dict;
    for (int i = 0; i < 5000; ++i) dict.set("k" + std::to_string(i), i);
    // Overwriting must not add an entry, so the size stays at 5,000.
    dict.set("k42", -1);
    EXPECT_EQ(dict.size(), 5000u);
    EXPECT_EQ(*dict.find("k42")->asInteger(), -1);
    Dictionary copy = dict;
    // Removing the first entry shifts all later ones, yet k4999 must still be found. The original
    // must keep k0, since a copy shares no changes with it.
    EXPECT_TRUE(copy.erase("k0"));
    EXPECT_FALSE(copy.contains("k0"));
    EXPECT_EQ(*copy.find("k4999")->asInteger(), 4999);
    EXPECT_TRUE(dict.contains("k0"));
    Dictionary moved = std::move(copy);
    EXPECT_EQ(*moved.find("k1")->asInteger(), 1);
    EXPECT_EQ(moved.keys().front(), "k1");
}
