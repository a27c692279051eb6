// The radio tests' results saved into the results store on a real SQLite
// file: a suite over the radio test doubles, saved, the store reopened and
// every value read back; the networks' replacement and the dual-band channel
// without a Wi-Fi network.

#include <gtest/gtest.h>

#include "LinkprobeKit/CellularNetworkInfoTest.hpp"
#include "LinkprobeKit/DualbandTest.hpp"
#include "LinkprobeKit/NetworkTestSuite.hpp"
#include "LinkprobeKit/OlvaneTest.hpp"
#include "LinkprobeKit/ResultsStorageManager.hpp"
#include "LinkprobeKit/WirelessNetworkInfoTest.hpp"
#include "LinkprobeTestSupport.hpp"
#include "RadioTestDoubles.hpp"
#include "Stowage/ManagedObjectContext.hpp"
#include "Stowage/PersistentContainer.hpp"
#include "TestSupport.hpp"

using namespace linkprobekit;
using namespace linkprobetest;

namespace {

// Installs a results store on a file in a temporary folder as the shared one.
struct ScopedFileStore {
    // The order matters: the file path is built from the folder and the store from the path. On
    // destruction the store member goes first and the folder last.
    vitrine::testing::TemporaryDirectory dir;
    std::filesystem::path file = dir / "ResultsModel.sqlite";
    std::shared_ptr<ResultsStorageManager> store = std::make_shared<ResultsStorageManager>(file);
    ScopedFileStore() { ResultsStoring::setShared(store); }
    ~ScopedFileStore() { ResultsStoring::setShared(nullptr); }
};

// Fetches from the context of the given manager, so with a reopened one the objects are read from
// the file anew.
std::vector<std::shared_ptr<NetworkTestResult>> storedRuns(ResultsStorageManager& store) {
    std::vector<std::shared_ptr<NetworkTestResult>> runs;
    for (auto& object : store.persistentContainer().viewContext()->fetch(NetworkTestResult::fetchRequest()))
        runs.push_back(std::dynamic_pointer_cast<NetworkTestResult>(object));
    return runs;
}

// Counts by entity name over the whole store, so it also finds objects that no run refers to any
// more.
std::size_t countOf(ResultsStorageManager& store, const char* entity) {
    return store.persistentContainer().viewContext()->count(stowage::FetchRequest(entity));
}

// Puts scripted cellular facts in the shared slot and empties the slot at the end of the scope, so
// later tests do not see them.
struct ScopedTelephony {
    explicit ScopedTelephony(orbis::CellularFacts facts) {
        orbis::TelephonyBackend::setShared(std::make_shared<FakeTelephony>(std::move(facts)));
    }
    ~ScopedTelephony() { orbis::TelephonyBackend::setShared(nullptr); }
};

}  // namespace

TEST(RadioResultsStore, ASuiteOfRadioTestsIsSavedAndReadBackAfterReopening) {
    ScopedWiFi wifi;
    wifi.device->current = network("Shop", 2, 36);
    // The scan finds "Shop" twice: on channel 36, where the device is connected, and on 11. The
    // other one, 11, is what the dual-band test must report and what is read back below.
    wifi.device->scripts = {{0, std::vector{network("Shop", 1, 11), network("Shop", 2, 36)}, 0}};
    auto diagnostics = std::make_shared<FakeDiagnostics>();
    radiance::R7Client::setSharedClient(diagnostics);
    auto status = std::make_shared<radiance::R7Status>();
    radiance::R7WiFiStatus wifiStatus;
    // The two escaped bytes are one non-ASCII letter in UTF-8, which shows that names pass through
    // the database unchanged.
    wifiStatus.ssid = "Shop \xc3\xa9";
    wifiStatus.rssi = -48;
    wifiStatus.noise = -92;
    wifiStatus.phyMode = 16;
    wifiStatus.channel = radiance::R7Channel{36, radiance::channelFlag5GHz};
    // The fraction is cut, not rounded: 433.9 is read back as 433.
    wifiStatus.txRate = 433.9;
    status->wifi = wifiStatus;
    diagnostics->status = status;
    ScopedTelephony telephony({orbis::radioaccess::LTE, true, "Carrier One", 71});

    // The screens' order: the Wi-Fi info before the dual-band test.
    auto suite = NetworkTestSuite::make(TestSuiteOptions::defaultTestOptions(true));
    suite->addTest(WirelessNetworkInfoTest::make({60.0}));
    suite->addTest(DualbandTest::make({10.0}));
    suite->addTest(CellularNetworkInfoTest::make({60.0}));
    std::optional<TestResults> results;
    suite->startWithCompletion([&](const TestResults& r) { results = r; });
    ASSERT_TRUE(spinUntil([&] { return results.has_value(); }));
    // No scope object looks after this client, so it is taken out by hand once the suite has
    // finished with it.
    radiance::R7Client::setSharedClient(nullptr);
    // Only the three tests added above ran; the default options passed to make did not add tests
    // by themselves.
    ASSERT_EQ(results->size(), 3u);

    // Installed after the suite has run, so the database holds only what the saveResult calls
    // below put there.
    ScopedFileStore files;
    auto run = files.store->newSourceTestResult();
    run->setManualTest(true);
    // The Wi-Fi result has to be saved before the dual-band one: the channel is stored on the
    // run's Wi-Fi network and is refused while there is none.
    for (const auto& [test, result] : *results) {
        ASSERT_NE(savableResult(result), nullptr);
        savableResult(result)->saveResult(*run);
    }
    // A browse saves at once; a failed browse stores nothing.
    OlvaneTest::Result::deviceFound().saveResult(*run);
    // The save made by the browse also wrote the radio results, which were still pending from the
    // loop.
    EXPECT_FALSE(files.store->persistentContainer().viewContext()->hasChanges());
    OlvaneTest::Result::failed(bedrock::ErrorRef()).saveResult(*run);
    OlvaneTest::Result::noDevicesFound().saveResult(*run);
    files.store->save();
    // The second manager opens the same file with a context of its own, so the values checked
    // below come from the database and not from objects still in memory.
    ResultsStoring::setShared(nullptr);

    ResultsStorageManager reopened(files.file);
    auto runs = storedRuns(reopened);
    ASSERT_EQ(runs.size(), 1u);
    const auto& stored = runs.front();
    EXPECT_TRUE(stored->manualTest());
    EXPECT_TRUE(stored->collectedInternalMetrics());
    EXPECT_TRUE(stored->collectedDualbandInfo());

    auto wireless = stored->wirelessNetwork();
    ASSERT_TRUE(wireless);
    // The link is checked in both directions, from the run to its network and back.
    EXPECT_EQ(wireless->sourceTest(), stored);
    EXPECT_EQ(wireless->ssid(), "Shop \xc3\xa9");
    EXPECT_EQ(wireless->rssi(), -48);
    EXPECT_EQ(wireless->noise(), -92);
    EXPECT_EQ(wireless->phyMode(), "802.11n");
    EXPECT_EQ(wireless->channel(), 36);
    EXPECT_EQ(wireless->band(), "5Ghz");
    EXPECT_EQ(wireless->frequency(), "5Ghz");
    EXPECT_EQ(wireless->transferRate(), 433);
    EXPECT_EQ(wireless->dualbandChannel(), 11);
    EXPECT_FALSE(wireless->bssid());
    // This flag is separate from the one of the same name on the run, which is true above.
    EXPECT_FALSE(wireless->collectedInternalMetrics());

    auto cellular = stored->cellularNetwork();
    ASSERT_TRUE(cellular);
    EXPECT_EQ(cellular->carrier(), "Carrier One");
    EXPECT_EQ(cellular->radioTechnology(), "LTE");
    EXPECT_EQ(cellular->signalStrength(), 71);

    auto olvanes = stored->olvaneTests();
    // Two and not three, as the failed browse left nothing. They come back in the order in which
    // they were saved.
    ASSERT_EQ(olvanes.size(), 2u);
    EXPECT_TRUE(olvanes[0]->foundOlvaneService());
    EXPECT_FALSE(olvanes[1]->foundOlvaneService());
    // One browse that found a service is enough, even though the later one found none.
    EXPECT_TRUE(stored->anyOlvaneServicesFound());
}

