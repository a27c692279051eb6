// The Wi-Fi scanner probe, the dual-band test and the Wi-Fi network info test
// over test doubles of the Wi-Fi framework and diagnostics client.

#include <gtest/gtest.h>

#include <atomic>

#include <chrono>
#include <cmath>
#include <limits>

#include "LinkprobeKit/AirlinkScanner.hpp"
#include "LinkprobeKit/DualbandTest.hpp"
#include "LinkprobeKit/NetworkTestSuite.hpp"
#include "LinkprobeKit/WirelessNetworkInfoTest.hpp"
#include "LinkprobeTestSupport.hpp"
#include "RadioTestDoubles.hpp"

using namespace linkprobekit;
using namespace linkprobetest;

namespace {

// The error starts at -1, so a later 0 proves that a callback wrote it. `calls` is a plain int,
// which only suits a callback that runs on the thread polling it.
struct ScanOutcome {
    int calls = 0;
    std::optional<AirlinkScanResults> results;
    std::int32_t error = -1;
    bool onMain = false;
    // The callback holds a bare `this`, so the outcome must stay in place and alive until the scan
    // has answered or been stopped. Copying the struct beforehand would leave the callback writing
    // to the original.
    AirlinkScanner::ScanCallback callback() {
        return [this](const std::optional<AirlinkScanResults>& r, std::int32_t e) {
            ++calls;
            results = r;
            error = e;
            onMain = orbis::DispatchQueue::isMainThread();
        };
    }
};

}  // namespace

// The mode is matched as a whole value, not tested bit by bit: 3 has the bits of both "Autoselect"
// and "802.11a" and still gives "Unknown", as do 0 and the unlisted bit 256.
TEST(Kelda80211Type, NamesSingleBitsAndUnknownForEverythingElse) {
    const std::pair<std::uint32_t, const char*> table[] = {
        {1, "Autoselect"}, {2, "802.11a"},    {4, "802.11b"},        {8, "802.11g"},
        {16, "802.11n"},   {128, "802.11ac"}, {32, "802.11a Turbo"}, {64, "802.11g Turbo"},
        {3, "Unknown"},    {0, "Unknown"},    {256, "Unknown"},
    };
    for (const auto& [mode, text] : table) EXPECT_EQ(rawValue(kelda80211Type(mode)), text) << mode;
}

TEST(AirlinkScanner, DeliversRecordsInOrderOnTheMainRunLoop) {
    ScopedWiFi wifi;
    // The helper takes name, band and channel in that order, with band 1 for 2.4 GHz and 2 for 5
    // GHz. A missing name must come out as a hidden record without an ssid, not as an empty
    // string.
    auto hidden = network(std::nullopt, 2, 40);
    auto secured = network("Shop", 1, 6);
    secured.wpa = 1;
    secured.requiresPassword = 5;  // any non-zero answer is yes
    secured.authFlags = airlink::authWPAPersonal;
    // A script entry holds the code that starting the scan returns, the list delivered later and
    // the error delivered with that list. A non-zero first field therefore means that the scan
    // never begins.
    wifi.device->scripts = {{0, std::vector<airlink::Network>{secured, hidden, network("Shop", 2, 149)}, 0}};
    AirlinkScanner scanner;
    ScanOutcome outcome;
    scanner.scanForNetworksWithCallBack(outcome.callback());
    // The answer arrives through the main run loop, so the test has to keep that loop turning;
    // simply blocking here would hold the answer back.
    ASSERT_TRUE(spinUntil([&] { return outcome.calls > 0; }));
    EXPECT_TRUE(outcome.onMain);
    EXPECT_EQ(outcome.error, 0);
    ASSERT_TRUE(outcome.results);
    ASSERT_EQ(outcome.results->size(), 3u);
    // The inner star opens the optional list and the outer one follows the pointer stored for each
    // record. The two ASSERT lines above must come first, because they leave the test before an
    // absent list or a missing element is touched.
    const auto& first = *(*outcome.results)[0];
    EXPECT_EQ(first.ssid, "Shop");
    EXPECT_TRUE(first.isWPA);
    EXPECT_TRUE(first.requiresPassword);
    EXPECT_FALSE(first.isWEP);
    EXPECT_EQ(first.authFlags, airlink::authWPAPersonal);
    EXPECT_EQ(first.frequenyBand, 1);
    EXPECT_EQ(first.channel, 6);
    EXPECT_TRUE((*outcome.results)[1]->isHidden);
    EXPECT_FALSE((*outcome.results)[1]->ssid);
    EXPECT_EQ((*outcome.results)[2]->channel, 149);
}

