// The results store on a real SQLite file: a full run written and read back
// after reopening, cascading deletes, idle saves, failed saves, unusable
// files, and the tests' saveResult() writing through it.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "Chronicle/Logger.hpp"
#include "Kerrow/Store.hpp"
#include "Kerrow/StoreSelectionMethod.hpp"
#include "LinkprobeKit/LatencyTest.hpp"
#include "LinkprobeKit/OptimizingSpeedTest.hpp"
#include "LinkprobeKit/ResultsStorageManager.hpp"
#include "LinkprobeKit/TCPConnectTest.hpp"
#include "ResultsV1Fixture.hpp"
#include "SmallDisk.hpp"
#include "Stowage/ManagedObjectContext.hpp"
#include "Stowage/PersistentContainer.hpp"
#include "TestSupport.hpp"

namespace {

using namespace linkprobekit;
using vitrine::testing::TemporaryDirectory;

// Counts the rows of one entity through the store's view context, with no filter on the request.
// Runs inserted but not yet saved count too: the small-disk test expects 2 from one saved and one
// new run.
std::size_t countOf(ResultsStorageManager& store, const char* entity) {
    return store.persistentContainer().viewContext()->count(stowage::FetchRequest(entity));
}

// Picks the log entries of this module whose text contains the given part. Tests that check an
// exact number first point the logger at a database in their own directory, so entries from other
// tests don't count.
std::vector<chronicle::LogEntry> linkprobeEntries(const std::string& containing) {
    return chronicle::Logger::entries([&](const chronicle::LogEntry& entry) {
        return entry.module == "com.kelda.vzr.linkprobekit" && entry.text.find(containing) != std::string::npos;
    });
}

// One result of each kind, with a wireless and a cellular network.
void fillFullRun(NetworkTestResult& run) {
    auto self = std::static_pointer_cast<NetworkTestResult>(run.shared_from_this());
    run.setManualTest(true);
    // The quarter second, like 87.25 and 133.75 below, has an exact binary form, so the read-back
    // can compare with plain equality. It also shows that fractions of a second survive the save.
    run.setTestDate(bedrock::Date{700000000.25});
    run.setStoreID("4711");
    run.setStoreSelectionMethod(kerrow::StoreSelectionMethod::storePicker);
    run.setUserSelectedStore(
        kerrow::Store{.keldaId = 4711, .storeName = "High Street", .city = "London", .latitude = 51.5});
    run.setCollectedInternalMetrics(true);
    run.setCollectedDualbandInfo(true);
    run.setLocation(orbis::GeoLocation(51.50722, -0.1275));
    run.setUserGivenStoreBrand("Brand");
    run.setUserGivenStoreAddress("1 High Street");
    run.setUserGivenStoreCountry("United Kingdom");

    auto throughput = run.makeChild<ThroughputTestResult>();
    throughput->setUrl("https://speed.test/test_64MB.bin");
    throughput->setPod("pod-lhr-3");
    throughput->setSpeed(87.25);
    throughput->setTotalMegabytesDownloaded(133.75);

    auto latency = run.makeChild<LatencyTestResult>();
    latency->setUrl("https://voice.test");
    latency->setTimeout(60);
    latency->setPacketsLost(1);
    latency->setTotalAttempts(10);
    // 12.4 and 15.6 have no exact binary form, so the later equality check holds only if the list
    // is stored at full double precision.
    latency->setLatencies(std::vector<double>{12.4, 15.6, 30.0});

    // One reachable and one unreachable host, so a flag that is lost or stuck shows up, and two
    // names by which the order can be checked after reopening.
    for (auto [host, reachable] : {std::pair{"a.test", true}, {"b.test", false}}) {
        auto record = run.makeChild<HostReachabilityTestResult>();
        record->setUrl(host);
        record->setReachable(reachable);
    }
    run.makeChild<OlvaneTestResult>()->setFoundOlvaneService(true);

    auto wifi = run.makeChild<WirelessNetwork>();
    wifi->setSsid("Shop Wi-Fi");
    wifi->setBand("5Ghz");
    wifi->setFrequency("5Ghz");
    wifi->setPhyMode("802.11ac");
    // The main and the dual-band channel get different numbers, 36 and 6, so a mix-up of the two
    // fields would fail the read-back.
    wifi->setChannel(36);
    wifi->setDualbandChannel(6);
    wifi->setRssi(-52);
    wifi->setNoise(-91);
    wifi->setTransferRate(866);

    auto cellular = run.makeChild<CellularNetwork>();
    cellular->setCarrier("Carrier");
    cellular->setRadioTechnology("LTE");
    cellular->setSignalStrength(3);
    (void)self;
}

TEST(ResultsStore, FullRunSurvivesReopeningWithEveryValue) {
    TemporaryDirectory dir;
    const auto file = dir / "ResultsModel.sqlite";
    {
        // This store lives in its own block and is destroyed before the file is opened again. What
        // the second store returns therefore comes from disk, not from objects still held in
        // memory.
        ResultsStorageManager store(file);
        EXPECT_FALSE(store.hasPreviousResults());
        auto run = store.newSourceTestResult();
        ASSERT_TRUE(run);
        fillFullRun(*run);
        store.save();
        EXPECT_TRUE(store.hasPreviousResults());
    }
    ResultsStorageManager store(file);
    auto runs = store.persistentContainer().viewContext()->fetch(NetworkTestResult::fetchRequest());
    ASSERT_EQ(runs.size(), 1u);
    // The fetch hands back base-class pointers. The cast succeeds only if the context built the
    // entity's own class for the row.
    auto run = std::dynamic_pointer_cast<NetworkTestResult>(runs.front());
    ASSERT_TRUE(run);
    EXPECT_TRUE(run->manualTest());
    EXPECT_EQ(run->testDate(), bedrock::Date{700000000.25});
    EXPECT_EQ(run->storeID(), "4711");
    EXPECT_EQ(run->storeSelectionMethod(), kerrow::StoreSelectionMethod::storePicker);
    ASSERT_TRUE(run->userSelectedStore());
    EXPECT_EQ(*run->userSelectedStore(),
              (kerrow::Store{.keldaId = 4711, .storeName = "High Street", .city = "London", .latitude = 51.5}));
    EXPECT_TRUE(run->collectedInternalMetrics());
    EXPECT_TRUE(run->collectedDualbandInfo());
    EXPECT_EQ(run->location(), orbis::GeoLocation(51.50722, -0.1275));
    EXPECT_EQ(run->userGivenStoreBrand(), "Brand");
    EXPECT_EQ(run->userGivenStoreAddress(), "1 High Street");
    EXPECT_EQ(run->userGivenStoreCountry(), "United Kingdom");
    // fillFullRun() leaves this field and the id unset. They must come back as absent, not as
    // empty strings.
    EXPECT_FALSE(run->gpsDeterminedCountry());
    EXPECT_FALSE(run->id());

    ASSERT_EQ(run->throughputTests().size(), 1u);
    auto throughput = run->throughputTests().front();
    EXPECT_EQ(throughput->url(), "https://speed.test/test_64MB.bin");
    EXPECT_EQ(throughput->pod(), "pod-lhr-3");
    EXPECT_EQ(throughput->speed(), 87.25);
    EXPECT_EQ(throughput->totalMegabytesDownloaded(), 133.75);
    // Both sides are pointers, so this checks identity: the child's link back must lead to the
    // very run object that was fetched, not to a second copy of the same row.
    EXPECT_EQ(throughput->sourceTest(), run);

    ASSERT_EQ(run->latencyTests().size(), 1u);
    auto latency = run->latencyTests().front();
    EXPECT_EQ(latency->url(), "https://voice.test");
    EXPECT_EQ(latency->timeout(), 60);
    EXPECT_EQ(latency->packetsLost(), 1);
    EXPECT_EQ(latency->totalAttempts(), 10);
    EXPECT_EQ(latency->latencies(), (std::vector<double>{12.4, 15.6, 30.0}));

    auto hosts = run->reachabilityTests();
    ASSERT_EQ(hosts.size(), 2u);
    // Checked by index, because the order in which the hosts were added must survive the reload.
    EXPECT_EQ(hosts[0]->url(), "a.test");
    EXPECT_TRUE(hosts[0]->reachable());
    EXPECT_EQ(hosts[1]->url(), "b.test");
    EXPECT_FALSE(hosts[1]->reachable());
    EXPECT_FALSE(hosts[1]->connectionType());

    ASSERT_EQ(run->olvaneTests().size(), 1u);
    EXPECT_TRUE(run->olvaneTests().front()->foundOlvaneService());

    auto wifi = run->wirelessNetwork();
    ASSERT_TRUE(wifi);
    EXPECT_EQ(wifi->sourceTest(), run);
    EXPECT_EQ(wifi->ssid(), "Shop Wi-Fi");
    EXPECT_EQ(wifi->band(), "5Ghz");
    EXPECT_EQ(wifi->frequency(), "5Ghz");
    EXPECT_EQ(wifi->phyMode(), "802.11ac");
    EXPECT_EQ(wifi->channel(), 36);
    EXPECT_EQ(wifi->dualbandChannel(), 6);
    EXPECT_EQ(wifi->rssi(), -52);
    EXPECT_EQ(wifi->noise(), -91);
    EXPECT_EQ(wifi->transferRate(), 866);
    EXPECT_FALSE(wifi->bssid());

    auto cellular = run->cellularNetwork();
    ASSERT_TRUE(cellular);
    EXPECT_EQ(cellular->carrier(), "Carrier");
    EXPECT_EQ(cellular->radioTechnology(), "LTE");
    EXPECT_EQ(cellular->signalStrength(), 3);
}

// Reads records straight after insertion, without a save, so the values come from the model's
// defaults and not from the database.
TEST(ResultsStore, FreshRecordsTakeTheModelDefaults) {
    TemporaryDirectory dir;
    ResultsStorageManager store(dir / "ResultsModel.sqlite");
    auto run = store.newSourceTestResult();
    auto wifi = run->makeChild<WirelessNetwork>();
    EXPECT_FALSE(run->manualTest());
    EXPECT_FALSE(run->testDate());
    // An unset dual-band channel has its own marker value, while the main channel starts at 0.
    // Likewise the timeout below starts at 0.0, but the latencies are absent rather than an empty
    // list.
    EXPECT_EQ(wifi->dualbandChannel(), WirelessNetwork::noDualbandChannel);
    EXPECT_EQ(wifi->channel(), 0);
    auto latency = run->makeChild<LatencyTestResult>();
    EXPECT_FALSE(latency->latencies());
    EXPECT_EQ(latency->timeout(), 0.0);
}

// Links three children in three ways: by the child's setSourceTest(), by setting the run's whole
// list, and by makeChild(). All must end up in one list, in the order one, two, three.
TEST(ResultsStore, ChildrenLinkFromEitherSideInWrittenOrder) {
    TemporaryDirectory dir;
    ResultsStorageManager store(dir / "ResultsModel.sqlite");
    auto run = store.newSourceTestResult();
    auto context = store.persistentContainer().viewContext();
    auto first = context->insertNewObject<HostReachabilityTestResult>("HostReachabilityTestResult");
    first->setUrl("one");
    first->setSourceTest(run);
    auto second = context->insertNewObject<HostReachabilityTestResult>("HostReachabilityTestResult");
    second->setUrl("two");
    // Sets the whole list, so the host that is already linked has to be named again to stay in it.
    // The next check shows that this also fills in the second host's link back to the run.
    run->setObjects("reachabilityTests", {first, second});
    EXPECT_EQ(second->sourceTest(), run);
    auto third = run->makeChild<HostReachabilityTestResult>();
    third->setUrl("three");
    std::vector<std::string> urls;
    // A missing URL becomes "?" so that it shows in the failed comparison instead of breaking the
    // loop.
    for (const auto& host : run->reachabilityTests()) urls.push_back(host->url().value_or("?"));
    EXPECT_EQ(urls, (std::vector<std::string>{"one", "two", "three"}));
}

TEST(ResultsStore, DeletingARunDeletesItsChildren) {
    TemporaryDirectory dir;
    ResultsStorageManager store(dir / "ResultsModel.sqlite");
    auto keep = store.newSourceTestResult();
    // The run that stays also gets a throughput child. The count must go from 2 to 1, which shows
    // that the delete follows the doomed run's links and doesn't clear the whole entity.
    keep->makeChild<ThroughputTestResult>();
    auto doomed = store.newSourceTestResult();
    fillFullRun(*doomed);
    store.save();
    ASSERT_EQ(countOf(store, "ThroughputTestResult"), 2u);

    store.persistentContainer().viewContext()->deleteObject(doomed);
    store.save();
    // A second store on the same file sees only what was saved, so the children must be gone from
    // disk and not just from the first store's context.
    ResultsStorageManager reopened(dir / "ResultsModel.sqlite");
    EXPECT_EQ(countOf(store, "NetworkTestResult"), 1u);
    for (const char* entity :
         {"LatencyTestResult", "HostReachabilityTestResult", "OlvaneTestResult", "WirelessNetwork", "CellularNetwork"})
        EXPECT_EQ(countOf(reopened, entity), 0u) << entity;
    EXPECT_EQ(countOf(reopened, "ThroughputTestResult"), 1u);
}

TEST(ResultsStore, ASaveWithoutChangesWritesNothing) {
    TemporaryDirectory dir;
    const auto file = dir / "ResultsModel.sqlite";
    ResultsStorageManager store(file);
    fillFullRun(*store.newSourceTestResult());
    store.save();
    // Takes the size and modification time of the database and of its "-wal" companion, since in
    // SQLite's write-ahead mode a commit can go to the log and leave the main file untouched. A
    // file that doesn't exist adds nothing, so one that appears or vanishes changes the list's
    // length and is noticed as well.
    auto snapshot = [&] {
        std::vector<long long> facts;
        for (const auto& path : {file, std::filesystem::path(file.string() + "-wal")}) {
            struct stat info {};
            if (stat(path.c_str(), &info) == 0) {
                facts.push_back(info.st_size);
                // Joins seconds and nanoseconds into one number: 2 s and 5 ns give 2000000005. The
                // LL suffix keeps the product in 64 bits.
                facts.push_back(info.st_mtim.tv_sec * 1000000000LL + info.st_mtim.tv_nsec);
            }
        }
        return facts;
    };
    // Taken after the first save, so the two idle saves below must leave both files exactly as
    // they are now.
    auto before = snapshot();
    store.save();
    store.save();
    EXPECT_FALSE(store.persistentContainer().viewContext()->hasChanges());
    EXPECT_EQ(snapshot(), before);
}

TEST(ResultsStore, AFailedSaveIsLoggedAndRetriedWithTheSameChanges) {
    TemporaryDirectory dir;
    chronicle::Logger::setDatabaseFileURL(dir / "logs.sqlite");
    ResultsStorageManager store(dir / "ResultsModel.sqlite");
    auto run = store.newSourceTestResult();
    run->setStoreID("kept");
    run->setValue("manualTest", bedrock::Value());  // a required value missing: the save fails
    store.save();
    // The failed save must keep the changes pending. They are the only copy of the run, and the
    // retry below depends on them.
    EXPECT_TRUE(store.persistentContainer().viewContext()->hasChanges());
    EXPECT_EQ(linkprobeEntries("Saving the network test results failed.").size(), 1u);

    // Supplies the missing required value and nothing else. The store ID read back later was set
    // before the failure, so finding it proves that the retry wrote the original changes.
    run->setManualTest(false);
    store.save();
    EXPECT_FALSE(store.persistentContainer().viewContext()->hasChanges());
    ResultsStorageManager reopened(dir / "ResultsModel.sqlite");
    auto runs = reopened.persistentContainer().viewContext()->fetch(stowage::FetchRequest("NetworkTestResult"));
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(std::dynamic_pointer_cast<NetworkTestResult>(runs.front())->storeID(), "kept");
    // Takes the logger off this test's database, so that later tests don't write into a directory
    // that belongs to this one.
    chronicle::Logger::setDatabaseFileURL(std::nullopt);
}

TEST(ResultsStore, BadStoredValuesReadAsAbsent) {
    TemporaryDirectory dir;
    chronicle::Logger::setDatabaseFileURL(dir / "logs.sqlite");
    ResultsStorageManager store(dir / "ResultsModel.sqlite");
    auto run = store.newSourceTestResult();
    auto latency = run->makeChild<LatencyTestResult>();
    // Each case pairs one bad location with one bad list of latencies, and "what" names the case
    // in a failure message.
    struct Case {
        const char* what;
        bedrock::Value location;
        bedrock::Value latencies;
    };
    bedrock::Dictionary textLatitude;
    textLatitude.set("latitude", "north");
    textLatitude.set("longitude", 1.0);
    bedrock::Dictionary outOfRange;
    // Latitude ends at 90 degrees, so 91 has the right type but is no place on earth. It must read
    // as absent just like a value of the wrong type.
    outOfRange.set("latitude", 91.0);
    outOfRange.set("longitude", 1.0);
    for (const Case& c : {Case{"texts", bedrock::Value("here"), bedrock::Value("12, 13")},
                          Case{"wrong members", bedrock::Value(textLatitude), bedrock::Value(bedrock::Array{1.0, "x"})},
                          Case{"out of range", bedrock::Value(outOfRange), bedrock::Value(bedrock::Dictionary())}}) {
        // Setting by key goes round the typed setters, which couldn't take such values. The save
        // accepts them, so it is the typed getters that must cope.
        run->setValue("location", c.location);
        latency->setValue("latencies", c.latencies);
        store.save();
        // Opened anew in each round, so the getters work on what was stored. The rounds overwrite
        // the same run, which is why the first fetched row is the right one.
        ResultsStorageManager reopened(dir / "ResultsModel.sqlite");
        auto stored = std::dynamic_pointer_cast<NetworkTestResult>(
            reopened.persistentContainer().viewContext()->fetch(stowage::FetchRequest("NetworkTestResult")).front());
        EXPECT_FALSE(stored->location()) << c.what;
        EXPECT_FALSE(stored->latencyTests().front()->latencies()) << c.what;
    }
    // Two bytes that don't decode to a store. The getter is called twice because each failed read
    // must return nothing and log again, which gives the 2 entries expected below.
    run->setUserSelectedStoreData(bedrock::Data{'{', 'x'});
    EXPECT_FALSE(run->userSelectedStore());
    EXPECT_FALSE(run->userSelectedStore());
    EXPECT_EQ(linkprobeEntries("Failed to decode store from OrbisStore").size(), 2u);
    chronicle::Logger::setDatabaseFileURL(std::nullopt);
}

TEST(ResultsStore, UnusableFilesAreKeptAsideAndANewStoreStarts) {
    TemporaryDirectory dir;
    chronicle::Logger::setDatabaseFileURL(dir / "logs.sqlite");
    struct Case {
        const char* what;
        std::function<void(const std::filesystem::path&)> write;
    };
    // Two ways for a file to be unusable: 4096 equal bytes, which lack the SQLite header, and a
    // proper database marked as version 7. The writer is a temporary, so it commits and closes at
    // the end of its statement, before the store opens the file.
    const std::vector<Case> cases{
        {"damaged", [](const auto& file) { vitrine::testing::writeFile(file, std::string(4096, '\x5a')); }},
        {"unknown version", [](const auto& file) { linkprobetest::V1StoreWriter(file, 7).add({}); }},
    };
    for (const auto& c : cases) {
        // Each case has a directory of its own, so the file set aside in one can't be mistaken for
        // that of the next. The log stays in the outer directory and collects one entry per case,
        // 2 in all.
        TemporaryDirectory storeDir;
        const auto file = storeDir / "ResultsModel.sqlite";
        c.write(file);
        ResultsStorageManager store(file);
        const auto& aside = store.persistentContainer().movedAsideFile();
        ASSERT_TRUE(aside) << c.what;
        EXPECT_TRUE(std::filesystem::exists(*aside)) << c.what;
        // The version 7 file does hold a row, so this also shows that nothing is carried over from
        // a file that was set aside.
        EXPECT_FALSE(store.hasPreviousResults()) << c.what;
        fillFullRun(*store.newSourceTestResult());
        store.save();
        EXPECT_TRUE(store.hasPreviousResults()) << c.what;
    }
    EXPECT_EQ(linkprobeEntries("The results store could not be opened").size(), 2u);
    chronicle::Logger::setDatabaseFileURL(std::nullopt);
}

// A sound store on a disk with neither a byte nor a file free cannot be
// opened: the process goes on, the store reports itself unavailable and is
// left as it is, and opens at the first use once there is room.
TEST(ResultsStore, AStoreThatCannotBeOpenedIsUnavailableUntilThereIsRoom) {
    TemporaryDirectory dir;
    vitrine::testing::SmallDisk disk(dir / "disk", 1024 * 1024, 64);
    if (!disk.mounted()) GTEST_SKIP() << "a tmpfs cannot be mounted here (mounting needs root)";
    const auto file = dir / "disk" / "ResultsModel.sqlite";
    {
        // The block closes the store before its bytes are read, so the copy taken for comparison
        // is of a file no longer in use.
        ResultsStorageManager store(file);
        fillFullRun(*store.newSourceTestResult());
        store.save();
    }
    const std::string bytes = vitrine::testing::readFile(file);
    disk.fillCompletely();
    // The logger isn't pointed at a database of this test's own, so the check compares with the
    // count from before instead of expecting a fixed number.
    const auto before = linkprobeEntries("The network check results are unavailable: ").size();

    ResultsStorageManager store(file);
    EXPECT_FALSE(store.isAvailable());
    EXPECT_FALSE(store.hasPreviousResults());
    // While the store is unavailable there is no run to fill: the result is null, so callers have
    // to test it before use. The save that follows must simply return.
    EXPECT_FALSE(store.newSourceTestResult());
    store.save();
    EXPECT_GT(linkprobeEntries("The network check results are unavailable: ").size(), before);
    EXPECT_TRUE(vitrine::testing::readFile(file) == bytes) << "the store's bytes changed";
    // Setting the file aside is for unusable content. Here the content is sound and only the disk
    // is full, so the file must stay in its place.
    EXPECT_FALSE(store.persistentContainer().movedAsideFile());

    disk.empty();
    // The same store object recovers once the disk has room; nobody has to build a new one.
    EXPECT_TRUE(store.isAvailable());
    EXPECT_TRUE(store.hasPreviousResults());
    ASSERT_TRUE(store.newSourceTestResult());
    // One run was saved before the disk filled up and one was inserted just above, which makes 2
    // although the new one isn't saved yet.
    EXPECT_EQ(countOf(store, "NetworkTestResult"), 2u);
}

TEST(ResultsStore, EngineResultsSaveThroughTheStore) {
    TemporaryDirectory dir;
    auto store = std::make_shared<ResultsStorageManager>(dir / "ResultsModel.sqlite");
    // saveResult() is handed only the run, not a store, so this one is registered as the shared
    // store first. It is unregistered after the save, so later tests don't inherit it.
    ResultsStoring::setShared(store);
    auto run = store->newSourceTestResult();
    run->setManualTest(false);
    TCPConnectTest::TestResult::reachable("a.test").saveResult(*run);
    TCPConnectTest::TestResult::notReachable("b.test").saveResult(*run);
    // A cancelled test must leave no record: three results are saved here, but only 2 hosts are
    // expected after reopening.
    TCPConnectTest::TestResult::failure(TCPConnectTest::TestErrorCase::testCanceled).saveResult(*run);
    LatencyTest::Result latency;
    latency.url = "https://voice.test";
    latency.latencies = {20.0, 22.0};
    latency.packetsLost = 0;
    latency.totalAttempts = 2;
    latency.timeout = 60;
    latency.saveResult(*run);
    store->save();
    ResultsStoring::setShared(nullptr);

    ResultsStorageManager reopened(dir / "ResultsModel.sqlite");
    auto stored = std::dynamic_pointer_cast<NetworkTestResult>(
        reopened.persistentContainer().viewContext()->fetch(stowage::FetchRequest("NetworkTestResult")).front());
    auto hosts = stored->reachabilityTests();
    ASSERT_EQ(hosts.size(), 2u);
    EXPECT_EQ(hosts[0]->url(), "a.test");
    EXPECT_TRUE(hosts[0]->reachable());
    EXPECT_FALSE(hosts[1]->reachable());
    ASSERT_EQ(stored->latencyTests().size(), 1u);
    EXPECT_EQ(stored->latencyTests().front()->latencies(), (std::vector<double>{20.0, 22.0}));
    EXPECT_EQ(stored->latencyTests().front()->totalAttempts(), 2);
}

TEST(ResultsStore, ARunOutsideAStoreIsNotWrittenAndLogged) {
    TemporaryDirectory dir;
    chronicle::Logger::setDatabaseFileURL(dir / "logs.sqlite");
    auto store = std::make_shared<ResultsStorageManager>(dir / "ResultsModel.sqlite");
    // Built directly and not through a store, so the run belongs to no context and a child has
    // nowhere to go. The insert must leave the store without changes and log one entry.
    NetworkTestResult loose;
    store->insertHostReachabilityTest(loose, {true, "a.test"});
    EXPECT_FALSE(store->persistentContainer().viewContext()->hasChanges());
    EXPECT_EQ(linkprobeEntries("its run record is not in a results store").size(), 1u);
    chronicle::Logger::setDatabaseFileURL(std::nullopt);
}

}  // namespace

namespace {

// Nothing is registered here by hand: asking for the shared store must itself make it the one that
// saving uses, and asking again must give the same object.
TEST(ResultsStore, TheSharedStoreLivesInTheDataRootAndIsTheDefaultForSaving) {
    auto store = linkprobekit::ResultsStorageManager::shared();
    EXPECT_EQ(store, linkprobekit::ResultsStorageManager::shared());
    EXPECT_EQ(linkprobekit::ResultsStoring::shared(), store);
    EXPECT_EQ(store->persistentContainer().storeFile(), stowage::PersistentContainer::defaultStoreFile("ResultsModel"));
    EXPECT_EQ(store->persistentContainer().storeFile().filename(), "ResultsModel.sqlite");
    EXPECT_TRUE(std::filesystem::exists(store->persistentContainer().storeFile()));
    // Holds only while the data root has no saved runs yet. The save below adds one, so any other
    // test that shares this data root would see it.
    EXPECT_FALSE(store->hasPreviousResults());
    store->newSourceTestResult();
    store->save();
    EXPECT_TRUE(store->hasPreviousResults());
}

}  // namespace
