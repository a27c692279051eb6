// Transformable values as stored bytes: files written by earlier builds read
// back the same, and what is written now is what those builds wrote.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "../src/Database.hpp"
#include "BedrockValue/TextFormats.hpp"
#include "StowageTestModel.hpp"
#include "TestSupport.hpp"

namespace stowage {
namespace {

using bedrock::Array;
using bedrock::Data;
using bedrock::Date;
using bedrock::Dictionary;
using bedrock::Value;

// The shapes a transformable holds: the checks' latency series and
// locations, and the edges of the binary format (integer and length widths,
// shared values, UTF-16 text, wide containers).
std::vector<std::pair<std::string, Value>> shapes() {
    Array wide;
    for (int i = 0; i < 300; ++i) wide.emplace_back(i * 7);
    Data bytes300(300);
    for (std::size_t i = 0; i < bytes300.size(); ++i) bytes300[i] = static_cast<std::uint8_t>(i * 31);
    return {
        {"latencies", Array{12.0, 13.5, 14.25, 15.1, 16.0, 17.3, 18.0, 19.9, 20.0, 21.7}},
        {"location", Dictionary{{"latitude", 52.52}, {"longitude", 13.405}}},
        {"integers",
         Array{0, 1, -1, 255, 256, 65535, 65536, Value(2147483647LL), Value(2147483648LL), Value(4294967296LL),
               Value(std::numeric_limits<long long>::max()), Value(std::numeric_limits<long long>::min())}},
        {"shared", Array{"a", "a", 1, 1, 1.0, 1.0, true, true, false, Dictionary{{"a", "a"}, {"b", 1}},
                         Dictionary{{"a", "b"}}, Date{5}, Date{5}}},
        {"texts",
         Array{"", "short", "fifteen chars!!", std::string(300, 'x'), "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80",
               "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9"
               "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9"
               "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9"}},
        {"data and dates", Array{Data{}, Data{0, 1, 2}, bytes300, Date{700000000.5}, Date{-86400.25}}},
        {"reals", Array{0.0, -0.0, 0.1, 1e40, -2.5, 16777217.0, 1e-300, INFINITY, -INFINITY}},
        {"nested", Dictionary{{"list", Array{Array{}, Dictionary{}, Array{Array{1}}}},
                              {"flag", false},
                              {"inner", Dictionary{{"list", Array{"list"}}}}}},
        {"wide", wide},
        {"integer alone", 42},
        {"text alone", "just text"},
    };
}

std::filesystem::path fixture() {
    return vitrine::testing::testSourceDir() / "fixtures" / "stored-values.sqlite";
}

// Stores every shape as a record in a new store file: one save each, as
// checks save, or all in one.
void writeShapes(const std::filesystem::path& file, bool oneSaveEach) {
    PersistentContainer container("TestModel", test::makeModel());
    container.setStoreFile(file);
    ASSERT_FALSE(container.loadPersistentStores());
    auto view = container.viewContext();
    for (const auto& [name, value] : shapes()) {
        auto record = view->insertNewObject("Record");
        record->setValue("name", name);
        record->setValue("samples", value);
        if (oneSaveEach) view->save();
    }
    if (!oneSaveEach) view->save();
}

// Writes the fixture with the build it runs in:
//   STOWAGE_FIXTURE_OUT=<file> stowage_tests --gtest_also_run_disabled_tests
//     --gtest_filter=StoredValues.DISABLED_WriteFixture
TEST(StoredValues, DISABLED_WriteFixture) {
    const char* out = std::getenv("STOWAGE_FIXTURE_OUT");
    if (!out) GTEST_SKIP();
    writeShapes(out, false);
}

// Every record's samples by name, read through a container.
std::map<std::string, Value> readSamples(const std::filesystem::path& file) {
    PersistentContainer container("TestModel", test::makeModel());
    container.setStoreFile(file);
    EXPECT_FALSE(container.loadPersistentStores());
    EXPECT_FALSE(container.movedAsideFile());
    std::map<std::string, Value> samples;
    for (const auto& record : container.viewContext()->fetch(FetchRequest("Record")))
        samples[*record->value("name").asText()] = record->value("samples");
    return samples;
}

// The stored bytes of every record's samples by name.
std::map<std::string, bedrock::Data> storedBytes(const std::filesystem::path& file) {
    detail::Database db(file);
    detail::Statement rows(db.handle(), "SELECT name, samples FROM Record");
    std::map<std::string, bedrock::Data> bytes;
    while (rows.step()) bytes[*rows.column(0).asText()] = *rows.column(1).asData();
    return bytes;
}

TEST(StoredValues, AFileWrittenByTheEarlierWriterReadsTheSameAndIsWrittenAlike) {
    vitrine::testing::TemporaryDirectory folder;
    const auto file = folder / "stored-values.sqlite";
    std::filesystem::copy_file(fixture(), file);
    const auto samples = readSamples(file);
    const auto bytes = storedBytes(file);
    ASSERT_EQ(samples.size(), shapes().size());
    for (const auto& [name, value] : shapes()) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(samples.contains(name));
        EXPECT_EQ(samples.at(name), value);
        // Written now, the value is the very bytes the earlier writer stored.
        EXPECT_EQ(bedrock::plist::serialize(value, bedrock::plist::Format::binary), bytes.at(name));
    }
}

TEST(StoredValues, EveryShapeRoundTripsThroughAStore) {
    vitrine::testing::TemporaryDirectory folder;
    const auto file = folder / "TestModel.sqlite";
    writeShapes(file, true);
    const auto samples = readSamples(file);
    const auto bytes = storedBytes(file);
    for (const auto& [name, value] : shapes()) {
        SCOPED_TRACE(name);
        EXPECT_EQ(samples.at(name), value);
        // What libplist's reader (under the store's reader) makes of the stored bytes.
        EXPECT_EQ(bedrock::plist::parse(bytes.at(name)), value);
    }
}

}  // namespace
}  // namespace stowage