// The blocks share one scanner, so they also show that it can scan again after an empty list, a
// nil list and an error.
TEST(AirlinkScanner, EmptyListNilListErrorAndRefusedStart) {
    ScopedWiFi wifi;
    AirlinkScanner scanner;
    {
        ScanOutcome outcome;  // nothing in range: an empty list, not "Nil results."
        scanner.scanForNetworksWithCallBack(outcome.callback());
        ASSERT_TRUE(spinUntil([&] { return outcome.calls > 0; }));
        ASSERT_TRUE(outcome.results);
        EXPECT_TRUE(outcome.results->empty());
        EXPECT_EQ(outcome.error, 0);
    }
    {
        // A nil list with error 0 gives no results and error 0, so a caller can't take a zero
        // error as proof that there is a list.
        wifi.device->scripts = {{0, std::nullopt, 0}};
        ScanOutcome outcome;
        scanner.scanForNetworksWithCallBack(outcome.callback());
        ASSERT_TRUE(spinUntil([&] { return outcome.calls > 0; }));
        EXPECT_FALSE(outcome.results);
        EXPECT_EQ(outcome.error, 0);
    }
    {
        // When an error comes with a list, the error wins: the empty vector given here is not
        // passed on, and the callback sees no results and 16.
        wifi.device->scripts = {{0, std::vector<airlink::Network>{}, 16}};
        ScanOutcome outcome;
        scanner.scanForNetworksWithCallBack(outcome.callback());
        ASSERT_TRUE(spinUntil([&] { return outcome.calls > 0; }));
        EXPECT_FALSE(outcome.results);
        EXPECT_EQ(outcome.error, 16);
    }
    {
        // A refused start calls back from inside scanForNetworksWithCallBack, so callers must be
        // ready for the callback before that call returns. State the callback uses has to be set
        // up beforehand.
        wifi.device->scripts = {{5, {}, 0}};
        ScanOutcome outcome;
        scanner.scanForNetworksWithCallBack(outcome.callback());
        EXPECT_EQ(outcome.calls, 1);  // before the call returned
        EXPECT_EQ(outcome.error, 5);
        EXPECT_FALSE(outcome.results);
        // The condition never holds, so this just runs the loop for the full 50 ms, giving a
        // wrongly queued second answer time to show up before the count is checked again.
        spinUntil([] { return false; }, orbis::Seconds(0.05));
        EXPECT_EQ(outcome.calls, 1);
    }
}

// Without a device the manager still exists, yet a scan neither calls back nor reports an error.
// Code that waits for a scan needs its own time limit or a check of currentNetwork() first.
TEST(AirlinkScanner, WithoutADeviceNothingIsAnswered) {
    ScopedWiFi wifi(false);
    AirlinkScanner scanner;
    EXPECT_TRUE(scanner.hasManager());
    ScanOutcome outcome;
    scanner.scanForNetworksWithCallBack(outcome.callback());
    scanner.stopScan();
    EXPECT_EQ(scanner.currentNetwork(), nullptr);
    spinUntil([] { return false; }, orbis::Seconds(0.1));
    EXPECT_EQ(outcome.calls, 0);
}

TEST(AirlinkScanner, StopScanDropsTheAnswerAndAContextlessCallbackIsIgnored) {
    ScopedWiFi wifi;
    AirlinkScanner scanner;
    ScanOutcome outcome;
    scanner.scanForNetworksWithCallBack(outcome.callback());
    // The loop has not turned since the scan began, so the answer is still outstanding and
    // stopping now must suppress it. The 0.1 s spin afterwards would let it through if it were
    // only delayed.
    scanner.stopScan();
    spinUntil([] { return false; }, orbis::Seconds(0.1));
    EXPECT_EQ(outcome.calls, 0);
    EXPECT_EQ(wifi.device->cancels, 1);
    HandleScanCallback(*wifi.device, nullptr, 0, nullptr);  // only logs
}

