// Stores of the first version, written by the fixture writer, opened by the
// current code.

#include <gtest/gtest.h>

#include "Chronicle/Logger.hpp"
#include "LinkprobeKit/LinkprobeKit.hpp"
#include "LinkprobeKit/ResultScore.hpp"
#include "LinkprobeKit/ResultsStorageManager.hpp"
#include "ResultsV1Fixture.hpp"
#include "Stowage/ManagedObjectContext.hpp"
#include "Stowage/PersistentContainer.hpp"
#include "TestSupport.hpp"

namespace {

using namespace linkprobekit;
using linkprobetest::V1Result;
using linkprobetest::V1StoreWriter;
using vitrine::testing::TemporaryDirectory;

// Ascending testDate order makes an index into the returned list match the order in which the
// tests write their rows, since they hand out rising dates. An object of another type would come
// through the cast as a null entry, not be skipped.
std::vector<std::shared_ptr<NetworkTestResult>> storedRuns(ResultsStorageManager& store) {
    stowage::FetchRequest request("NetworkTestResult");
    request.sortDescriptors = {{"testDate", true}};
    std::vector<std::shared_ptr<NetworkTestResult>> runs;
    for (auto& object : store.persistentContainer().viewContext()->fetch(request))
        runs.push_back(std::dynamic_pointer_cast<NetworkTestResult>(object));
    return runs;
}

// Counts the rows of an entity without going through a run, so a row that no run refers to is
// counted as well.
std::size_t countOf(ResultsStorageManager& store, const char* entity) {
    return store.persistentContainer().viewContext()->count(stowage::FetchRequest(entity));
}

// Four old rows with different gaps are written, the store is opened over them, and the result is
// checked in three passes: what the runs share, what differs per run, and what the whole store and
// the log hold.
TEST(ResultsMigration, VersionOneResultsBecomeVersionTwoGraphs) {
    TemporaryDirectory dir;
    // The log file has to be set before the store opens, because the messages counted at the end
    // are written while the old rows are being converted.
    chronicle::Logger::setDatabaseFileURL(dir / "logs.sqlite");
    const auto file = dir / "ResultsModel.sqlite";
    {
        // The inner block ends the writer's life before the store manager opens the same file.
        V1StoreWriter writer(file);
        // 1: internal metrics, three hosts, the service flag.
        writer.add(
            {.testDate = 100.0,
             .storeID = "R001",
             .gpsDeterminedCountry = "United Kingdom",
             .gpsDeterminedStoreAddress = "1 High Street",
             .userGivenStoreBrand = "Brand",
             .userGivenStoreAddress = "2 Low Road",
             .userGivenStoreCountry = "France",
             .location = std::pair{51.5, -0.12},
             .collectedInternalMetrics = true,
             .networkFrequency = "5GHz",
             .networkChannel = "+6",
             .networkNoise = -90,
             .networkSignalStrength = -55,
             .networkType = "802.11ac",
             .transferRate = 433,
             .averageSpeed = 42.5,
             .hostsReachable =
                 std::vector<std::pair<std::string, bool>>{{"c.test", true}, {"a.test", false}, {"b.test", true}},
             .olvaneServiceFound = false,
             .sonderbyHubFound = true});
        // 2: no internal metrics, no speed, empty host map, only the old hub flag.
        writer.add({.testDate = 200.0,
                    .collectedInternalMetrics = false,
                    .networkFrequency = "2.4GHz",
                    .hostsReachable = std::vector<std::pair<std::string, bool>>{},
                    .sonderbyHubFound = true});
        // 3: metrics with a channel that is not a number and mistyped numbers; nothing else.
        writer.add({.testDate = 300.0,
                    .collectedInternalMetrics = true,
                    .networkChannel = "11a",
                    .raw = {{"networkNoise", "loud"},
                            {"transferRate", 70000},
                            {"averageSpeed", "fast"},
                            {"hostsReachable", bedrock::Value(bedrock::Data{1, 2, 3})}}});
        // 4: metrics flag absent, an empty channel text.
        writer.add({.testDate = 400.0, .networkChannel = "", .olvaneServiceFound = true});
    }

    // Opening the store is the only step the test takes to bring the old file forward; there is no
    // separate call to migrate. No file may have been moved aside, so the runs below come from the
    // original file.
    ResultsStorageManager store(file);
    EXPECT_FALSE(store.persistentContainer().movedAsideFile());
    auto runs = storedRuns(store);
    // Stops the test on a wrong count, since runs[0] to runs[3] are indexed below without a
    // further check.
    ASSERT_EQ(runs.size(), 4u);
    // These hold however little the old row contained. Each run gets exactly one throughput and
    // one olvane record, even the fourth, which was written without a speed. The size checks are
    // assertions because front() is called on both lists later.
    for (const auto& run : runs) {
        EXPECT_TRUE(run->manualTest());
        EXPECT_TRUE(run->latencyTests().empty());
        EXPECT_FALSE(run->cellularNetwork());
        EXPECT_FALSE(run->collectedDualbandInfo());
        EXPECT_FALSE(run->storeSelectionMethodRaw());
        EXPECT_FALSE(run->userSelectedStoreData());
        ASSERT_EQ(run->throughputTests().size(), 1u);
        ASSERT_EQ(run->olvaneTests().size(), 1u);
        // With no latency records the tier is fixesRequired for every run, including the first
        // with its speed of 42.5, and the description has to contain the sentence about latency.
        EXPECT_EQ(run->tier(), ResultTier::fixesRequired);
        EXPECT_EQ(run->score().scoreDescription().find(
                      LinkprobeKit::localizedString("CouldNotMeasureLatencyDescription")) != std::string::npos,
                  true);
    }

    const auto& first = runs[0];
    EXPECT_EQ(first->testDate(), bedrock::Date{100.0});
    EXPECT_EQ(first->storeID(), "R001");
    EXPECT_EQ(first->gpsDeterminedCountry(), "United Kingdom");
    EXPECT_EQ(first->gpsDeterminedStoreAddress(), "1 High Street");
    EXPECT_EQ(first->userGivenStoreBrand(), "Brand");
    EXPECT_EQ(first->userGivenStoreAddress(), "2 Low Road");
    EXPECT_EQ(first->userGivenStoreCountry(), "France");
    EXPECT_EQ(first->location(), orbis::GeoLocation(51.5, -0.12));
    EXPECT_TRUE(first->collectedInternalMetrics());
    // The first row had its metrics flag set, so its network values move into a child record. The
    // channel changes type on the way: the text "+6" becomes the number 6.
    auto wifi = first->wirelessNetwork();
    ASSERT_TRUE(wifi);
    EXPECT_EQ(wifi->frequency(), "5GHz");
    EXPECT_EQ(wifi->channel(), 6);
    EXPECT_EQ(wifi->noise(), -90);
    EXPECT_EQ(wifi->rssi(), -55);
    EXPECT_EQ(wifi->phyMode(), "802.11ac");
    EXPECT_EQ(wifi->transferRate(), 433);
    // The old row was written with neither of these values, so they stay unset and are not filled
    // with a default.
    EXPECT_FALSE(wifi->ssid());
    EXPECT_FALSE(wifi->band());
    EXPECT_EQ(first->throughputTests().front()->speed(), 42.5);
    EXPECT_FALSE(first->throughputTests().front()->url());
    // The hosts keep the order in which they were written, c, a, b, and are not sorted by name.
    // The connection type was not part of the old name and flag pairs; the migration fills in
    // "TCP".
    auto hosts = first->reachabilityTests();
    ASSERT_EQ(hosts.size(), 3u);
    const std::vector<std::pair<std::string, bool>> expected{{"c.test", true}, {"a.test", false}, {"b.test", true}};
    for (std::size_t i = 0; i < hosts.size(); ++i) {
        EXPECT_EQ(hosts[i]->url(), expected[i].first);
        EXPECT_EQ(hosts[i]->reachable(), expected[i].second);
        EXPECT_EQ(hosts[i]->connectionType(), "TCP");
    }
    EXPECT_FALSE(first->olvaneTests().front()->foundOlvaneService());  // false wins over the hub flag

    // With the metrics flag false, the stored "2.4GHz" is dropped and no wireless record is made.
    // A missing speed turns into 0.0 and an empty host map into no records. The service flag is
    // absent here, so the hub flag decides and gives true.
    const auto& second = runs[1];
    EXPECT_FALSE(second->wirelessNetwork());
    EXPECT_FALSE(second->collectedInternalMetrics());
    EXPECT_EQ(second->throughputTests().front()->speed(), 0.0);
    EXPECT_TRUE(second->reachabilityTests().empty());
    EXPECT_TRUE(second->olvaneTests().front()->foundOlvaneService());
    EXPECT_FALSE(second->location());
    EXPECT_FALSE(second->storeID());

    // Bad values do not stop the migration or cost the run its wireless record. The texts "loud"
    // and "fast" read as 0, as does 70000, which is too large for a signed 16-bit number. Host
    // data that cannot be read gives no hosts, and with neither flag written the service counts as
    // not found.
    const auto& third = runs[2];
    ASSERT_TRUE(third->wirelessNetwork());
    EXPECT_EQ(third->wirelessNetwork()->channel(), 0);  // left unset
    EXPECT_EQ(third->wirelessNetwork()->noise(), 0);
    EXPECT_EQ(third->wirelessNetwork()->transferRate(), 0);
    EXPECT_FALSE(third->wirelessNetwork()->frequency());
    EXPECT_EQ(third->throughputTests().front()->speed(), 0.0);
    EXPECT_TRUE(third->reachabilityTests().empty());
    EXPECT_FALSE(third->olvaneTests().front()->foundOlvaneService());

    // An absent metrics flag acts like false, so the empty channel text does not lead to a
    // wireless record. The service flag is enough by itself, without the hub flag.
    const auto& fourth = runs[3];
    EXPECT_FALSE(fourth->wirelessNetwork());
    EXPECT_TRUE(fourth->olvaneTests().front()->foundOlvaneService());

    // Only the new graphs remain: no leftover version-1 rows.
    EXPECT_EQ(countOf(store, "WirelessNetwork"), 2u);
    // All three come from the first run; the others had an empty, unreadable or absent host map.
    // The two wireless records belong to the first and third runs.
    EXPECT_EQ(countOf(store, "HostReachabilityTestResult"), 3u);
    // The message is logged once per converted row, not once per file, so four rows give four
    // entries.
    auto began = chronicle::Logger::entries([](const chronicle::LogEntry& entry) {
        return entry.text == "Beginning Orbis Store v1 to v2 migration..." && entry.level == chronicle::LogLevel::debug;
    });
    EXPECT_EQ(began.size(), 4u);
    chronicle::Logger::setDatabaseFileURL(std::nullopt);
}

// A channel text counts only if all of it is a whole number with an optional sign that fits the
// 16-bit field; otherwise the channel is 0.
TEST(ResultsMigration, ChannelTexts) {
    struct Case {
        std::string text;
        std::int16_t channel;
    };
    // "11a" is not cut down to 11, the leading space in " 11" is not skipped, and a lone "+" has
    // no digits. "99999" is a proper number but exceeds 32767, so it gives 0 too, without wrapping
    // round or stopping at the limit.
    const std::vector<Case> cases{{"11", 11}, {"+6", 6}, {"-3", -3}, {"11a", 0},
                                  {" 11", 0}, {"", 0},   {"+", 0},   {"99999", 0}};
    TemporaryDirectory dir;
    const auto file = dir / "ResultsModel.sqlite";
    {
        V1StoreWriter writer(file);
        // The index serves as the date, so storedRuns returns the runs in the order of the table.
        // The metrics flag must be set, or no wireless record would exist to hold the channel.
        for (std::size_t i = 0; i < cases.size(); ++i)
            writer.add({.testDate = static_cast<double>(i),
                        .collectedInternalMetrics = true,
                        .networkChannel = cases[i].text});
    }
    ResultsStorageManager store(file);
    auto runs = storedRuns(store);
    ASSERT_EQ(runs.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        ASSERT_TRUE(runs[i]->wirelessNetwork());
        EXPECT_EQ(runs[i]->wirelessNetwork()->channel(), cases[i].channel) << "\"" << cases[i].text << "\"";
    }
}

// The first opening converts the file; the second must find nothing to do. A repeated conversion
// could show up as a second throughput record or as changed bytes, and both are checked.
TEST(ResultsMigration, MigratesOnceAndLeavesVersionTwoFilesUntouched) {
    TemporaryDirectory dir;
    const auto file = dir / "ResultsModel.sqlite";
    {
        V1StoreWriter writer(file);
        writer.add({.testDate = 1.0, .averageSpeed = 12.0});
    }
    { ResultsStorageManager store(file); }
    // Read after the converting store has been destroyed and before the next one opens, so the
    // bytes are those of the finished version 2 file.
    const auto bytes = vitrine::testing::readFile(file);
    {
        ResultsStorageManager store(file);
        auto runs = storedRuns(store);
        ASSERT_EQ(runs.size(), 1u);
        EXPECT_EQ(runs.front()->throughputTests().size(), 1u);
        EXPECT_FALSE(store.persistentContainer().movedAsideFile());
    }
    // The second store is already gone here, so anything it wrote on closing would be noticed too.
    // Comparing inside EXPECT_TRUE keeps a failure from printing both files in full.
    EXPECT_TRUE(vitrine::testing::readFile(file) == bytes) << "the file changed";
}

}  // namespace
