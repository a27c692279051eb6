/*
 * Checks how a request's base URL, path and query items become a URL, how an insertion-ordered
 * dictionary treats repeated keys, and how printable values turn into text. One table of URL cases
 * runs through both url() and createURL(), which agree on input that can be built; on input that
 * cannot, the first gives the empty URL and the second throws. urlString() is held to plain
 * joining instead. No request is sent.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "Fetchwell/HTTPRequestable.hpp"

namespace fetchwell {
namespace {

// The defaults let a test name just the parts it needs with designated initializers, and
// TableRequest{} is a request whose base URL is still empty.
struct TableRequest : DataGetRequestable {
    orbis::URL baseURL = emptyURL();
    std::string path;
    QueryItems queryItems;
    static Headers sharedHeaders() { return {}; }
};

// The parse result is dereferenced without a check, so text must be a literal known to parse.
orbis::URL parsed(const char* text) {
    return *orbis::URL::parse(text);
}

TEST(URLBuildingTests, BuildsFromBasePathAndOrderedQueryItems) {
    struct Case {
        const char* base;
        const char* path;
        QueryItems query;
        const char* expected;
    };
    // The rows fix the joining rules. One slash stands between base and path whichever side
    // supplies it, and an empty path still adds one (/api becomes /api/). Query items keep their
    // order, b before a. The base's own query survives when the request has no items, but k=v is
    // dropped once a=1 is given. Reserved characters in values are percent-encoded, while a %20
    // already in the base is not encoded twice.
    const Case cases[] = {
        {"https://h.example", "items", {}, "https://h.example/items"},
        {"https://h.example", "/items", {}, "https://h.example/items"},
        {"https://h.example/api/base/", "/items", {}, "https://h.example/api/base/items"},
        {"https://h.example/api", "", {}, "https://h.example/api/"},
        {"https://h.example:8443/api", "v1/x", {}, "https://h.example:8443/api/v1/x"},
        {"https://h.example", "/s", {{"page", 0}, {"size", 50}}, "https://h.example/s?page=0&size=50"},
        {"https://h.example", "/s", {{"b", 1}, {"a", 2}}, "https://h.example/s?b=1&a=2"},
        {"https://h.example/x?k=v", "", {}, "https://h.example/x/?k=v"},
        {"https://h.example/x?k=v", "", {{"a", 1}}, "https://h.example/x/?a=1"},
        {"https://h.example",
         "/a b/ü",
         {{"q", "x&y=z+1"}, {"on", true}, {"r", 0.5}},
         "https://h.example/a%20b/%C3%BC?q=x%26y%3Dz%2B1&on=true&r=0.5"},
        {"https://h.example/a%20dir/", "/f", {}, "https://h.example/a%20dir/f"},
        {"/", "/items", {}, "/items"},
    };
    for (const auto& c : cases) {
        TableRequest request{.baseURL = parsed(c.base), .path = c.path, .queryItems = c.query};
        EXPECT_EQ(url(request).absoluteString(), c.expected) << c.base << " + " << c.path;
        EXPECT_EQ(createURL(request).absoluteString(), c.expected);
    }
}

TEST(URLBuildingTests, URLThatCannotBeBuiltIsTheEmptyURLAndRefused) {
    // A path starting with "//" beside no host forms no URL.
    TableRequest request{.baseURL = parsed("/"), .path = "//x"};
    EXPECT_EQ(url(request), emptyURL());
    EXPECT_THROW(createURL(request), HTTPRequestError);
    // A default request gives the empty URL here, although urlString() gives "/" for the same
    // request.
    EXPECT_EQ(url(TableRequest{}), emptyURL());
}

TEST(URLBuildingTests, URLStringJoinsWithoutSeparatorsOrEncoding) {
    TableRequest request{.baseURL = parsed("https://h.example/base"), .path = "/p", .queryItems = {{"a", 1}, {"b", 2}}};
    // Items are joined as key=value with commas and no question mark in front, so "/p" runs
    // straight into "a=1".
    EXPECT_EQ(urlString(request), "https://h.example/base/pa=1,b=2");
    TableRequest spaced{.baseURL = parsed("https://h.example"), .path = "/a b", .queryItems = {{"q", "x y"}}};
    EXPECT_EQ(urlString(spaced), "https://h.example/a bq=x y");
    EXPECT_EQ(urlString(TableRequest{}), "/");
}

TEST(OrderedDictionaryTests, KeepsInsertionOrderAndReplacesInPlace) {
    // Repeated keys in the initializer list are kept as separate pairs, which is why the size is 3
    // and not 2.
    OrderedDictionary<std::string, int> dictionary{{"b", 1}, {"a", 2}, {"b", 3}};
    EXPECT_EQ(dictionary.size(), 3u);
    EXPECT_EQ(dictionary["b"], 1);  // the first pair counts
    // Setting a present key overwrites its first pair in place: index 0 becomes 10 while the later
    // "b" at index 2 keeps 3. An absent key goes to the end.
    dictionary.set("b", 10);
    EXPECT_EQ(dictionary.at(0), (std::pair<std::string, int>{"b", 10}));
    EXPECT_EQ(dictionary.at(2), (std::pair<std::string, int>{"b", 3}));
    dictionary.set("c", 4);
    EXPECT_EQ(dictionary.at(3).first, "c");
    dictionary.remove("a");
    dictionary.remove("missing");
    std::vector<std::string> keys;
    for (const auto& [key, value] : dictionary) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"b", "b", "c"}));
    // The callback gets the value as an optional. For the present "c" it holds 4 and becomes 5;
    // assigning to it for an absent key appends a new pair.
    dictionary.modify("c", [](std::optional<int>& value) { *value += 1; });
    dictionary.modify("new", [](std::optional<int>& value) { value = 7; });
    EXPECT_EQ(dictionary["c"], 5);
    EXPECT_EQ(dictionary.at(dictionary.endIndex() - 1).first, "new");
    EXPECT_FALSE(dictionary["zzz"]);

    OrderedDictionary<std::string, int> copy = dictionary;
    copy.set("b", 0);
    EXPECT_EQ(dictionary["b"], 10);
}

TEST(PrintedFormTests, Table) {
    // Whole doubles keep ".0", so 1.0 stays distinct from the integer 1. The largest uint64 has
    // more digits than a double can hold exactly, so it must not pass through one. A float needs
    // its own shortest form: 0.1f widened to double would print as 0.10000000149011612.
    const std::pair<PrintableValue, const char*> cases[] = {
        {PrintableValue("text"), "text"},
        {PrintableValue(std::string("s")), "s"},
        {PrintableValue(0), "0"},
        {PrintableValue(-42), "-42"},
        {PrintableValue(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808"},
        {PrintableValue(std::numeric_limits<std::uint64_t>::max()), "18446744073709551615"},
        {PrintableValue(true), "true"},
        {PrintableValue(false), "false"},
        {PrintableValue(1.0), "1.0"},
        {PrintableValue(0.5), "0.5"},
        {PrintableValue(0.1), "0.1"},
        {PrintableValue(-2.0), "-2.0"},
        {PrintableValue(1e20), "1e+20"},
        {PrintableValue(123456.789), "123456.789"},
        {PrintableValue(0.1f), "0.1"},
        {PrintableValue(parsed("https://h/x?y")), "https://h/x?y"},
    };
    for (const auto& [value, expected] : cases) EXPECT_EQ(value.description(), expected);
    // The shortest form reads back as the same number.
    for (double real : {0.1 + 0.2, 1.0 / 3.0, 6.02214076e23, 1e-300}) {
        // Exact equality is intended: 0.1 + 0.2 has to print as 0.30000000000000004, because 0.3
        // reads back as a different double.
        EXPECT_EQ(std::stod(PrintableValue(real).description()), real);
    }
}

}  // namespace
}  // namespace fetchwell