// --- dual band

namespace {

// The handler runs on the test's queue; `calls` is counted after `result`
// is set, so a test that has seen a call may read the result.
struct DualbandOutcome {
    std::atomic<int> calls{0};
    std::optional<DualbandTest::TestResult> result;
    // any_cast throws unless the value holds exactly a DualbandTest::TestResult, so a test that
    // passed another type to its handler would fail here. The captured `this` must outlive the
    // running test.
    NetworkTestable::CompletionHandler handler() {
        return [this](NetworkTestable&, const std::any& value) {
            result = std::any_cast<DualbandTest::TestResult>(value);
            ++calls;
        };
    }
    // None means either no result yet or a success. Callers dereference the answer directly, so
    // they must use this only after a failure has been reported.
    std::optional<DualbandTest::DualbandTestError> error() const {
        if (!result || result->isSuccess) return std::nullopt;
        return *result->error.as<DualbandTest::DualbandTestError>();
    }
};

}  // namespace

TEST(DualbandTest, FindsTheNameOnTheOtherBand) {
    struct Case {
        const char* what;
        std::int32_t joinedBand;
        std::vector<airlink::Network> scan;
        std::int64_t expected;
    };
    // Joined on band 1, the test looks for the same name on band 2, and the reverse. In the second
    // row 36 is found, then replaced by 149, before the joined band's own record appears. In the
    // third row channel 6 comes first, so 36 completes the pair and 149 is never considered. The
    // first and last rows show that the joined band's record need not be in the scan at all.
    const Case cases[] = {
        {"joined on 5 GHz, 2.4 GHz channel 6", 2, {network("Shop", 1, 6)}, 6},
        {"later 5 GHz record wins", 1, {network("Shop", 2, 36), network("Shop", 2, 149), network("Shop", 1, 6)}, 149},
        {"stops once both are known", 1, {network("Shop", 1, 6), network("Shop", 2, 36), network("Shop", 2, 149)}, 36},
        {"other names never count", 1, {network("Other", 2, 44), network("Shop", 2, 100)}, 100},
    };
    for (const auto& c : cases) {
        ScopedWiFi wifi;
        wifi.device->current = network("Shop", c.joinedBand, c.joinedBand == 1 ? 6 : 36);
        wifi.device->scripts = {{0, c.scan, 0}};
        // The option is the time-out in seconds. Ten seconds is far beyond what a scripted scan
        // needs, so these results come from the scan and not from the limit.
        auto test = DualbandTest::make({10.0});
        DualbandOutcome outcome;
        test->start(outcome.handler());
        ASSERT_TRUE(spinUntil([&] { return outcome.calls > 0; })) << c.what;
        ASSERT_TRUE(outcome.result->isSuccess) << c.what;
        EXPECT_EQ(outcome.result->channel, c.expected) << c.what;
        EXPECT_EQ(wifi.device->scans, 1) << c.what;
        spinUntil([] { return false; }, orbis::Seconds(0.02));
        EXPECT_EQ(outcome.calls, 1) << c.what;
    }
}

