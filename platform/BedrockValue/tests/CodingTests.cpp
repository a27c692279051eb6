/*
 * Checks that values survive encoding and decoding, and that the written text is exactly as
 * expected. The tests push the shared records and a few local types through the JSON and property
 * list coders, then compare either whole values or literal output. Date handling gets the closest
 * look: built-in strategies, custom closures and the ISO 8601 formatter beneath them. Other tests
 * cover what a type can bring to its own decoding, such as a preferred decoder, the user info map
 * and the coding path. Literal JSON in the expectations depends on the order in which encode
 * functions write their keys.
 */
#include <gtest/gtest.h>

#include <any>
#include <cmath>
#include <string>

#include "BedrockValue/Coding.hpp"
#include "CodingTestTypes.hpp"
#include "TestSupport.hpp"

namespace {

using namespace codingtest;
using bedrock::DateDecodingStrategy;
using bedrock::DateEncodingStrategy;
using bedrock::DecodingError;
using bedrock::Dictionary;
using bedrock::ISO8601DateFormatter;
using bedrock::JSONDecoder;
using bedrock::JSONEncoder;
using bedrock::PropertyListDecoder;
using bedrock::PropertyListEncoder;
using bedrock::Value;
namespace plist = bedrock::plist;

std::string text(const Data& data) {
    return std::string(data.begin(), data.end());
}
Data bytes(std::string_view text) {
    return Data(text.begin(), text.end());
}

TEST(Coding, CatalogRoundTripsThroughJSONAndBothPropertyListFormats) {
    const Catalog catalog = sampleCatalog();
    EXPECT_TRUE(JSONDecoder().decode<Catalog>(JSONEncoder().encode(catalog)) == catalog);
    for (auto format : {plist::Format::xml, plist::Format::binary}) {
        PropertyListEncoder encoder;
        encoder.outputFormat = format;
        // Equality here is exact, dates included, so it holds for XML only while sampleCatalog
        // keeps to whole seconds.
        EXPECT_TRUE(PropertyListDecoder().decode<Catalog>(encoder.encode(catalog)) == catalog)
            << (format == plist::Format::xml ? "xml" : "binary");
    }
}

TEST(Coding, JSONAndPropertyListGiveTheSameValueForTheSameContent) {
    // The two documents differ on purpose: city is null here and absent from the XML, and extra is
    // a key that Store does not read. Neither difference may show in the decoded stores.
    const char* json = R"({"keldaId": 12, "storeName": "Kiosk", "city": null, "latitude": 51, "extra": [1]})";
    const char* xml = R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
  <key>keldaId</key><integer>12</integer>
  <key>storeName</key><string>Kiosk</string>
  <key>latitude</key><integer>51</integer>
  <key>extra</key><array><integer>1</integer></array>
</dict></plist>)";
    Store fromJSON = Store::fromData(bytes(json));
    Store fromPlist = PropertyListDecoder().decode<Store>(bytes(xml));
    EXPECT_EQ(fromJSON, fromPlist);
    EXPECT_EQ(fromJSON.keldaId, 12);
    EXPECT_FALSE(fromJSON.city);
    EXPECT_EQ(fromJSON.latitude, 51.0) << "an integer reads as a real";
}

TEST(Coding, PropertyListDatesAndDataAreNative) {
    Item item{"clip", 1, Date{123456789.125}, Data{0xde, 0xad, 0xbe, 0xef}, SelectionMethod::exhibd, std::nullopt};
    for (auto format : {plist::Format::xml, plist::Format::binary}) {
        PropertyListEncoder encoder;
        encoder.outputFormat = format;
        // Parsing stops at the untyped tree, so the node kinds can be seen before Item turns them
        // into members. A date stored as a number or data stored as Base64 text would fail here
        // even if it decoded well.
        Value tree = PropertyListDecoder::parse(encoder.encode(item));
        EXPECT_TRUE(tree.get("added")->isDate());
        EXPECT_TRUE(tree.get("blob")->isData());
        Item back = PropertyListDecoder().decode<Item>(encoder.encode(item));
        EXPECT_EQ(back.blob, item.blob);
        // XML property lists keep whole seconds; binary ones the full double.
        EXPECT_NEAR(back.added.timeIntervalSinceReferenceDate, item.added.timeIntervalSinceReferenceDate,
                    format == plist::Format::xml ? 1.0 : 0.0);
    }
}

