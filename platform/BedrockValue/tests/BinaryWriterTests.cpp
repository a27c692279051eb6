// The binary property-list writer against libplist: the same bytes as
// libplist's own writer for the same tree, and libplist's reader reads them.

#include <gtest/gtest.h>
#include <plist/plist.h>

#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <string>

#include "BedrockValue/TextFormats.hpp"

namespace {

using bedrock::Array;
using bedrock::Data;
using bedrock::Date;
using bedrock::Dictionary;
using bedrock::Value;
namespace plist = bedrock::plist;

// The tree as libplist nodes (dates given as whole seconds and microseconds,
// so only dates those hold exactly are used here).
plist_t toNode(const Value& value) {
    // Builds the tree bottom-up. Appending or setting an item hands the child node to its
    // container, so freeing the root frees the whole tree.
    switch (value.kind()) {
        case Value::Kind::boolean:
            return plist_new_bool(*value.asBool());
        case Value::Kind::integer:
            // A negative integer goes in as its 64-bit two's complement pattern: -1 is passed as
            // 18446744073709551615.
            return plist_new_uint(static_cast<std::uint64_t>(*value.asInteger()));
        case Value::Kind::real:
            return plist_new_real(*value.asReal());
        case Value::Kind::text:
            // The C string ends at the first NUL, so trees used here must not have one inside a
            // text.
            return plist_new_string(value.asText()->c_str());
        case Value::Kind::data:
            return plist_new_data(reinterpret_cast<const char*>(value.asData()->data()), value.asData()->size());
        case Value::Kind::date: {
            const double seconds = value.asDate()->timeIntervalSinceReferenceDate;
            // Truncating toward zero gives both parts the same sign: -0.25 becomes 0 seconds and
            // -250000 microseconds, and 700000000.5 becomes 700000000 and 500000. The whole
            // seconds must fit 32 bits.
            const double whole = std::trunc(seconds);
            return plist_new_date(static_cast<std::int32_t>(whole),
                                  static_cast<std::int32_t>(std::lround((seconds - whole) * 1e6)));
        }
        case Value::Kind::array: {
            plist_t array = plist_new_array();
            for (const Value& item : *value.asArray()) plist_array_append_item(array, toNode(item));
            return array;
        }
        case Value::Kind::dictionary: {
            plist_t dictionary = plist_new_dict();
            for (const auto& [key, item] : *value.asDictionary())
                plist_dict_set_item(dictionary, key.c_str(), toNode(item));
            return dictionary;
        }
        // Property lists have no null, so there is no node to make; neither the fixed shapes nor
        // the random trees contain one.
        case Value::Kind::null:
            break;
    }
    return nullptr;
}

Data libplistBytes(const Value& value) {
    plist_t node = toNode(value);
    char* bytes = nullptr;
    std::uint32_t length = 0;
    plist_to_bin(node, &bytes, &length);
    // The written bytes are a buffer of their own, so the tree can go first. That buffer is copied
    // into data before being released by libplist's matching call.
    plist_free(node);
    Data data(bytes, bytes + length);
    plist_to_bin_free(bytes);
    return data;
}

// What libplist's reader makes of the bytes, as XML (libplist's writer).
std::string readByLibplist(const Data& bytes) {
    plist_t node = nullptr;
    plist_from_bin(reinterpret_cast<const char*>(bytes.data()), static_cast<std::uint32_t>(bytes.size()), &node);
    // The node stays null when reading fails, and the word returned then shows up in the failed
    // comparison.
    if (!node) return "unreadable";
    char* xml = nullptr;
    std::uint32_t length = 0;
    plist_to_xml(node, &xml, &length);
    plist_free(node);
    std::string text(xml, length);
    plist_to_xml_free(xml);
    return text;
}

// One named case; the name is put in the trace so that a failure inside the loop tells which tree
// caused it.
struct Shape {
    const char* name;
    Value value;
};

TEST(BinaryWriter, WritesWhatLibplistWritesAndLibplistReadsIt) {
    Array wide, wider;
    // 300 distinct integers plus the array make 301 objects, too many for one-byte object
    // references; the 70000 below outgrow two bytes as well.
    for (int i = 0; i < 300; ++i) wide.emplace_back(i);
    for (int i = 0; i < 70000; ++i) wider.emplace_back(i);
    Dictionary manyKeys;
    // Every third key shares the text "same", 14 of the 40, so shared values and a count too large
    // for the marker byte meet in one dictionary.
    for (int i = 0; i < 40; ++i) manyKeys.set("key" + std::to_string(i), i % 3 == 0 ? Value("same") : Value(i));
    // Many cases sit on either side of a format boundary. Counts up to 14 fit in the marker byte
    // while 15 needs a separate integer, hence texts and data of 14 and 15; 255 and 256 then
    // change that integer's width. Among the reals, 16777217 is the first positive whole number a
    // float cannot hold.
    const Shape shapes[] = {
        {"latency series", Array{12.0, 13.5, 14.25, 15.1, 16.0, 17.3, 18.0, 19.9, 20.0, 21.7}},
        {"location", Dictionary{{"latitude", 52.52}, {"longitude", 13.405}}},
        {"integer widths",
         Array{0, 1, -1, 255, 256, 65535, 65536, Value(4294967295LL), Value(4294967296LL),
               Value(std::numeric_limits<long long>::max()), Value(std::numeric_limits<long long>::min())}},
        {"reals", Array{0.0, -0.0, 0.1, 0.5, 1e40, -1e40, 3.4028234663852886e38, 3.4028235677973366e38, 16777217.0,
                        1e-45, 1e-300, INFINITY, -INFINITY, NAN}},
        {"shared scalars", Array{"a", "a", 1, 1, 1.0, 1.0, -0.0, 0.0, true, true, false, false, Date{5}, Date{5}}},
        {"keys apart from texts", Dictionary{{"k", "k"}, {"j", Dictionary{{"k", "v"}, {"v", "k"}}}}},
        {"data never shared", Array{Data{1, 2}, Data{1, 2}, Data{}, Data{}}},
        {"containers never shared", Array{Array{}, Array{}, Dictionary{}, Dictionary{}}},
        {"text lengths", Array{"", "fourteen chars", "fifteen chars!!", std::string(255, 'a'), std::string(256, 'b'),
                               std::string(70000, 'c')}},
        {"unicode", Array{"caf\xc3\xa9", "\xe2\x82\xac", "\xf0\x9f\x98\x80 smile", std::string(20, 'x') + "\xc3\xa9"}},
        {"dates", Array{Date{700000000.5}, Date{-86400}, Date{0}, Date{-0.25}}},
        {"wide array", wide},
        {"wider than two-byte references", wider},
        {"many keys", manyKeys},
        {"data lengths", Array{Data(14, 1), Data(15, 2), Data(300, 3)}},
        {"scalars alone", 7},
        {"text alone", "alone"},
        {"deep", Array{Array{Array{Array{Dictionary{{"x", Array{Array{}}}}}}}}},
    };
    for (const auto& shape : shapes) {
        SCOPED_TRACE(shape.name);
        const Data ours = plist::serialize(shape.value, plist::Format::binary);
        EXPECT_EQ(ours, libplistBytes(shape.value));
        // Both readings go through libplist's XML, not Value equality, which would fail on the NAN
        // in the reals since NaN never equals itself.
        EXPECT_EQ(readByLibplist(ours), readByLibplist(libplistBytes(shape.value)));
    }
}

// Random trees of every kind, from a fixed seed.
Value randomTree(std::mt19937& random, int depth, int& serial) {
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    // Containers are only picked at depths 0 to 3, so recursion ends with scalars at depth 4 at
    // the latest.
    const int kind = depth > 3 ? pick(6) : pick(8);
    switch (kind) {
        case 0:
            return pick(2) == 0;
        case 1: {
            const long long magnitudes[] = {1, 200, 70000, 5000000000LL, 9000000000000000LL};  // times 999 still fits
            long long n = static_cast<long long>(random() % 1000) * magnitudes[pick(5)] / 7;
            return pick(4) == 0 ? -n : n;
        }
        case 2: {
            const double reals[] = {0.5, 0.1, 1e30, 1e300, -3.25};
            // The factor is 0 to 3, so the largest result is 3e300. No infinity or NaN arises, and
            // the read-back comparison can rely on equality.
            return reals[pick(5)] * pick(4);
        }
        case 3: {
            // The small pool makes texts repeat within a tree, which exercises the sharing of
            // equal scalars.
            const char* texts[] = {"a", "b", "caf\xc3\xa9", "a much longer text than fifteen", ""};
            return texts[pick(5)];
        }
        case 4:
            // Braces evaluate left to right, so the second byte sees the incremented serial: 0
            // gives {0, 1}. The counter runs on across trees, and a pair recurs only after 251 * 7
            // = 1757 data values.
            return Data{static_cast<std::uint8_t>(serial++ % 251), static_cast<std::uint8_t>(serial % 7)};
        case 5:
            // Multiples of 1000.5 fall on whole or half seconds, which toNode splits into seconds
            // and microseconds without loss.
            return Date{static_cast<double>(pick(5)) * 1000.5};
        case 6: {
            Array array;
            // Up to 17 items, so sizes fall on both sides of the 15 where the count leaves the
            // marker byte.
            for (int n = pick(18); n > 0; --n) array.push_back(randomTree(random, depth + 1, serial));
            return array;
        }
        default: {
            Dictionary dictionary;
            // Only 20 keys exist, so draws often repeat; a repeat overwrites the earlier value and
            // the dictionary ends up with fewer than n entries.
            for (int n = pick(18); n > 0; --n)
                dictionary.set("k" + std::to_string(pick(20)), randomTree(random, depth + 1, serial));
            return dictionary;
        }
    }
}

TEST(BinaryWriter, RandomTreesMatchLibplistAndReadBack) {
    // The standard fixes this engine's sequence for a given seed, so a failing tree can be
    // reproduced by running the test again.
    std::mt19937 random(20261215);
    int serial = 0;
    for (int i = 0; i < 400; ++i) {
        Value tree = randomTree(random, 0, serial);
        const Data ours = plist::serialize(tree, plist::Format::binary);
        ASSERT_EQ(ours, libplistBytes(tree)) << i << ": " << bedrock::describe(tree);
        // Equality also compares kinds, so a real such as 0.0 must come back as a real and not as
        // an integer.
        ASSERT_EQ(plist::parse(ours), tree) << i;
    }
}

}  // namespace