TEST(DualbandTest, RescansUntilTheOtherBandShowsThenTimesOutWithMinusOne) {
    {
        ScopedWiFi wifi;  // seen first on the joined band only, then on the other
        wifi.device->current = network("Shop", 1, 6);
        // One entry is used per scan: the first two show only the joined band and lead to another
        // scan, and the third shows channel 52 on band 2. That is why exactly three scans are
        // expected below.
        wifi.device->scripts = {{0, std::vector{network("Shop", 1, 6)}, 0},
                                {0, std::vector{network("Shop", 1, 6)}, 0},
                                {0, std::vector{network("Shop", 2, 52)}, 0}};
        auto test = DualbandTest::make({10.0});
        DualbandOutcome outcome;
        test->start(outcome.handler());
        ASSERT_TRUE(spinUntil([&] { return outcome.calls > 0; }));
        EXPECT_EQ(outcome.result->channel, 52);
        EXPECT_EQ(wifi.device->scans, 3);
    }
    // Band 3 has no counterpart, so even a scan listing the name on bands 1 and 2 gives no answer.
    // Both rounds therefore run into the time-out, which is reported as a success with channel -1
    // and not as an error.
    for (std::int32_t joinedBand : {1, 3}) {  // only the joined band; a band that is neither
        ScopedWiFi wifi;
        wifi.device->current = network("Shop", joinedBand, 6);
        wifi.device->scripts = {{0, std::vector{network("Shop", 1, 6), network("Shop", 2, 36)}, 0}};
        if (joinedBand == 1) wifi.device->scripts = {{0, std::vector{network("Shop", 1, 6)}, 0}};
        auto test = DualbandTest::make({0.3});
        DualbandOutcome outcome;
        const auto begin = std::chrono::steady_clock::now();
        test->start(outcome.handler());
        ASSERT_TRUE(spinUntil([&] { return outcome.calls > 0; }));
        // The limit is 300 ms; checking for 290 leaves a little room for timer and clock rounding
        // while still proving that the test did not give up early.
        EXPECT_GE(std::chrono::steady_clock::now() - begin, std::chrono::milliseconds(290));
        ASSERT_TRUE(outcome.result->isSuccess);
        EXPECT_EQ(outcome.result->channel, -1);
        EXPECT_GT(wifi.device->scans, 1);
        EXPECT_GE(wifi.device->cancels, 1);  // the scan is stopped
        spinUntil([] { return false; }, orbis::Seconds(0.05));
        EXPECT_EQ(outcome.calls, 1);
    }
}

TEST(DualbandTest, Failures) {
    {
        ScopedWiFi wifi;  // not joined: at once, no scan
        auto test = DualbandTest::make({10.0});
        DualbandOutcome outcome;
        test->start(outcome.handler());
        // No loop has been run yet, so the handler was called from inside start(). Whatever a
        // handler uses must be ready before start() is called.
        EXPECT_EQ(outcome.calls, 1);
        EXPECT_EQ(outcome.error()->errorCase(), DualbandTest::DualbandTestErrorCase::noCurrentNetworkData);
        EXPECT_EQ(wifi.device->scans, 0);
    }
    {
        ScopedWiFi wifi(false);  // no Wi-Fi at all
        auto test = DualbandTest::make({10.0});
        DualbandOutcome outcome;
        test->start(outcome.handler());
        EXPECT_EQ(outcome.error()->errorCase(), DualbandTest::DualbandTestErrorCase::noCurrentNetworkData);
    }
    {
        ScopedWiFi wifi;
        wifi.device->current = network("Shop", 1, 6);
        wifi.device->scripts = {{0, std::vector<airlink::Network>{}, 16}};
        auto test = DualbandTest::make({10.0});
        DualbandOutcome outcome;
        test->start(outcome.handler());
        ASSERT_TRUE(spinUntil([&] { return outcome.calls > 0; }));
        // A scan error ends the test at once and keeps its code, unlike a name that isn't found,
        // which leads to further scans.
        EXPECT_EQ(*outcome.error(), DualbandTest::DualbandTestError::wifiError(16));
        ScopedResultsStore store;
        RunRecord run;
        // A stored network is put in place so that the flag staying false can only be due to the
        // failed result. Without it, a successful result would be dropped as well.
        store.store->wireless = WirelessNetworkRecord{};
        outcome.result->saveResult(run.record);
        EXPECT_FALSE(store.store->collectedDualbandInfo);
    }
    {
        ScopedWiFi wifi;  // a scan without a list
        wifi.device->current = network("Shop", 1, 6);
        // A nil list without an error code is treated as a failure of its own kind, not as a scan
        // that found nothing and should be repeated.
        wifi.device->scripts = {{0, std::nullopt, 0}};
        auto test = DualbandTest::make({10.0});
        DualbandOutcome outcome;
        test->start(outcome.handler());
        ASSERT_TRUE(spinUntil([&] { return outcome.calls > 0; }));
        EXPECT_EQ(outcome.error()->errorCase(), DualbandTest::DualbandTestErrorCase::unexpectedData);
    }
}