TEST(Coding, JSONDataIsBase64Text) {
    Item item{"clip", std::nullopt, Date{0}, Data{'h', 'i', '!', 0}, SelectionMethod::manualEntry, Level{0}};
    std::string json = JSONEncoder().encodeToString(item);
    // The bytes 68 69 21 become "aGkh" and the final zero byte becomes "AA==". The empty count
    // leaves no key, the reference date is written as the real 0.0, and Level{0} becomes a bare
    // integer.
    EXPECT_EQ(json, R"({"name":"clip","added":0.0,"blob":"aGkhAA==","method":"manualEntry","level":0})");
    EXPECT_EQ(JSONDecoder().decode<Item>(json), item);
}

TEST(Coding, OptionalFieldsTreatMissingAndNullAlikeAndAreLeftOutWhenAbsent) {
    for (const char* json : {R"({"keldaId":1,"storeName":"A"})", R"({"keldaId":1,"storeName":"A","city":null,
                                "hqKeldaId":null,"latitude":null,"unknown":[1,2]})"}) {
        Store store = Store::fromData(bytes(json));
        EXPECT_FALSE(store.city);
        EXPECT_FALSE(store.hqKeldaId);
        // Both inputs give the same output: the nulls are not written back, and the unknown key is
        // lost because Store has no member to hold it.
        EXPECT_EQ(text(store.asData()), R"({"keldaId":1,"storeName":"A"})");
    }
}

TEST(Coding, OptionalDecodedWithDecodeNeedsTheKeyButTakesNull) {
    auto tree = JSONDecoder::parse(R"({"a": null, "b": 2})");
    struct Probe {
        std::optional<int> a, b;
        static Probe decode(Decoder& decoder) {
            auto c = decoder.container();
            // Asking decode for an optional differs from decodeIfPresent: null gives an empty
            // optional, but a missing key is still an error. That is why the document without "a"
            // throws below although the member is optional.
            return Probe{c.decode<std::optional<int>>("a"), c.decode<std::optional<int>>("b")};
        }
    };
    Probe probe = JSONDecoder().decodeTree<Probe>(tree);
    EXPECT_FALSE(probe.a);
    EXPECT_EQ(probe.b, 2);
    EXPECT_THROW(JSONDecoder().decode<Probe>(R"({"b": 2})"), DecodingError);
}

TEST(Coding, JSONProtocolsReadFilesAndWriteIndentedText) {
    Store store;
    store.keldaId = 5;
    store.storeName = "A/B";
    // Indented output uses two spaces and puts a space on both sides of the colon. Slashes are
    // escaped in both layouts unless the encoder is told otherwise.
    EXPECT_EQ(store.jsonString(true), "{\n  \"keldaId\" : 5,\n  \"storeName\" : \"A\\/B\"\n}");
    EXPECT_EQ(store.jsonString(false), R"({"keldaId":5,"storeName":"A\/B"})");
    static_assert(bedrock::JSONDecodableType<Store> && bedrock::JSONEncodableType<Store>);
    static_assert(bedrock::DataRepresentable<Store> && bedrock::DataInitializable<Store>);

    vitrine::testing::TemporaryDirectory folder;
    auto path = folder / "store.json";
    vitrine::testing::writeFile(path, text(bedrock::asData(store)));
    EXPECT_EQ(Store::fromFile(path), store);
    std::filesystem::remove(path);
    // A file that cannot be opened is reported as a system_error, so callers can tell it from bad
    // content, which gives a DecodingError.
    EXPECT_THROW(Store::fromFile(path), std::system_error);
}

