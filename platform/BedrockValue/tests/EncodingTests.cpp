/*
 * Checks what the encoders write, what they refuse and how containers behave while a value is
 * being built. Small local types call the Encoder directly to produce unusual orders of writes,
 * and the tests compare the text or the tree that results. Refused values are checked through the
 * coding path in the EncodingError. Property lists are tested beside JSON where their limits
 * differ, for non-finite numbers and null.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>

#include "BedrockValue/Coding.hpp"
#include "CodingTestTypes.hpp"

namespace {

using namespace codingtest;
using bedrock::DateEncodingStrategy;
using bedrock::EncodingError;
using bedrock::JSONDecoder;
using bedrock::JSONEncoder;
using bedrock::PropertyListDecoder;
using bedrock::PropertyListEncoder;
using bedrock::Value;

struct Reading {
    std::string label;
    double value = 0;
    void encode(Encoder& encoder) const {
        auto c = encoder.container();
        c.encode("label", label);
        c.encode("value", value);
    }
};

// JSON has no form for NaN or infinity, so they must fail at the depth where they occur: the
// second record's value gives "[1].value", and a bare value gives an empty path. Unsigned numbers
// above the int64 maximum and text that is not UTF-8 are refused too.
TEST(Encoding, ValuesJSONCannotHoldFailWithTheirPath) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* name;
        std::function<void()> encode;
        std::string path;
    } cases[] = {
        {"nan in a record",
         [&] {
             JSONEncoder().encode(std::vector<Reading>{{"a", 1}, {"b", nan}});
         },
         "[1].value"},
        {"infinity in a map",
         [&] {
             JSONEncoder().encode(std::map<std::string, double>{{"x", -inf}});
         },
         "x"},
        {"infinite float", [&] { JSONEncoder().encode(std::numeric_limits<float>::infinity()); }, ""},
        {"nan inside a tree",
         [&] {
             JSONEncoder().encode(Value(bedrock::Array{1, nan}));
         },
         "[1]"},
        {"date out of ISO range",
         [&] {
             JSONEncoder encoder;
             // The strategy matters: 1e300 is finite and fails here because it has no ISO calendar
             // form. The row after this one needs infinity to fail under the default strategy.
             encoder.dateEncodingStrategy = DateEncodingStrategy::iso8601();
             encoder.encode(std::vector<Date>{Date{1e300}});
         },
         "[0]"},
        {"non-finite date", [&] { JSONEncoder().encode(Date{inf}); }, ""},
        {"uint64 beyond int64",
         [&] {
             JSONEncoder().encode(std::vector<std::uint64_t>{1, std::numeric_limits<std::uint64_t>::max()});
         },
         "[1]"},
        {"invalid UTF-8 text", [&] { JSONEncoder().encode(std::string("\xff")); }, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            c.encode();
            ADD_FAILURE() << "encoded";
        } catch (const EncodingError& error) {
            EXPECT_EQ(bedrock::describe(error.codingPath()), c.path) << error.what();
        }
    }
}

TEST(Encoding, PropertyListsHoldNonFiniteNumbersButNoNull) {
    std::vector<double> numbers{1.5, std::numeric_limits<double>::infinity()};
    auto back = PropertyListDecoder().decode<std::vector<double>>(PropertyListEncoder().encode(numbers));
    // Infinity equals itself, so vector equality works; NaN in the list would make it fail even
    // after a correct round trip.
    EXPECT_EQ(back, numbers);
    struct WithNull {
        // Plain encode writes an empty optional as null, whereas encodeIfPresent would leave the
        // key out and let the property list succeed.
        void encode(Encoder& encoder) const { encoder.container().encode("gone", std::optional<int>()); }
    };
    EXPECT_THROW(PropertyListEncoder().encode(WithNull{}), EncodingError);
}

TEST(Encoding, OutputFormattingOptions) {
    Store store;
    store.keldaId = 1;
    store.storeName = "a/b";
    store.city = "C";
    JSONEncoder encoder;
    EXPECT_EQ(encoder.encodeToString(store), R"({"keldaId":1,"storeName":"a\/b","city":"C"})");
    // Options are added to the same encoder, so each later expectation includes the earlier
    // settings.
    encoder.outputFormatting.withoutEscapingSlashes = true;
    encoder.outputFormatting.sortedKeys = true;
    EXPECT_EQ(encoder.encodeToString(store), R"({"city":"C","keldaId":1,"storeName":"a/b"})");
    encoder.outputFormatting.prettyPrinted = true;
    EXPECT_EQ(encoder.encodeToString(store),
              "{\n  \"city\" : \"C\",\n  \"keldaId\" : 1,\n  \"storeName\" : \"a/b\"\n}");
}

TEST(Encoding, KeysWrittenTwiceKeepTheLastValueAndEmptyTypesAreEmptyObjects) {
    struct Twice {
        void encode(Encoder& encoder) const {
            auto c = encoder.container();
            c.encode("a", 1);
            c.encode("b", "x");
            // The second write replaces the value but keeps the key's first position, giving
            // {"a":2,"b":"x"}.
            c.encode("a", 2);
        }
    };
    struct Empty {
        // Opening no container at all still yields an empty object, not null.
        void encode(Encoder&) const {}
    };
    struct Nil {
        void encode(Encoder& encoder) const { encoder.singleValueContainer().encodeNil(); }
    };
    EXPECT_EQ(JSONEncoder().encodeToString(Twice{}), R"({"a":2,"b":"x"})");
    EXPECT_EQ(JSONEncoder().encodeToString(Empty{}), "{}");
    EXPECT_EQ(JSONEncoder().encodeToString(Nil{}), "null");
    EXPECT_EQ(JSONEncoder().encodeToString(std::optional<int>()), "null");
}

TEST(Encoding, NestedContainersStayValidWhileTheirParentGrows) {
    struct Layout {
        void encode(Encoder& encoder) const {
            auto c = encoder.container();
            // Both child containers are opened before the parent takes a hundred more keys and are
            // written to afterwards. They must still find their place once the parent's storage
            // has moved.
            auto first = c.nestedContainer("first");
            auto list = c.nestedUnkeyedContainer("list");
            for (int i = 0; i < 100; ++i) c.encode("k" + std::to_string(i), i);  // the parent reallocates
            first.encode("x", 1);
            // The row claims index 0 before the loop adds 50 integers, and inner then takes index
            // 51, which makes the 52 elements checked below.
            auto row = list.nestedUnkeyedContainer();
            for (int i = 0; i < 50; ++i) list.encode(i);
            row.encode("cell");
            auto inner = list.nestedContainer();
            inner.encode("deep", true);
            first.nestedContainer("more").encode("y", 2);
        }
    };
    Value tree = JSONEncoder().encodeTree(Layout{});
    EXPECT_EQ(*tree.get("first"), Value(bedrock::Dictionary{{"x", 1}, {"more", bedrock::Dictionary{{"y", 2}}}}));
    const bedrock::Array& list = *tree.get("list")->asArray();
    // The assertion guards the indexing that follows.
    ASSERT_EQ(list.size(), 52u);
    EXPECT_EQ(list[0], Value(bedrock::Array{"cell"}));
    EXPECT_EQ(list[51], Value(bedrock::Dictionary{{"deep", true}}));
    EXPECT_EQ(*tree.get("k99")->asInteger(), 99);
}

TEST(Encoding, AReplacedContainerFailsInsteadOfWritingAnywhere) {
    struct Confused {
        void encode(Encoder& encoder) const {
            auto keyed = encoder.container();
            // Asking for an unkeyed container replaces the keyed one, so the older handle no
            // longer has a place to write and its next encode must throw.
            encoder.unkeyedContainer().encode(1);
            keyed.encode("lost", 2);
        }
    };
    EXPECT_THROW(JSONEncoder().encode(Confused{}), EncodingError);
}

TEST(Encoding, StoreWithOnlyRequiredFieldsWritesExactlyTwoKeysAndReadsBackEqual) {
    Store store;
    store.keldaId = 9;
    store.storeName = "Corner";
    Data data = store.asData();
    // The three empty optionals leave no keys, and reading the text back leaves them empty again,
    // which is what makes the stores equal.
    EXPECT_EQ(std::string(data.begin(), data.end()), R"({"keldaId":9,"storeName":"Corner"})");
    EXPECT_EQ(Store::fromData(data), store);
}

}  // namespace