TEST(DualbandTest, CancelReportsNothingAndStopsTheScan) {
    ScopedWiFi wifi;
    wifi.device->current = network("Shop", 1, 6);
    wifi.device->delivering = false;  // the scan stays pending
    auto test = DualbandTest::make({0.2});
    DualbandOutcome outcome;
    test->start(outcome.handler());
    EXPECT_EQ(wifi.device->scans, 1);
    test->cancel();
    EXPECT_EQ(wifi.device->cancels, 1);
    // The wait is twice the 0.2 s limit, so a time-out timer that survived cancel() would have
    // fired and raised the count.
    spinUntil([] { return false; }, orbis::Seconds(0.4));  // past the time-out
    EXPECT_EQ(outcome.calls, 0);
}

// The result is attached to the stored Wi-Fi network. With none there, saving changes neither the
// channel nor the flag, so the network info result has to be saved before this one.
TEST(DualbandTest, SavesTheChannelOnlyBelowAStoredWiFiNetwork) {
    ScopedResultsStore store;
    RunRecord run;
    DualbandTest::TestResult::success(44).saveResult(run.record);
    EXPECT_FALSE(store.store->collectedDualbandInfo);
    EXPECT_FALSE(store.store->dualbandChannel);

    store.store->wireless = WirelessNetworkRecord{};
    // A -1 is stored as it is and marks the information as collected, which keeps "searched and
    // not found" apart from "never searched", where the channel is absent.
    DualbandTest::TestResult::success(-1).saveResult(run.record);
    EXPECT_TRUE(store.store->collectedDualbandInfo);
    EXPECT_EQ(store.store->dualbandChannel, -1);
    // The stored channel is a 16-bit number, so 100000 is held at its maximum, 32767, instead of
    // wrapping round to an unrelated value.
    DualbandTest::TestResult::success(100000).saveResult(run.record);
    EXPECT_EQ(store.store->dualbandChannel, 32767);
    // savableResult recognises the result type inside the std::any, which lets code holding mixed
    // test results save them without knowing which test made each one.
    EXPECT_NE(savableResult(std::any(DualbandTest::TestResult::success(1))), nullptr);
}

// --- Wi-Fi network info

namespace {

// The handler may run on another thread than the test. The result is written before the atomic
// count is raised, so a test that has seen a call also sees the finished result.
struct InfoOutcome {
    std::atomic<int> calls{0};
    std::optional<WirelessNetworkInfoTest::TestResult> result;
    std::mutex mutex;
    NetworkTestable::CompletionHandler handler() {
        return [this](NetworkTestable&, const std::any& value) {
            {
                std::lock_guard lock(mutex);
                result = std::any_cast<WirelessNetworkInfoTest::TestResult>(value);
            }
            ++calls;
        };
    }
};

// The shared client is process-wide, so the destructor clears it to keep the fake from reaching
// later tests. Create this before starting the test that should use it.
struct ScopedDiagnostics {
    std::shared_ptr<FakeDiagnostics> client = std::make_shared<FakeDiagnostics>();
    ScopedDiagnostics() { radiance::R7Client::setSharedClient(client); }
    ~ScopedDiagnostics() { radiance::R7Client::setSharedClient(nullptr); }
};

// The status built here always has a Wi-Fi part, even when given an empty one. That differs from a
// default R7Status, which has none and stores no network when saved.
std::shared_ptr<radiance::R7Status> statusWith(radiance::R7WiFiStatus wifi) {
    auto status = std::make_shared<radiance::R7Status>();
    status->wifi = std::move(wifi);
    return status;
}

}  // namespace