// A type that picks its own decoder and encoder, as an application does.
struct Event : bedrock::JSONDecodable<Event>, bedrock::JSONEncodable<Event> {
    Date at;
    static const JSONDecoder& decoder() {
        // The lambda sets the strategy before the object becomes const. The static local is built
        // once, on the first call, and later calls share it by reference.
        static const JSONDecoder shared = [] {
            JSONDecoder decoder;
            decoder.dateDecodingStrategy = DateDecodingStrategy::iso8601();
            return decoder;
        }();
        return shared;
    }
    static const JSONEncoder& encoder() {
        static const JSONEncoder shared = [] {
            JSONEncoder encoder;
            encoder.dateEncodingStrategy = DateEncodingStrategy::iso8601();
            return encoder;
        }();
        return shared;
    }
    // The parameter hides the static function of the same name, so decoder.container() here works
    // on the document being read, not on the shared JSONDecoder.
    static Event decode(Decoder& decoder) { return Event{.at = decoder.container().decode<Date>("at")}; }
    void encode(Encoder& encoder) const { encoder.container().encode("at", at); }
};

TEST(Coding, ATypeLevelDecoderAndEncoderTakePrecedence) {
    Event event = Event::fromData(bytes(R"({"at":"2019-10-02T16:05:09+02:00"})"));
    // 16:05:09 at +02:00 is written as 14:05:09Z: the instant is kept but the offset is not. With
    // the default strategies the text would not be accepted as a date at all.
    EXPECT_EQ(text(event.asData()), R"({"at":"2019-10-02T14:05:09Z"})");
}

