/*
 * Checks the property list reader and writer in XML and binary form: what survives a round trip,
 * what the writer refuses, and how the reader handles damaged or costly input. Ordinary values go
 * through serialize and parse, while damaged binary documents are put together by hand or with the
 * builders in vitrine::testing::bplist. A binary list is a header, objects that refer to each
 * other by index, a table of object offsets and a trailer, and the graph tests break one of these
 * at a time. Documents that could expand enormously go through expectRefusedCheaply, which also
 * limits time and memory. Two tests repeat the refusal through PropertyListDecoder, which must
 * report it as corrupted data.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <functional>
#include <limits>
#include <string>

#include "BedrockValue/PropertyListDecoder.hpp"
#include "BedrockValue/TextFormats.hpp"
#include "BinaryPropertyLists.hpp"

namespace {

using bedrock::Array;
using bedrock::Data;
using bedrock::Date;
using bedrock::Dictionary;
using bedrock::FormatError;
using bedrock::Value;
namespace plist = bedrock::plist;

const plist::Format kFormats[] = {plist::Format::xml, plist::Format::binary};

const char* formatName(plist::Format format) {
    return format == plist::Format::xml ? "xml" : "binary";
}

// The format is given only to the writer. The reader has to recognise it from the bytes, so each
// round trip tests that as well.
Value roundTrip(const Value& value, plist::Format format) {
    return plist::parse(plist::serialize(value, format));
}

// Pairs a value with a label for the trace, since many of the values would be hard to tell apart
// in a failure message.
struct RoundTripCase {
    const char* name;
    Value value;
};

TEST(PropertyList, EveryKindRoundTripsInBothFormats) {
    // The dates here are whole seconds because XML drops the fraction, so a fractional date would
    // come back unequal in that format. Date counts seconds from the start of 2001, which makes
    // -86400 the last day of 2000.
    const RoundTripCase cases[] = {
        {"true", true},
        {"false", false},
        {"zero", 0},
        {"negative", -5},
        {"int64 max", Value(std::numeric_limits<long long>::max())},
        {"int64 min", Value(std::numeric_limits<long long>::min())},
        {"real", 0.1},
        {"tiny real", 1e-300},
        {"huge real", 1.7976931348623157e308},
        {"negative real", -2.5},
        {"empty text", ""},
        {"text with markup", "a <b> & \"c\" 'd'"},
        {"unicode text", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"},
        {"empty data", Data{}},
        {"data", Data{0, 1, 2, 0xfe, 0xff}},
        {"whole-second date", Date{600000000}},
        {"empty array", Array{}},
        {"empty dictionary", Dictionary{}},
        {"nested", Dictionary{{"list", Array{1, "two", Array{3.5}, Dictionary{{"k", false}}}},
                              {"data", Data{9}},
                              {"when", Date{-86400}}}},
    };
    for (const auto& c : cases)
        for (auto format : kFormats) {
            SCOPED_TRACE(std::string(c.name) + " " + formatName(format));
            EXPECT_EQ(roundTrip(c.value, format), c.value) << bedrock::describe(c.value);
        }
}

TEST(PropertyList, DictionariesKeepKeyOrder) {
    Dictionary d;
    // The keys are inserted in an order that is not sorted, so a writer or reader that sorted them
    // would be noticed.
    for (const char* key : {"zeta", "alpha", "mid", "Beta", "0"}) d.set(key, key);
    for (auto format : kFormats) {
        SCOPED_TRACE(formatName(format));
        const Value back = roundTrip(d, format);
        ASSERT_TRUE(back.isDictionary());
        EXPECT_EQ(back.asDictionary()->keys(), d.keys());
    }
}

// The second "a" replaces the value, even with one of another kind, but does not move the key: the
// order stays a, b although the last value arrives after b.
TEST(PropertyList, RepeatedKeyKeepsFirstPositionAndLastValue) {
    const std::string xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict>"
        "<key>a</key><integer>1</integer><key>b</key><integer>2</integer>"
        "<key>a</key><string>again</string></dict></plist>";
    const Value v = plist::parse(xml);
    ASSERT_TRUE(v.isDictionary());
    EXPECT_EQ(v.asDictionary()->keys(), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(*v.get("a"), Value("again"));
}

TEST(PropertyList, BinaryDatesKeepFullPrecision) {
    // The comparison is exact, with no tolerance, so the seconds must be stored as a full double.
    // The last two values exceed 4294967296, the range of a 32-bit count.
    const double seconds[] = {0.25, -0.5, -1.5, 1e9 + 0.123456789, -1e9 - 0.75,
                              // beyond a 32-bit second count: year 4001 and year 1
                              63113904000.0, -63113904000.0};
    for (double s : seconds) {
        SCOPED_TRACE(s);
        EXPECT_EQ(roundTrip(Date{s}, plist::Format::binary), Value(Date{s}));
    }
}

TEST(PropertyList, XmlDatesKeepWholeSeconds) {
    // The fraction is cut off, not rounded: 1000000000.75 comes back as 1000000000, where rounding
    // would give 1000000001.
    const Value back = roundTrip(Date{1e9 + 0.75}, plist::Format::xml);
    ASSERT_TRUE(back.isDate());
    EXPECT_EQ(back.asDate()->timeIntervalSinceReferenceDate, 1e9);
}

TEST(PropertyList, ReadsHandWrittenXml) {
    const std::string xml = R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0">
<dict>
	<key>BundleIdentifier</key>
	<string>com.example.app</string>
	<key>Count</key>
	<integer>-42</integer>
	<key>Ratio</key>
	<real>0.5</real>
	<key>On</key>
	<true/>
	<key>Off</key>
	<false/>
	<key>Blob</key>
	<data>AAEC/w==</data>
	<key>GoLive</key>
	<date>2001-01-02T00:00:00Z</date>
	<key>Empty</key>
	<array/>
</dict>
</plist>)";
    // The Base64 text AAEC/w== stands for the four bytes 00 01 02 ff. Midnight on 2 January 2001
    // is one day after the reference date, hence 86400 seconds. The line breaks and tabs between
    // elements must add nothing to the result.
    const Value expected = Dictionary{{"BundleIdentifier", "com.example.app"},
                                      {"Count", -42},
                                      {"Ratio", 0.5},
                                      {"On", true},
                                      {"Off", false},
                                      {"Blob", Data{0, 1, 2, 0xff}},
                                      {"GoLive", Date{86400}},
                                      {"Empty", Array{}}};
    EXPECT_EQ(plist::parse(xml), expected);
}

TEST(PropertyList, NonFiniteRealsRoundTrip) {
    for (auto format : kFormats) {
        const Value back = roundTrip(Array{INFINITY, -INFINITY, NAN}, format);
        ASSERT_TRUE(back.isArray());
        ASSERT_EQ(back.asArray()->size(), 3u);
        EXPECT_EQ(*(*back.asArray())[0].asReal(), INFINITY);
        EXPECT_EQ(*(*back.asArray())[1].asReal(), -INFINITY);
        // NaN is unequal even to itself, so it cannot be compared with EXPECT_EQ as the two
        // infinities are.
        EXPECT_TRUE(std::isnan(*(*back.asArray())[2].asReal()));
    }
}

TEST(PropertyList, UnwritableValuesThrow) {
    // Each value must be refused in both formats, even where one of them might have had room for
    // it. Strings holding a NUL are built with an explicit length, since a plain literal would end
    // at that byte.
    const RoundTripCase cases[] = {
        {"null", Value()},
        {"nested null", Dictionary{{"a", Array{1, Value()}}}},
        {"text with NUL", std::string("a\0b", 3)},
        {"invalid UTF-8", "\xff\xfe"},
        {"truncated UTF-8", "caf\xc3"},
        {"encoded surrogate", "\xed\xa0\x80"},
        {"key with NUL", Dictionary{{std::string("k\0", 2), 1}}},
        {"infinite date", Date{INFINITY}},
    };
    for (const auto& c : cases)
        for (auto format : kFormats) {
            SCOPED_TRACE(std::string(c.name) + " " + formatName(format));
            EXPECT_THROW(plist::serialize(c.value, format), FormatError);
        }
}

TEST(PropertyList, MalformedDocumentsThrow) {
    const std::string cases[] = {
        "",
        "not a property list",
        "<plist><dict><integer>1</integer></dict></plist>",
        "<plist><integer>12</plist>",
        "<plist><dict><key>a</key><integer>1</integer>",
        "bplist00",
        "bplist00\x00\x00\x00",
        std::string(40, '\0'),
    };
    for (const auto& doc : cases) {
        SCOPED_TRACE(doc);
        EXPECT_THROW(plist::parse(doc), FormatError);
    }
}

// The writer refuses text with a NUL, so such a document cannot be produced directly. Swapping a
// single byte in finished output keeps its length and offsets valid, which leaves the NUL as the
// only reason to refuse it.
TEST(PropertyList, BinaryTextWithNulThrows) {
    // Written with a placeholder byte that is then turned into NUL.
    for (const Value& value :
         {Value(Dictionary{{"a#b", 1}}), Value(Array{"x#y"}), Value(Dictionary{{"\xc3\xa9#", 1}})}) {
        Data bytes = plist::serialize(value, plist::Format::binary);
        bool replaced = false;
        // The bound keeps bytes[i + 1] inside the buffer. Stopping one short misses no text,
        // because a binary list ends with its trailer.
        for (std::size_t i = 0; i + 1 < bytes.size(); ++i) {
            if (bytes[i] == '#') {
                bytes[i] = 0;
                replaced = true;
            } else if (bytes[i] == 0 && bytes[i + 1] == '#') {  // UTF-16
                bytes[i + 1] = 0;
                replaced = true;
            }
        }
        // Without this check, a writer that stored the text differently would leave the document
        // intact, and the failure below would point at the reader instead.
        ASSERT_TRUE(replaced);
        EXPECT_THROW(plist::parse(bytes), FormatError) << bedrock::describe(value);
    }
}

// The bytes c0 80 are a two-byte encoding of NUL, which UTF-8 forbids, and ff cannot appear in
// UTF-8 at all. The first case puts the bad bytes in a key, the second in a value.
TEST(PropertyList, InvalidUtf8TextInXmlThrows) {
    EXPECT_THROW(plist::parse(std::string_view("<plist><dict><key>a\xc0\x80</key><true/></dict></plist>")),
                 FormatError);
    EXPECT_THROW(plist::parse(std::string_view("<plist><string>\xff</string></plist>")), FormatError);
}

TEST(PropertyList, EveryTruncationOfAValidDocumentThrowsOrReadsCleanly) {
    const Value value = Dictionary{
        {"name", "value"}, {"list", Array{1, 2.5, true, Data{1, 2, 3}, Date{12.5}}}, {"inner", Dictionary{{"k", "v"}}}};
    for (auto format : kFormats) {
        const Data full = plist::serialize(value, format);
        for (std::size_t n = 0; n < full.size(); ++n) {
            const Data prefix(full.begin(), full.begin() + n);
            // Both outcomes are accepted, since a cut near the end may leave a readable document.
            // Only another kind of exception, which would escape this handler and fail the test,
            // or a crash counts as wrong.
            try {
                plist::parse(prefix);
            } catch (const FormatError&) {
            }
        }
    }
}

TEST(PropertyList, DeepNestingIsRefused) {
    std::string xml = "<plist>";
    for (int i = 0; i < 2000; ++i) xml += "<array>";
    EXPECT_THROW(plist::parse(xml), FormatError);

    // Builds the value from the inside out, wrapping it in 600 arrays. Moving the previous value
    // into each wrapper avoids copying the whole nest at every step.
    Value deep = 1;
    for (int i = 0; i < 600; ++i) {
        Array wrapper;
        wrapper.push_back(std::move(deep));
        deep = Value(std::move(wrapper));
    }
    EXPECT_THROW(plist::serialize(deep), FormatError);
}

TEST(PropertyList, BinaryWithReferenceCycleThrows) {
    // An array (object 0) whose only member is itself.
    std::string doc("bplist00", 8);
    // The marker a1 is an array with one member, and the 00 after it is the index of that member,
    // the array itself. Following references without tracking depth or ancestors would not end.
    doc += std::string("\xa1\x00", 2);
    doc += '\x08';  // offset table: object 0 at 8
    doc += std::string(6, '\0');
    // The two ones are the width in bytes of a table offset and of an object reference. Three
    // big-endian 64-bit numbers follow: one object, top object 0, and the offset table at 10, just
    // after the 8-byte header and the 2-byte array.
    doc += std::string("\x00\x01\x01", 3);
    doc += std::string("\x00\x00\x00\x00\x00\x00\x00\x01", 8);
    doc += std::string(8, '\0');
    doc += std::string("\x00\x00\x00\x00\x00\x00\x00\x0a", 8);
    EXPECT_THROW(plist::parse(doc), FormatError);
}

TEST(PropertyList, BinaryClaimingHugeObjectCountThrows) {
    std::string doc("bplist00", 8);
    doc += '\x09';  // true
    doc += '\x08';
    doc += std::string(6, '\0');
    doc += std::string("\x00\x01\x01", 3);
    // Claims 2^60 - 1 objects although the table has a single entry. The count must be checked
    // against the document's length before anything is sized by it.
    doc += std::string("\x0f\xff\xff\xff\xff\xff\xff\xff", 8);
    doc += std::string(8, '\0');
    doc += std::string("\x00\x00\x00\x00\x00\x00\x00\x09", 8);
    EXPECT_THROW(plist::parse(doc), FormatError);
}

// Peak resident memory of the process, in KiB: since resetPeakMemory() where
// the system lets a process reset it, else since the process started.
long peakMemoryKiB() {
    // VmHWM is the peak resident size on Linux, and the text after its six-character label is a
    // number followed by a unit, where stol stops. Without this file the loop does not run and
    // getrusage answers, with a peak that cannot be reset.
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("VmHWM:")) return std::stol(line.substr(6));
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Makes the peak the present size, so growth shows however large the process
// was before.
void resetPeakMemory() {
    // On Linux, writing 5 here resets the peak to the current resident size. The temporary stream
    // is closed at the end of the statement, so the reset has happened on return. Elsewhere the
    // file does not open and nothing changes.
    std::ofstream("/proc/self/clear_refs") << "5";
}

// Reading `doc` fails with a FormatError within `limit`, without growing the
// process by 64 MB or more; answers what the error says.
std::string expectRefusedCheaply(const std::string& doc, std::chrono::milliseconds limit = std::chrono::seconds(2)) {
    // The reset has to come before the baseline is read. Otherwise an earlier, higher peak would
    // be the baseline and could hide what this parse uses.
    resetPeakMemory();
    const long memoryBefore = peakMemoryKiB();
    const auto start = std::chrono::steady_clock::now();
    std::string error;
    try {
        plist::parse(doc);
        // Records a failure and carries on, so the time and memory checks still run and the answer
        // is an empty string. A fatal assertion would not compile here, as those need a function
        // that returns nothing.
        ADD_FAILURE() << "read";
    } catch (const FormatError& failure) {
        error = failure.what();
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, limit);
    EXPECT_LT(peakMemoryKiB() - memoryBefore, 64 * 1024);
    return error;
}

TEST(PropertyList, HostileBinaryDocumentsAreRefusedCheaply) {
    namespace bp = vitrine::testing::bplist;
    const std::pair<const char*, std::string> cases[] = {
        {"key object inside the header", bp::keyInsideHeader()},
        {"100,000 nested arrays", bp::nestedArrays(100000)},
        {"objects each referring twice to the next", bp::doublyReferencingChain()},
        // 262,143 values, but 50 MB of text.
        {"seventeen levels of that over one long text", bp::doublyReferencingChain(17)},
    };
    // Fixes the size of two built documents, so that a change in the builders that altered these
    // cases would show up here first.
    EXPECT_EQ(cases[0].second.size(), 57u);
    EXPECT_EQ(cases[2].second.size(), 594u);
    for (const auto& [name, doc] : cases) {
        SCOPED_TRACE(name);
        expectRefusedCheaply(doc);
        // The decoder reports the same as corrupted data.
        const Data bytes(doc.begin(), doc.end());
        try {
            bedrock::PropertyListDecoder::parse(bytes);
            ADD_FAILURE() << "read";
        } catch (const bedrock::DecodingError& error) {
            EXPECT_EQ(error.kind(), bedrock::DecodingError::Kind::dataCorrupted);
        }
    }
    // Modest sharing still reads: 1,024 copies of the text, 391 KB.
    const Value modest = plist::parse(bp::doublyReferencingChain(10));
    ASSERT_TRUE(modest.asArray());
    EXPECT_EQ(modest.asArray()->size(), 2u);
}

// What a document reads as is bounded whatever its length: a catalog-sized
// document whose arrays share their members cannot read as millions of
// values or gigabytes of text.
TEST(PropertyList, SharedObjectsExpandWithinFixedBounds) {
    namespace bp = vitrine::testing::bplist;
    constexpr std::size_t kCatalogBodyCap = 4 * 1024 * 1024;  // the longest catalog a fetch takes
    struct Case {
        const char* name;
        std::uint64_t levels;
        std::size_t textLength;
        std::size_t size;
        std::string limit;
    };
    // The expected messages are built from the parser's own limits, so changing a limit does not
    // require editing them. The shift by 20 turns bytes into MiB.
    const std::string values = "more than " + std::to_string(plist::maximumValueCount) + " values";
    const std::string bytes = "more than " + std::to_string(plist::maximumTextAndDataBytes >> 20) + " MiB";
    // Each level doubles the members, so n levels read as 2^(n+1) - 1 values: 23 levels give
    // 16,777,215. The one-character texts aim at the limit on values. The last case has only 2,047
    // values but 1,024 x 40,000 = 40,960,000 characters, so it meets the limit on bytes instead.
    const Case cases[] = {
        {"2.1 MB read as 16.7 million values", 23, 1, 2'100'000, values},
        {"the catalog body cap read as 33.5 million values", 24, 1, kCatalogBodyCap, values},
        {"1 MB read as 1,024 copies of a 40 KB text", 10, 40'000, 1'000'000, bytes},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string doc = bp::paddedDoublyReferencingChain(c.levels, c.textLength, c.size);
        ASSERT_EQ(doc.size(), c.size);
        const std::string error = expectRefusedCheaply(doc, std::chrono::seconds(1));
        // Being refused is not enough: the message must name the expected limit, or the document
        // may have failed for an unrelated reason.
        EXPECT_NE(error.find(c.limit), std::string::npos) << error;
    }
}

TEST(PropertyList, BinaryGraphChecks) {
    namespace bp = vitrine::testing::bplist;
    using Build = std::function<void(bp::BinaryPlist&)>;
    struct Case {
        const char* name;
        Build build;
        bool reads;
    };
    // Most cases are a one-entry dictionary {key: value} changed in one way.
    auto entry = [](const std::string& key, const std::string& value) {
        // Captures by value because the returned function runs later, when the strings passed to
        // entry are gone. The dictionary is object 0 and refers ahead to its key as object 1 and
        // its value as object 2, so the two must be added in that order.
        return [=](bp::BinaryPlist& doc) {
            doc.addDictionary({1}, {2});
            doc.add(key);
            doc.add(value);
        };
    };
    // Runs the change after the base document is complete, so it can alter existing offsets or
    // append a further object, which then gets index 3.
    auto then = [](Build first, std::function<void(bp::BinaryPlist&)> change) {
        return [=](bp::BinaryPlist& doc) {
            first(doc);
            change(doc);
        };
    };
    // The builder is given pointers to these numbers, so they must outlive the lambdas that set
    // them. Being static also lets those lambdas name them without a capture.
    static std::uint64_t zero = 0, huge = ~std::uint64_t{0}, pastTable = 1000;
    // Takes 8 bytes of header, 3 of dictionary, 4 of key and 6 of value, which puts the offset
    // table at 21. The case that moves an offset onto the table uses this sum.
    const Build plain = entry(bp::ascii("key"), bp::ascii("value"));
    // Every case states whether the document should read. In the 128-bit integers the marker 14
    // announces 2^4 = 16 bytes: all ones is -1 and fits in 64 bits, while a zero upper half with
    // 2^63 below is one more than the largest signed value and is refused.
    const Case cases[] = {
        {"plain", plain, true},
        {"UTF-16 key", entry(bp::utf16({0x00e9, 0x4e2d}), bp::integer(1)), true},
        {"integer key", entry(bp::integer(7), bp::ascii("value")), false},
        {"array key", entry(bp::references(0xA, 0, {}, 1), bp::ascii("value")), false},
        {"data key", entry("\x41z", bp::ascii("value")), false},
        {"true as key", entry("\x09", bp::ascii("value")), false},
        {"key holding NUL", entry(bp::ascii(std::string("a\0b", 3)), bp::ascii("value")), false},
        {"UTF-16 key holding NUL", entry(bp::utf16({0x61, 0}), bp::ascii("value")), false},
        {"key referring past the objects",
         then(plain,
              [](auto& doc) {
                  // Key index 9 does not exist, as the document has four objects with this one.
                  // The new dictionary must also become the top object, or the reader would start
                  // at the intact one and not reach it.
                  doc.add(bp::references(0xD, 1, {9, 2}, 1));
                  doc.top = 3;
              }),
         false},
        {"value offset inside the header", then(plain, [](auto& doc) { doc.offsets()[2] = 3; }), false},
        {"value offset at the offset table", then(plain, [](auto& doc) { doc.offsets()[2] = 8 + 3 + 4 + 6; }), false},
        {"value offset past the end", then(plain, [](auto& doc) { doc.offsets()[2] = 200; }), false},
        {"text running into the offset table", entry(bp::ascii("key"), bp::marker(0x5, 40) + "value"), false},
        {"array count beyond the document",
         then(plain,
              [](auto& doc) {
                  doc.add(bp::marker(0xA, 1u << 30));
                  doc.top = 3;
              }),
         false},
        {"array count of 2^64 - 1",
         then(plain,
              [](auto& doc) {
                  // Adding a position to this count wraps around: 21 + (2^64 - 1) gives 20 in 64
                  // bits, which would seem to lie inside the document. The bound has to be checked
                  // without that sum.
                  doc.add(bp::marker(0xA, ~std::uint64_t{0}));
                  doc.top = 3;
              }),
         false},
        {"object count of zero", then(plain, [](auto& doc) { doc.objectCount = &zero; }), false},
        {"object count of 2^64 - 1", then(plain, [](auto& doc) { doc.objectCount = &huge; }), false},
        {"top object past the objects", then(plain, [](auto& doc) { doc.top = 3; }), false},
        {"offset table past the trailer", then(plain, [](auto& doc) { doc.tableOffset = &pastTable; }), false},
        {"offset table inside the header", then(plain, [](auto& doc) { doc.tableOffset = &zero; }), false},
        {"array holding itself", [](auto& doc) { doc.addArray({0}); }, false},
        {"dictionary holding its parent",
         [](auto& doc) {
             // The cycle runs through two kinds of container: array 0 holds dictionary 1, whose
             // value is array 0 again.
             doc.addArray({1});
             doc.addDictionary({2}, {0});
             doc.add(bp::ascii("k"));
         },
         false},
        {"shared containers within the bound",
         [](auto& doc) {
             // Array i refers twice to object i + 1, and array 9 refers to the leaf added next as
             // object 10. The result has 1,024 copies of the leaf, within the limits.
             for (std::uint64_t i = 0; i < 10; ++i) doc.addArray({i + 1, i + 1});
             doc.add(bp::ascii("leaf"));
         },
         true},
        {"unknown object type", entry(bp::ascii("key"), "\x70"), false},
        {"set, read as an array", entry(bp::ascii("key"), bp::references(0xC, 1, {1}, 1)), true},
        {"128-bit integer within 64 bits",
         entry(bp::ascii("key"), "\x14" + bp::bigEndian(~std::uint64_t{0}, 8) + bp::bigEndian(~std::uint64_t{0}, 8)),
         true},
        {"128-bit integer of 2^63",
         entry(bp::ascii("key"), "\x14" + bp::bigEndian(0, 8) + bp::bigEndian(std::uint64_t{1} << 63, 8)), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bp::BinaryPlist doc;
        c.build(doc);
        // Refused documents also go through the time and memory limits, so a false count or offset
        // must be caught before it leads to a large allocation or a long loop.
        if (c.reads)
            EXPECT_NO_THROW(plist::parse(doc.bytes()));
        else
            expectRefusedCheaply(doc.bytes());
    }
}

// Depth counts from zero here, so 513 nested arrays are accepted, whereas the JSON reader already
// refuses 513.
TEST(PropertyList, BinaryNestingLimitMatchesXml) {
    namespace bp = vitrine::testing::bplist;
    // 513 arrays: the innermost is at depth 512, the deepest read.
    EXPECT_NO_THROW(plist::parse(bp::nestedArrays(513)));
    EXPECT_THROW(plist::parse(bp::nestedArrays(514)), FormatError);
}

TEST(PropertyList, SharedObjectsReadAsCopies) {
    namespace bp = vitrine::testing::bplist;
    bp::BinaryPlist doc;
    // Both keys point to object 3, an array that points twice to object 4, the integer -3. Five
    // stored objects must read as two equal, complete arrays.
    doc.addDictionary({1, 2}, {3, 3});
    doc.add(bp::ascii("a"));
    doc.add(bp::ascii("b"));
    doc.addArray({4, 4});
    doc.add(bp::integer(-3));
    const Value inner = Array{-3, -3};
    EXPECT_EQ(plist::parse(doc.bytes()), Value(Dictionary{{"a", inner}, {"b", inner}}));
}

TEST(PropertyList, XmlIntegersOutside64BitsAreRefused) {
    // Besides plain decimals, the reader takes hexadecimal, surrounding spaces and a minus before
    // zero. Leading zeros make the number octal, so the last text is 1 x 8 + 7 = 15 and not 17.
    const std::pair<const char*, long long> reads[] = {
        {"9223372036854775807", std::numeric_limits<long long>::max()},
        {"-9223372036854775808", std::numeric_limits<long long>::min()},
        {"0x7fffffffffffffff", std::numeric_limits<long long>::max()},
        {" 42 ", 42},
        {"-0", 0},
        {"00000000000000000000000000017", 15},
    };
    for (const auto& [text, value] : reads) {
        SCOPED_TRACE(text);
        EXPECT_EQ(plist::parse("<plist><integer>" + std::string(text) + "</integer></plist>"), Value(value));
    }
    // 18446744073709551615 and 0x8000000000000000 fit an unsigned 64-bit number and would turn
    // negative if simply converted to a signed one. In the last text the comment splits the
    // digits: the 1 alone would be in range, so the parts must be judged together.
    const char* refused[] = {
        "99999999999999999999999",
        "9223372036854775808",
        "-9223372036854775809",
        "-99999999999999999999999",
        "18446744073709551615",
        "0x8000000000000000",
        "--5",
        "1<!-- split -->99999999999999999999",
    };
    for (const char* text : refused) {
        SCOPED_TRACE(text);
        const std::string doc = "<plist><array><integer>" + std::string(text) + "</integer></array></plist>";
        EXPECT_THROW(plist::parse(doc), FormatError);
        try {
            bedrock::PropertyListDecoder::parse(Data(doc.begin(), doc.end()));
            ADD_FAILURE() << "read";
        } catch (const bedrock::DecodingError& error) {
            EXPECT_EQ(error.kind(), bedrock::DecodingError::Kind::dataCorrupted);
        }
    }
    // Integer-like text elsewhere is not an integer.
    EXPECT_EQ(plist::parse(
                  std::string("<plist><string><![CDATA[<integer>99999999999999999999</integer>]]></string></plist>")),
              Value("<integer>99999999999999999999</integer>"));
}

}  // namespace