TEST(WirelessNetworkInfoTest, BandTexts) {
    radiance::R7WiFiStatus status;
    EXPECT_FALSE(band(status));
    // The text comes from the flags alone; the channel number stays 1 throughout. Bits are tested
    // here, with 8 before 16, so 24, which has both, reads "2.4Ghz". A status without a channel
    // gives no text at all, not "Unknown".
    const std::pair<std::uint32_t, const char*> table[] = {{8, "2.4Ghz"}, {16, "5Ghz"}, {24, "2.4Ghz"}, {0, "Unknown"}};
    for (const auto& [flags, text] : table) {
        status.channel = radiance::R7Channel{1, flags};
        EXPECT_EQ(band(status), text) << flags;
    }
}

TEST(WirelessNetworkInfoTest, ReportsTheStatusAndStoresItsValues) {
    ScopedDiagnostics diagnostics;
    radiance::R7WiFiStatus wifi;
    wifi.ssid = "Shop \xc3\xa9";
    wifi.rssi = -52;
    wifi.noise = -90;
    wifi.phyMode = 16;
    wifi.channel = radiance::R7Channel{36, 16};
    // The rate is cut, not rounded, when saved: 866.7 becomes 866.
    wifi.txRate = 866.7;
    diagnostics.client->status = statusWith(wifi);
    auto test = WirelessNetworkInfoTest::make({60.0});
    InfoOutcome outcome;
    test->start(outcome.handler());
    test->cancel();  // does nothing: the reply still comes
    ASSERT_TRUE(spinUntil([&] { return outcome.calls > 0; }));
    EXPECT_FALSE(test->running());
    EXPECT_TRUE(test->completed());
    ASSERT_TRUE(outcome.result->isSuccess());

    ScopedResultsStore store;
    RunRecord run;
    outcome.result->saveResult(run.record);
    EXPECT_TRUE(store.store->collectedInternalMetrics);
    ASSERT_TRUE(store.store->wireless);
    const auto& saved = *store.store->wireless;
    EXPECT_EQ(saved.ssid, "Shop \xc3\xa9");
    EXPECT_EQ(saved.rssi, -52);
    EXPECT_EQ(saved.noise, -90);
    EXPECT_EQ(saved.phyMode, "802.11n");
    EXPECT_EQ(saved.channel, 36);
    EXPECT_EQ(saved.frequency, "5Ghz");
    EXPECT_EQ(saved.band, "5Ghz");
    EXPECT_EQ(saved.transferRate, 866);
    // Saving a result fills in the record but does not commit the store; that step is left to the
    // caller.
    EXPECT_EQ(store.store->saves, 0);
}

TEST(WirelessNetworkInfoTest, StoredValuesAreClampedAndOddNamesLeftOut) {
    struct Case {
        double txRate;
        std::int64_t rssi;
        std::uint32_t phyMode;
        std::int16_t rate;
        std::int16_t storedRssi;
        const char* phy;
    };
    // Rates are cut toward zero and held in the 16-bit range: -3.9 gives -3, 1e9 gives 32767 and
    // minus infinity gives -32768, while NaN becomes 0. The limits have to be applied before the
    // conversion, since casting NaN or an out-of-range double to an integer is undefined in C++.
    const Case cases[] = {
        {-3.9, -40, 128, -3, -40, "802.11ac"},
        {std::numeric_limits<double>::quiet_NaN(), -70000, 3, 0, -32768, "Unknown"},
        {1e9, 70000, 0, 32767, 32767, "Unknown"},
        {-std::numeric_limits<double>::infinity(), 0, 8, -32768, 0, "802.11g"},
    };
    for (const auto& c : cases) {
        radiance::R7WiFiStatus wifi;
        // The bytes ff and fe can't occur in UTF-8, so the name is left out while the other values
        // are still stored. The space matters: without it, the letters b and a would be read as
        // part of the hex escape.
        wifi.ssid = std::string("\xff\xfe bad", 6);
        wifi.txRate = c.txRate;
        wifi.rssi = c.rssi;
        wifi.phyMode = c.phyMode;
        wifi.channel = radiance::R7Channel{100000, 8};
        ScopedResultsStore store;
        RunRecord run;
        WirelessNetworkInfoTest::TestResult::success(statusWith(wifi)).saveResult(run.record);
        ASSERT_TRUE(store.store->wireless);
        EXPECT_FALSE(store.store->wireless->ssid);
        EXPECT_EQ(store.store->wireless->transferRate, c.rate) << c.txRate;
        EXPECT_EQ(store.store->wireless->rssi, c.storedRssi);
        EXPECT_EQ(store.store->wireless->phyMode, c.phy);
        EXPECT_EQ(store.store->wireless->channel, 32767);
        EXPECT_EQ(store.store->wireless->band, "2.4Ghz");
    }
    {
        ScopedResultsStore store;  // no channel object: no frequency, channel or band
        RunRecord run;
        WirelessNetworkInfoTest::TestResult::success(statusWith({})).saveResult(run.record);
        EXPECT_FALSE(store.store->wireless->channel);
        EXPECT_FALSE(store.store->wireless->frequency);
        EXPECT_FALSE(store.store->wireless->band);
    }
}