TEST(RadioResultsStore, NetworksAreReplacedAndTheDualbandChannelNeedsAWiFiNetwork) {
    ScopedFileStore files;
    auto& store = *files.store;
    auto run = store.newSourceTestResult();

    // No Wi-Fi network yet: nothing changes; a failed Wi-Fi query only marks the run.
    EXPECT_FALSE(store.setDualbandChannel(*run, 6));
    // A refused channel must not mark the run as having dual-band information.
    EXPECT_FALSE(run->collectedDualbandInfo());
    WirelessNetworkInfoTest::TestResult::failure(bedrock::ErrorRef()).saveResult(*run);
    EXPECT_TRUE(run->collectedInternalMetrics());
    EXPECT_FALSE(run->wirelessNetwork());
    // Going through the test's result and not the store directly changes nothing: without a Wi-Fi
    // network the run stays unmarked.
    DualbandTest::TestResult::success(-1).saveResult(*run);
    EXPECT_FALSE(run->collectedDualbandInfo());

    WirelessNetworkRecord first;
    first.ssid = "Old";
    store.setWirelessNetwork(*run, first);
    // Once a network exists, -1 is accepted and marks the run as queried, although no channel was
    // found.
    EXPECT_TRUE(store.setDualbandChannel(*run, -1));  // the dual-band time-out
    WirelessNetworkRecord second;
    second.ssid = "New";
    second.band = "2.4Ghz";
    // Replaces the whole network and does not merge the two: the channel set on the old one is
    // lost with it, while the mark on the run remains.
    store.setWirelessNetwork(*run, second);
    store.setCellularNetwork(*run, {"One", "LTE", 1});
    // An empty record must overwrite too, so neither "One" nor "LTE" may survive from the call
    // before.
    store.setCellularNetwork(*run, {std::nullopt, std::nullopt, 0});
    store.save();

    ResultsStorageManager reopened(files.file);
    // A count of 1 shows that the replaced network was deleted and not merely detached from the
    // run.
    EXPECT_EQ(countOf(reopened, "WirelessNetwork"), 1u);
    EXPECT_EQ(countOf(reopened, "CellularNetwork"), 1u);
    auto stored = storedRuns(reopened).front();
    EXPECT_TRUE(stored->collectedDualbandInfo());
    ASSERT_TRUE(stored->wirelessNetwork());
    EXPECT_EQ(stored->wirelessNetwork()->ssid(), "New");
    EXPECT_EQ(stored->wirelessNetwork()->band(), "2.4Ghz");
    EXPECT_FALSE(stored->wirelessNetwork()->frequency());
    // Fields the second record left out differ by type: texts such as the frequency read as
    // absent, the channel as 0, and the dual-band channel as its own constant for none.
    EXPECT_EQ(stored->wirelessNetwork()->channel(), 0);
    EXPECT_EQ(stored->wirelessNetwork()->dualbandChannel(), WirelessNetwork::noDualbandChannel);
    ASSERT_TRUE(stored->cellularNetwork());
    EXPECT_FALSE(stored->cellularNetwork()->carrier());
    EXPECT_FALSE(stored->cellularNetwork()->radioTechnology());
    EXPECT_EQ(stored->cellularNetwork()->signalStrength(), 0);
}
