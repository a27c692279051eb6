/*
 * Checks how decoding fails: the kind of error, the coding path it names and its wording. Most
 * tests feed a small document to a decoder through failure, which runs a closure and hands back
 * the DecodingError for inspection. Tables of cases cover wrong types, missing keys, numbers out
 * of range and damaged property lists. The last tests use local types to drive keyed, unkeyed and
 * nested containers directly. Expected paths depend on the order in which the shared records read
 * their keys, since the first failure ends the decode.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

#include "BedrockValue/Coding.hpp"
#include "CodingTestTypes.hpp"

namespace {

using namespace codingtest;
using bedrock::DecodingError;
using bedrock::JSONDecoder;
using bedrock::PropertyListDecoder;
using bedrock::PropertyListEncoder;
using bedrock::Value;
using Kind = DecodingError::Kind;

// EXPECT_EQ compares two const char* by address, so the checks below rely on kindName giving the
// same pointer each time for one kind.
const char* kindText(Kind kind) {
    return DecodingError::kindName(kind);
}

// Runs a decode that must fail and answers the error.
DecodingError failure(const std::function<void()>& decode) {
    // Only DecodingError is caught; another exception type leaves this function and fails the
    // calling test.
    try {
        decode();
    } catch (const DecodingError& error) {
        return error;
    }
    // FAIL() would return without a value, which this return type does not allow, so the failure
    // is recorded and a stand-by error lets the caller go on.
    ADD_FAILURE() << "decoding succeeded";
    return DecodingError::dataCorrupted({});
}

// Holds just the required members; count and level are optional, and the empty text is valid
// Base64 for no bytes.
const char* kValidItem = R"({"name":"a","added":0,"blob":"","method":"exhibd"})";

// Places the given item after two valid ones, so its errors must carry index 2 and not merely the
// first position. The other members are valid, which leaves the item as the only cause of failure.
std::string catalogWithItem(const std::string& item) {
    return R"({"title":"t","stores":{},"grid":[],"extra":null,"items":[)" + std::string(kValidItem) + "," + kValidItem +
           "," + item + "]}";
}

// A missing key is named in the path as if it were there, giving "items[2].name". Kinds separate
// form from content: 12.0 for an int is a typeMismatch even though it is whole, while 4294967296,
// which is 2^32, is an integer too large for int and so dataCorrupted. Text that cannot be parsed
// has an empty path, because no value was reached.
TEST(Decoding, EachFailureCarriesItsKindAndCodingPath) {
    struct Case {
        const char* name;
        std::string json;
        Kind kind;
        std::string path;
    } cases[] = {
        {"missing key", catalogWithItem(R"({"added":0,"blob":"","method":"exhibd"})"), Kind::keyNotFound,
         "items[2].name"},
        {"null required value", catalogWithItem(R"({"name":null,"added":0,"blob":"","method":"exhibd"})"),
         Kind::valueNotFound, "items[2].name"},
        {"text for an integer", catalogWithItem(R"({"name":"a","count":"3","added":0,"blob":"","method":"exhibd"})"),
         Kind::typeMismatch, "items[2].count"},
        {"real for an integer", catalogWithItem(R"({"name":"a","count":12.5,"added":0,"blob":"","method":"exhibd"})"),
         Kind::typeMismatch, "items[2].count"},
        {"whole real for an integer",
         catalogWithItem(R"({"name":"a","count":12.0,"added":0,"blob":"","method":"exhibd"})"), Kind::typeMismatch,
         "items[2].count"},
        {"integer out of range",
         catalogWithItem(R"({"name":"a","count":4294967296,"added":0,"blob":"","method":"exhibd"})"),
         Kind::dataCorrupted, "items[2].count"},
        {"unknown enumeration text", catalogWithItem(R"({"name":"a","added":0,"blob":"","method":"Exhibd"})"),
         Kind::dataCorrupted, "items[2].method"},
        {"integer raw value out of its cases",
         catalogWithItem(R"({"name":"a","added":0,"blob":"","method":"exhibd","level":9})"), Kind::dataCorrupted,
         "items[2].level"},
        {"bad base64", catalogWithItem(R"({"name":"a","added":0,"blob":"a=b=","method":"exhibd"})"),
         Kind::dataCorrupted, "items[2].blob"},
        {"text for a date", catalogWithItem(R"({"name":"a","added":"now","blob":"","method":"exhibd"})"),
         Kind::typeMismatch, "items[2].added"},
        {"element not an object", catalogWithItem("5"), Kind::typeMismatch, "items[2]"},
        {"null element", catalogWithItem("null"), Kind::valueNotFound, "items[2]"},
        {"map member", R"({"title":"t","items":[],"grid":[],"extra":1,"stores":{"x":{"keldaId":true}}})",
         Kind::typeMismatch, "stores.x.keldaId"},
        {"nested array", R"({"title":"t","items":[],"stores":{},"extra":1,"grid":[[1],[2,"3"]]})", Kind::typeMismatch,
         "grid[1][1]"},
        {"missing value of any type", R"({"title":"t","items":[],"stores":{},"grid":[]})", Kind::keyNotFound, "extra"},
        {"top level not an object", "[]", Kind::typeMismatch, ""},
        {"malformed document", R"({"title": "t",)", Kind::dataCorrupted, ""},
        {"empty document", "", Kind::dataCorrupted, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Catalog reads title, items, stores, grid and then extra, so a row with a fault in one
        // member must keep the earlier ones valid.
        DecodingError error = failure([&] { JSONDecoder().decode<Catalog>(c.json); });
        EXPECT_EQ(kindText(error.kind()), kindText(c.kind)) << error.what();
        EXPECT_EQ(bedrock::describe(error.codingPath()), c.path) << error.what();
    }
}

TEST(Decoding, KeyNotFoundNamesTheKeyAndTheTypeErrorsTheExpectedType) {
    // An empty object fails at keldaId because Store reads that key first; reordering its decode
    // would change the expected texts.
    DecodingError missing = failure([] { Store::fromData(Data{'{', '}'}); });
    // The assertion ends the test when there is no key, since the next line dereferences it.
    ASSERT_TRUE(missing.key());
    EXPECT_EQ(missing.key()->stringValue, "keldaId");
    EXPECT_EQ(missing.debugDescription(), "No value associated with key \"keldaId\".");
    EXPECT_STREQ(missing.what(), "Key not found: keldaId: No value associated with key \"keldaId\".");
    EXPECT_EQ(missing.localizedDescription(), "The data could not be read because it is missing.");

    // The integer 1 is not taken as true, so the second element fails and the path holds index 1.
    DecodingError mismatch = failure([] { JSONDecoder().decode<std::vector<bool>>("[true, 1]"); });
    EXPECT_EQ(mismatch.expectedType(), "bool");
    EXPECT_EQ(mismatch.debugDescription(), "Expected to decode bool but found integer instead.");
    EXPECT_EQ(mismatch.codingPath(), (bedrock::CodingPath{bedrock::CodingKey::index(1)}));
    EXPECT_EQ(mismatch.localizedDescription(), "The data could not be read because it is not in the correct format.");
}

// Integers are range-checked against the target: -128 fits int8 and 128 does not. Unsigned 64-bit
// reads reach only 2^63 - 1; the next number up gives typeMismatch, the same kind as a real. A
// float is refused at 1e39 because its largest finite value is about 3.4e38.
TEST(Decoding, NumbersConvertOnlyWithoutLoss) {
    JSONDecoder decoder;
    EXPECT_EQ(decoder.decode<double>("12"), 12.0);
    EXPECT_EQ(decoder.decode<float>("0.5"), 0.5f);
    EXPECT_EQ(decoder.decode<std::int8_t>("-128"), -128);
    EXPECT_EQ(decoder.decode<std::uint64_t>("9223372036854775807"), 9223372036854775807ULL);
    struct Case {
        const char* json;
        std::function<void()> decode;
        Kind kind;
    } cases[] = {
        {"12.5 into int", [&] { decoder.decode<int>("12.5"); }, Kind::typeMismatch},
        {"12.0 into int64", [&] { decoder.decode<std::int64_t>("12.0"); }, Kind::typeMismatch},
        {"1e2 into int", [&] { decoder.decode<int>("1e2"); }, Kind::typeMismatch},
        {"true into int", [&] { decoder.decode<int>("true"); }, Kind::typeMismatch},
        {"128 into int8", [&] { decoder.decode<std::int8_t>("128"); }, Kind::dataCorrupted},
        {"-1 into unsigned", [&] { decoder.decode<unsigned>("-1"); }, Kind::dataCorrupted},
        {"2^63 into uint64", [&] { decoder.decode<std::uint64_t>("9223372036854775808"); }, Kind::typeMismatch},
        {"1e39 into float", [&] { decoder.decode<float>("1e39"); }, Kind::dataCorrupted},
        {"text into double", [&] { decoder.decode<double>("\"1\""); }, Kind::typeMismatch},
        {"null into double", [&] { decoder.decode<double>("null"); }, Kind::valueNotFound},
        {"0 into bool", [&] { decoder.decode<bool>("0"); }, Kind::typeMismatch},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(kindText(failure(c.decode).kind()), kindText(c.kind));
    }
}

TEST(Decoding, MalformedPropertyListsAreDataCorruptedNeverACrash) {
    PropertyListEncoder encoder;
    // Encoded before outputFormat is set, so it has the encoder's default format, which the
    // trailer step below relies on being binary.
    Data binary = encoder.encode(sampleCatalog());
    encoder.outputFormat = bedrock::plist::Format::xml;
    Data xml = encoder.encode(sampleCatalog());
    std::vector<Data> cases = {
        Data{},
        Data{'b', 'p', 'l', 'i', 's', 't', '0', '0'},
        Data{'<', '?', 'x', 'm', 'l'},
        Data(binary.begin(), binary.begin() + binary.size() / 2),
        Data(binary.begin(), binary.end() - 1),
        Data(xml.begin(), xml.begin() + xml.size() / 2),
    };
    Data scrambled = binary;
    // A binary property list ends in a 32-byte trailer whose last 26 bytes hold the offset and
    // reference sizes, the object count, the top object and the offset table position. Filling
    // them with 0xff makes them impossible while the objects stay intact.
    for (std::size_t i = scrambled.size() - 26; i < scrambled.size(); ++i) scrambled[i] = 0xff;  // trailer offsets
    cases.push_back(scrambled);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        try {
            PropertyListDecoder().decode<Catalog>(cases[i]);
            ADD_FAILURE() << "decoded";
        } catch (const DecodingError& error) {
            EXPECT_EQ(error.kind(), Kind::dataCorrupted) << error.what();
            // The path is empty because the document is refused before a member is read.
            EXPECT_TRUE(error.codingPath().empty());
        }
    }
}

TEST(Decoding, PropertyListsHaveNoBase64OrNumericDates) {
    // Only added is wrong here, an integer where a native date is needed. The edits below repair
    // it and then break blob with text that would be valid Base64 in JSON, so the second failure
    // comes from blob alone.
    Value tree = bedrock::Dictionary{{"name", "a"}, {"added", 0}, {"blob", bedrock::Data{}}, {"method", "exhibd"}};
    EXPECT_EQ(failure([&] { PropertyListDecoder().decodeTree<Item>(tree); }).kind(), Kind::typeMismatch);
    tree.asDictionary()->set("added", Date{0});
    tree.asDictionary()->set("blob", "AAAA");
    EXPECT_EQ(failure([&] { PropertyListDecoder().decodeTree<Item>(tree); }).kind(), Kind::typeMismatch);
}

// A separate type, so that EXPECT_THROW can tell the original exception from one turned into a
// DecodingError.
struct PlatformFailure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct Failing {
    static Failing decode(Decoder&) { throw PlatformFailure("no library folder"); }
};

TEST(Decoding, OtherErrorsFromDecodeFunctionsPassThroughUnchanged) {
    // The array needs one element; an empty one would not call Failing::decode.
    EXPECT_THROW(JSONDecoder().decode<std::vector<Failing>>("[{}]"), PlatformFailure);
}

TEST(Decoding, ContainersReadInOrderAndStopAtTheEnd) {
    struct Pair {
        std::optional<int> first;
        std::string second;
        bool more = false;
        static Pair decode(Decoder& decoder) {
            auto c = decoder.unkeyedContainer();
            Pair pair;
            // The null counts as an element: it gives an empty optional and moves on, so the next
            // read finds "x".
            pair.first = c.decodeIfPresent<int>();
            pair.second = c.decode<std::string>();
            pair.more = !c.isAtEnd();
            // This read is past the end on purpose. Two elements were taken, so the error must
            // name position 2.
            c.decode<int>();
            return pair;
        }
    };
    DecodingError error = failure([] { JSONDecoder().decode<Pair>(R"([null, "x"])"); });
    EXPECT_EQ(error.kind(), Kind::valueNotFound);
    EXPECT_EQ(error.debugDescription(), "Unkeyed container is at end.");
    EXPECT_EQ(bedrock::describe(error.codingPath()), "[2]");

    struct Nested {
        int inner = 0;
        std::vector<std::string> keys;
        static Nested decode(Decoder& decoder) {
            auto c = decoder.container();
            auto outer = c.nestedContainer("outer");
            auto list = c.nestedUnkeyedContainer("list");
            auto deep = list.nestedContainer();
            // The operands of + may be evaluated in either order, so a test document should break
            // only one of them if the reported path is to be certain. In the good document 41 + 1
            // gives 42, and allKeys also lists "w", which is not read.
            return Nested{deep.decode<int>("inner") + outer.decode<int>("v"), outer.allKeys()};
        }
    };
    Nested nested = JSONDecoder().decode<Nested>(R"({"outer":{"v":1,"w":2},"list":[{"inner":41}]})");
    EXPECT_EQ(nested.inner, 42);
    EXPECT_EQ(nested.keys, (std::vector<std::string>{"v", "w"}));
    DecodingError deep = failure([] { JSONDecoder().decode<Nested>(R"({"outer":{"v":1},"list":[{"inner":"x"}]})"); });
    // The path is built through both nested containers, including the index of the element inside
    // the list.
    EXPECT_EQ(bedrock::describe(deep.codingPath()), "list[0].inner");
}

}  // namespace