// Even a failure marks the internal metrics as collected, so that flag means the query ended, not
// that a network was stored. With no network record, a dual-band result saved afterwards is
// dropped too.
TEST(WirelessNetworkInfoTest, FailuresAndAStatusWithoutWiFiOnlyMarkTheRun) {
    {
        ScopedDiagnostics diagnostics;
        diagnostics.client->error = radiance::R7Error(radiance::R7ErrorCase::notAvailable);
        auto test = WirelessNetworkInfoTest::make({60.0});
        InfoOutcome outcome;
        test->start(outcome.handler());
        ASSERT_TRUE(spinUntil([&] { return outcome.calls > 0; }));
        EXPECT_FALSE(outcome.result->isSuccess());
        EXPECT_TRUE(outcome.result->error.is<radiance::R7Error>());
        ScopedResultsStore store;
        RunRecord run;
        outcome.result->saveResult(run.record);
        EXPECT_TRUE(store.store->collectedInternalMetrics);
        EXPECT_FALSE(store.store->wireless);
    }
    {
        ScopedResultsStore store;
        RunRecord run;
        WirelessNetworkInfoTest::TestResult::success(std::make_shared<radiance::R7Status>()).saveResult(run.record);
        EXPECT_TRUE(store.store->collectedInternalMetrics);
        EXPECT_FALSE(store.store->wireless);
    }
}

TEST(WirelessNetworkInfoTest, AClientThatNeverAnswersTimesOut) {
    ScopedDiagnostics diagnostics;
    diagnostics.client->silent = true;
    auto test = WirelessNetworkInfoTest::make({0.2});
    InfoOutcome outcome;
    test->start(outcome.handler());
    // The 5 s allowance is only an upper bound for a slow machine; the test's own 0.2 s limit is
    // what should end the wait.
    ASSERT_TRUE(spinUntil([&] { return outcome.calls > 0; }, orbis::Seconds(5)));
    {
        std::lock_guard lock(outcome.mutex);
        ASSERT_TRUE(outcome.result->error.is<WirelessNetworkInfoTest::TestError>());
    }
    EXPECT_TRUE(test->completed());
    // The late reply is dropped.
    diagnostics.client->kept({}, std::make_shared<radiance::R7Status>());
    EXPECT_EQ(outcome.calls, 1);
}

TEST(WirelessNetworkInfoTest, DefaultClientWithoutWiFiAnswersNotAvailable) {
    // No fake client is installed here, so the default one is asked. Naming an interface that
    // doesn't exist makes the outcome independent of the Wi-Fi hardware of the machine running the
    // test.
    airlink::setDefaultInterfaceName("no-such-wlan");
    auto test = WirelessNetworkInfoTest::make({5.0});
    InfoOutcome outcome;
    test->start(outcome.handler());
    ASSERT_TRUE(spinUntil([&] { return outcome.calls > 0; }));
    airlink::setDefaultInterfaceName("");
    std::lock_guard lock(outcome.mutex);
    // The error type tells the two endings apart: an R7Error is the client's own answer, whereas
    // running into the 5 s limit would give a TestError.
    ASSERT_TRUE(outcome.result->error.is<radiance::R7Error>());
    EXPECT_EQ(outcome.result->error.as<radiance::R7Error>()->errorCase(), radiance::R7ErrorCase::notAvailable);
}