// Pairs an encoding strategy with its decoding counterpart and fixes the text between them.
// Deferred dates count from the reference date, so Date{12.5} is simply 12.5, while the 1970 forms
// shift the epoch. The date half a second before 1970 must become 23:59:59.500 of the previous
// day, which needs rounding down, not toward zero.
TEST(Coding, DateStrategiesRoundTrip) {
    struct Case {
        const char* name;
        DateEncodingStrategy encode;
        DateDecodingStrategy decode;
        Date date;
        std::string json;
    } cases[] = {
        {"deferred", DateEncodingStrategy::deferredToDate(), DateDecodingStrategy::deferredToDate(), Date{12.5},
         "12.5"},
        {"seconds", DateEncodingStrategy::secondsSince1970(), DateDecodingStrategy::secondsSince1970(),
         Date::fromUnix(1570025109), "1570025109.0"},
        {"milliseconds", DateEncodingStrategy::millisecondsSince1970(), DateDecodingStrategy::millisecondsSince1970(),
         Date::fromUnix(1570025109.25), "1570025109250.0"},
        {"iso", DateEncodingStrategy::iso8601(), DateDecodingStrategy::iso8601(), Date::fromUnix(1570025109),
         "\"2019-10-02T14:05:09Z\""},
        {"iso fractional", DateEncodingStrategy::iso8601WithFractionalSeconds(),
         DateDecodingStrategy::iso8601WithFractionalSeconds(), Date::fromUnix(1570025109.125),
         "\"2019-10-02T14:05:09.125Z\""},
        {"iso before 1970", DateEncodingStrategy::iso8601WithFractionalSeconds(),
         DateDecodingStrategy::iso8601WithFractionalSeconds(), Date::fromUnix(-0.5), "\"1969-12-31T23:59:59.500Z\""},
        {"formatted", DateEncodingStrategy::formatted([](Date d) {
             // The cast to long drops a fraction, so this format round-trips whole seconds only;
             // Date{86400} gives "t86400".
             return "t" + std::to_string(long(d.timeIntervalSinceReferenceDate));
         }),
         DateDecodingStrategy::formatted([](const std::string& s) -> std::optional<Date> {
             // The length check keeps a lone "t" from reaching stol, which throws on empty text
             // instead of giving nullopt.
             if (s.size() < 2 || s[0] != 't') return std::nullopt;
             return Date{double(std::stol(s.substr(1)))};
         }),
         Date{86400}, "\"t86400\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        JSONEncoder encoder;
        encoder.dateEncodingStrategy = c.encode;
        JSONDecoder decoder;
        decoder.dateDecodingStrategy = c.decode;
        std::string json = encoder.encodeToString(c.date);
        EXPECT_EQ(json, c.json);
        // The decoder reads the text just produced, not the expected literal, so a wrong text and
        // a failed round trip are reported separately.
        EXPECT_DOUBLE_EQ(decoder.decode<Date>(json).timeIntervalSinceReferenceDate,
                         c.date.timeIntervalSinceReferenceDate);
    }
}

// The plain formatter refuses fractions and the fractional one requires them, so no row is read by
// both. Every accepted row names one instant: 09:35:09 at -04:30 is 14:05:09Z. Refused rows
// include a missing zone, an offset without a colon, lower-case letters, hour 24, second 60 and a
// trailing space.
TEST(Coding, ISO8601TextsAreStrictInternetDateTimes) {
    const ISO8601DateFormatter plain;
    const ISO8601DateFormatter fractional(true);
    const Date expected = Date::fromUnix(1570025109);
    struct Case {
        const char* text;
        bool plainReads, fractionalReads;
    } cases[] = {
        {"2019-10-02T14:05:09Z", true, false},      {"2019-10-02T16:05:09+02:00", true, false},
        {"2019-10-02T09:35:09-04:30", true, false}, {"2019-10-02T14:05:09.000Z", false, true},
        {"2019-10-02T14:05:09.0Z", false, true},    {"2019-10-02 14:05:09", false, false},
        {"2019-10-02T14:05:09", false, false},      {"2019-10-02T14:05:09+0200", false, false},
        {"2019-10-02T14:05:09.Z", false, false},    {"2019-10-02t14:05:09z", false, false},
        {"2019-02-29T00:00:00Z", false, false},     {"2019-10-02T24:00:00Z", false, false},
        {"2019-13-02T14:05:09Z", false, false},     {"2019-10-02T14:05:60Z", false, false},
        {"2019-10-02T14:05:09Z ", false, false},    {"", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto viaPlain = plain.date(c.text);
        auto viaFractional = fractional.date(c.text);
        EXPECT_EQ(viaPlain.has_value(), c.plainReads);
        EXPECT_EQ(viaFractional.has_value(), c.fractionalReads);
        // EXPECT checks do not stop the test, so the optional is tested again before it is
        // dereferenced.
        if (viaPlain) {
            EXPECT_EQ(*viaPlain, expected);
        }
        if (viaFractional) {
            EXPECT_EQ(*viaFractional, expected);
        }
    }
    // 2020 is a leap year, the counterpart of the refused 29 February 2019 above.
    EXPECT_TRUE(plain.date("2020-02-29T00:00:00Z"));
    EXPECT_EQ(fractional.string(Date::fromUnix(1797206400)), "2026-12-14T00:00:00.000Z");
    // With fractions the time is rounded to milliseconds, so .9996 carries into the next second
    // and gives 10.000. The plain form on the next line cuts the fraction and stays at 09.
    EXPECT_EQ(fractional.string(Date::fromUnix(1570025109.9996)), "2019-10-02T14:05:10.000Z");
    EXPECT_EQ(plain.string(Date::fromUnix(1570025109.9996)), "2019-10-02T14:05:09Z");
    // A date that has no calendar form gives empty text; the encoding tests expect the ISO
    // strategy to fail for Date{1e300}.
    EXPECT_EQ(plain.string(Date{std::nan("")}), "");
    EXPECT_EQ(plain.string(Date{1e300}), "");
}

TEST(Coding, CustomDateStrategyReadsThroughASingleValueContainer) {
    JSONDecoder decoder;
    decoder.dateDecodingStrategy = DateDecodingStrategy::custom([](Decoder& d) {
        auto container = d.singleValueContainer();
        // A value that is not text fails in this read with typeMismatch, before the formatter sees
        // it. Text that is not a date reaches the throw below, which takes the path from the
        // container so that the second array element reports "[1]".
        std::string text = container.decode<std::string>();
        if (auto date = ISO8601DateFormatter(true).date(text)) return *date;
        throw DecodingError::dataCorrupted({container.codingPath(), "Invalid date: " + text});
    });
    EXPECT_EQ(decoder.decode<std::vector<Date>>(R"(["2026-12-14T00:00:00.000Z"])")[0], Date::fromUnix(1797206400));
    try {
        decoder.decode<std::vector<Date>>(R"(["2026-12-14T00:00:00.000Z", "yesterday"])");
        FAIL() << "no error";
    } catch (const DecodingError& error) {
        EXPECT_EQ(error.kind(), DecodingError::Kind::dataCorrupted);
        EXPECT_EQ(error.debugDescription(), "Invalid date: yesterday");
        EXPECT_EQ(bedrock::describe(error.codingPath()), "[1]");
    }
    try {
        decoder.decode<Date>("12");
        FAIL() << "no error";
    } catch (const DecodingError& error) {
        EXPECT_EQ(error.kind(), DecodingError::Kind::typeMismatch) << "the text read fails before parsing";
    }

    JSONEncoder encoder;
    encoder.dateEncodingStrategy = DateEncodingStrategy::custom(
        [](Date date, Encoder& e) { e.singleValueContainer().encode(ISO8601DateFormatter(true).string(date)); });
    EXPECT_EQ(encoder.encodeToString(std::vector<Date>{Date::fromUnix(0)}), R"(["1970-01-01T00:00:00.000Z"])");
}

TEST(Coding, UserInfoReachesDecodeFunctionsAndThePathNamesMapKeys) {
    struct Campaign {
        std::string id, base;
        static Campaign decode(Decoder& decoder) {
            // CodingPath is declared further down in the struct, which is allowed because member
            // function bodies see the complete class.
            CodingPath path = decoder.codingPath();
            auto base = decoder.userInfo().find("baseURL");
            // Inside a map the last path component is the map key, which serves as the id. At top
            // level the path is empty, so it is checked before back() is called.
            return Campaign{path.empty() ? "" : path.back().stringValue,
                            base == decoder.userInfo().end() ? "" : std::any_cast<std::string>(base->second)};
        }
        using CodingPath = bedrock::CodingPath;
    };
    PropertyListDecoder decoder;
    // The value must be stored as std::string: any_cast needs the exact type, and a bare literal
    // would be held as const char* and make it throw.
    decoder.userInfo["baseURL"] = std::string("file:///catalog/");
    PropertyListEncoder encoder;
    Value tree = Dictionary{{"Campaigns", Dictionary{{"spring", Dictionary{}}, {"autumn", Dictionary{}}}}};
    auto campaigns = decoder.decodeTree<std::map<std::string, std::map<std::string, Campaign>>>(tree);
    EXPECT_EQ(campaigns["Campaigns"]["spring"].id, "spring");
    EXPECT_EQ(campaigns["Campaigns"]["autumn"].base, "file:///catalog/");
    EXPECT_EQ(PropertyListDecoder().decode<Campaign>(encoder.encode(Dictionary{})).base, "");
}

TEST(Coding, ValuesAndDictionariesPassThrough) {
    Value tree = JSONDecoder::parse(R"({"a": [1, {"b": null}], "c": 2.5})");
    EXPECT_EQ(JSONDecoder().decodeTree<Value>(tree), tree);
    EXPECT_EQ(JSONEncoder().encodeToString(tree), R"({"a":[1,{"b":null}],"c":2.5})");
    Dictionary withDate{{"when", Date{1}}, {"bytes", Data{1}}};
    // Dates and data nested in an untyped tree follow the same rules as typed members: Date{1}
    // becomes 1.0 and the single byte 01 becomes "AQ==".
    EXPECT_EQ(JSONEncoder().encodeToString(withDate), R"({"when":1.0,"bytes":"AQ=="})")
        << "dates and data inside a tree take the JSON forms";
}

}  // namespace
