/*
 * Checks merging one dictionary into another, for the project's own Dictionary and for standard
 * maps. The target is changed in place, the argument's value wins where both have a key, and
 * nested dictionaries are replaced as a whole.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <unordered_map>

#include "Bedrock/DictionaryMerge.hpp"

namespace {

using bedrock::Dictionary;
using bedrock::Value;

TEST(DictionaryMerge, ArgumentWinsOnClashesAndOtherKeysStay) {
    Dictionary into{{"a", 1}, {"shared", "mine"}, {"nested", Dictionary{{"x", 1}}}};
    Dictionary with{{"shared", "theirs"}, {"b", 2}, {"nested", Dictionary{{"y", 2}}}};
    bedrock::merge(into, with);
    // The order counts too: "shared" keeps its place although its value changed, and the new key
    // "b" goes last.
    EXPECT_EQ(into.keys(), (std::vector<std::string>{"a", "shared", "nested", "b"}));
    EXPECT_EQ(into, (Dictionary{{"a", 1}, {"shared", "theirs"}, {"nested", Dictionary{{"y", 2}}}, {"b", 2}}))
        << "shallow: a nested dictionary is replaced";

    // The overload taking a temporary must let the argument win as well.
    Dictionary moved{{"a", "moved"}};
    bedrock::merge(into, std::move(moved));
    EXPECT_EQ(*into.find("a")->asText(), "moved");
}

// An empty argument changes nothing, and an empty target ends up equal to the argument.
TEST(DictionaryMerge, EmptySides) {
    Dictionary into{{"a", 1}};
    bedrock::merge(into, Dictionary{});
    EXPECT_EQ(into, (Dictionary{{"a", 1}}));
    Dictionary empty;
    bedrock::merge(empty, into);
    EXPECT_EQ(empty, into);
}

TEST(DictionaryMerge, StandardMaps) {
    std::map<std::string, int> ordered{{"a", 1}, {"b", 2}};
    bedrock::merge(ordered, std::map<std::string, int>{{"b", 20}, {"c", 30}});
    EXPECT_EQ(ordered, (std::map<std::string, int>{{"a", 1}, {"b", 20}, {"c", 30}}));

    std::unordered_map<int, std::string> hashed{{1, "one"}};
    // Key 1 clashes and takes the new value, while key 2 is simply added.
    bedrock::merge(hashed, std::unordered_map<int, std::string>{{1, "uno"}, {2, "dos"}});
    EXPECT_EQ(hashed, (std::unordered_map<int, std::string>{{1, "uno"}, {2, "dos"}}));
}

}  // namespace