TEST(WirelessNetworkInfoTest, DiagnosticsStatusFromSupplicantReplies) {
    // The doubled backslash puts the four characters \xe9 into the reply, and the parser must turn
    // them into one byte. Frequency 2437 maps to channel (2437 - 2407) / 5 = 6, and generation 4
    // maps to mode 16, which is 802.11n.
    const std::string joined =
        "bssid=a0:b1:c2:d3:e4:f6\nfreq=2437\nssid=Caf\\xe9\nwifi_generation=4\n"
        "key_mgmt=WPA2-PSK\nwpa_state=COMPLETED\n";
    auto status = radiance::statusFromWpaReplies(joined, "RSSI=-61\nLINKSPEED=144\nNOISE=9999\nFREQUENCY=2437\n");
    ASSERT_TRUE(status.wifi);
    // The lone e9 byte is not valid UTF-8 but is kept here; names are only checked when a result
    // is saved.
    EXPECT_EQ(status.wifi->ssid, std::string("Caf\xe9"));
    EXPECT_EQ(status.wifi->rssi, -61);
    EXPECT_EQ(status.wifi->noise, 0);  // not reported by the driver
    EXPECT_EQ(status.wifi->txRate, 144.0);
    EXPECT_EQ(status.wifi->phyMode, 16u);
    ASSERT_TRUE(status.wifi->channel);
    EXPECT_EQ(*status.wifi->channel, (radiance::R7Channel{6, radiance::channelFlag2GHz}));
    EXPECT_FALSE(radiance::statusFromWpaReplies("wpa_state=DISCONNECTED\n", "FAIL\n").wifi);
    // The first reply still says 2437 while the second says 5180, and the 5 GHz flag follows, so
    // the second reply's frequency takes precedence.
    auto noisy = radiance::statusFromWpaReplies(joined, "RSSI=-61\nNOISE=-92\nFREQUENCY=5180\n");
    EXPECT_EQ(noisy.wifi->noise, -92);
    EXPECT_EQ(noisy.wifi->channel->flags, radiance::channelFlag5GHz);
}

TEST(WiFiSuite, InfoThenDualBandStoreTheNetworkAndItsOtherBand) {
    ScopedWiFi wifi;
    wifi.device->current = network("Shop", 1, 6);
    wifi.device->scripts = {{0, std::vector{network("Shop", 2, 36)}, 0}};
    ScopedDiagnostics diagnostics;
    radiance::R7WiFiStatus status;
    status.ssid = "Shop";
    status.channel = radiance::R7Channel{6, radiance::channelFlag2GHz};
    diagnostics.client->status = statusWith(status);

    auto options = TestSuiteOptions::defaultTestOptions(true);
    auto suite = NetworkTestSuite::make(options);
    // The info test is added before the dual-band test because the results are saved in sequence
    // below, and the channel is only kept once the network record exists.
    for (const auto& o : options.wirelessNetworkInfoTestOptions) suite->addTest(WirelessNetworkInfoTest::make(o));
    for (const auto& o : options.dualbandTestOptions) suite->addTest(DualbandTest::make(o));
    std::optional<TestResults> results;
    suite->startWithCompletion([&](const TestResults& r) { results = r; });
    ASSERT_TRUE(spinUntil([&] { return results.has_value(); }));
    ASSERT_EQ(results->size(), 2u);

    // The store is set up after the suite has finished: the tests only deliver results, and
    // nothing is stored until saveResult is called on each.
    ScopedResultsStore store;
    RunRecord run;
    for (const auto& [test, result] : *results) {
        // The pointer is checked before use because savableResult can answer null; the ASSERT ends
        // the test before the next line would follow it.
        ASSERT_NE(savableResult(result), nullptr);
        savableResult(result)->saveResult(run.record);
    }
    ASSERT_TRUE(store.store->wireless);
    EXPECT_EQ(store.store->wireless->band, "2.4Ghz");
    EXPECT_EQ(store.store->dualbandChannel, 36);
    EXPECT_TRUE(store.store->collectedDualbandInfo);
    EXPECT_TRUE(store.store->collectedInternalMetrics);
}
