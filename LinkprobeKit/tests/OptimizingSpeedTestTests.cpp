// The throughput test against a loopback server: size choice, cache-miss
// repeats, speed from the metrics, HTTP errors, time-out, cancel, saving;
// and its pure rules as tables.

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>

#include "LinkprobeKit/OptimizingSpeedTest.hpp"
#include "LinkprobeTestSupport.hpp"
#include "Orbis/URLError.hpp"
#include "SampleServer.hpp"

using namespace linkprobekit;
using namespace linkprobetest;

namespace {

// Runs OptimizingSpeedTest against a SampleServer whose rate, cache headers, status and stalling
// each test sets, and checks the header and size rules directly. The completion handler keeps the
// result and raises a counter; the tests spin until it rises and then compare the result with the
// requests the server recorded. The delegate gathers trial numbers and progress under its mutex
// during a run, and the growth test reads them after the outcome has arrived.
class TrialDelegate : public NetworkTestDelegate {
public:
    void testFinished(NetworkTestable&, const std::any&) override { ++finished; }
    void testUpdated(NetworkTestable&, double progress) override {
        std::lock_guard lock(mutex);
        progresses.push_back(progress);
    }
    void testStartedNewTrial(NetworkTestable&, int trial) override {
        std::lock_guard lock(mutex);
        trials.push_back(trial);
    }
    std::mutex mutex;
    std::vector<int> trials;
    std::vector<double> progresses;
    std::atomic<int> finished{0};
};

struct Outcome {
    std::atomic<int> calls{0};
    OptimizingSpeedTest::TestResult result;
    NetworkTestable::CompletionHandler handler() {
        // The result has no mutex of its own. It is written before the atomic counter goes up, so
        // a reader that has seen the new count also sees the finished result; swapping the two
        // lines would break that.
        return [this](NetworkTestable&, const std::any& value) {
            result = std::any_cast<OptimizingSpeedTest::TestResult>(value);
            ++calls;
        };
    }
};

// Gives nullopt for no error and for an error of another type, such as a URLError, so a comparison
// with an expected case fails cleanly instead of following a null pointer.
std::optional<OptimizingSpeedTest::OptimizingSpeedTestErrorCase> errorCase(const OptimizingSpeedTest::TestResult& r) {
    if (auto* e = r.error.as<OptimizingSpeedTest::OptimizingSpeedTestError>()) return e->errorCase();
    return std::nullopt;
}

}  // namespace

TEST(OptimizingSpeedTest, PodFromHeader) {
    // The rows fix the rule: the pod is the word after the last "from", in upper or lower case,
    // and ends at the next space. Something must stand before "from", and blanks after it do not
    // count as a name. With two of them, "from a1 and from b2 tail" gives b2.
    const struct {
        const char* header;
        std::optional<std::string> pod;
    } cases[] = {
        {"TCP_MISS from pod-17 (x) more", "pod-17"},
        {"TCP_HIT from pod-17", "pod-17"},
        {"TCP_HIT FROM pod-9", "pod-9"},
        {"TCP_HIT from a1 and from b2 tail", "b2"},
        {"TCP_HIT", std::nullopt},
        {"from pod-1", std::nullopt},
        {"TCP_HIT from  ", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(OptimizingSpeedTest::podFromHeader(c.header), c.pod) << c.header;
}

// The second argument is the wanted duration in seconds, so the optimal size is speed x 10 / 8.
// The comparison is strict: 6.4 gives exactly 8 MB and moves on to 16 MB, and 819.2 gives 1024 MB,
// the largest row, which leaves nothing larger. NaN compares false with every size and so finds no
// row either.
TEST(OptimizingSpeedTest, NextSizeIsTheFirstRowLargerThanTheOptimalSize) {
    const struct {
        double speed;  // Mbit/s; optimal MB = speed x 1.25
        std::optional<std::size_t> row;
    } cases[] = {
        {2.097152, 4},  // 2.62 MB -> 4 MB
        {6.4, 6},       // exactly 8 MB -> 16 MB
        {0.1, 0},       // below 0.25 -> 0.25 MB
        {819.2, std::nullopt},
        {1000, std::nullopt},
        {NAN, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(OptimizingSpeedTest::largerSampleIndex(c.speed, 10.0), c.row) << c.speed;
    EXPECT_EQ(OptimizingSpeedTest::samplePaths().size(), 16u);
    // Row 2 is the 1 MB file, the one the runs below request first.
    EXPECT_EQ(OptimizingSpeedTest::samplePaths()[2], (std::pair<double, std::string>{1, "/test_1MB.bin"}));
    EXPECT_EQ(OptimizingSpeedTest::samplePaths()[15], (std::pair<double, std::string>{1024, "/test_1GB.bin"}));
}

TEST(OptimizingSpeedTest, GrowsFromOneMegabyteUntilATrialLastsLongEnough) {
    SampleServer server;
    // About 84 Mbit/s: 1 MB in 0.1 s, far below the minimum of 1 s even on a
    // loaded machine; at the measured speed the next size is 16 MB (1.6 s).
    server.setRate(10 * 1024);
    server.scriptCache({"TCP_HIT from pod-17"});
    // A time-out of 60 s, and a trial must last at least 1.0 s to end the growth.
    auto test = OptimizingSpeedTest::make({60.0}, server.baseURL(), 1.0);
    auto delegate = std::make_shared<TrialDelegate>();
    test->setDelegate(delegate);
    Outcome outcome;
    test->start(outcome.handler());
    ASSERT_TRUE(spinUntil([&] { return outcome.calls > 0; }, orbis::Seconds(30)));
    ASSERT_FALSE(outcome.result.error) << outcome.result.error->what();

    const auto paths = server.paths();
    // How many trials are needed depends on the speed actually measured, so only a minimum is
    // fixed here, and the expected values are built from the paths the server saw.
    ASSERT_GE(paths.size(), 2u);
    EXPECT_EQ(paths.front(), "/test/test_1MB.bin");
    for (const auto& pragma : server.pragmas()) EXPECT_EQ(pragma, "akamai-x-cache-on, akamai-x-cache-remote-on");
    std::vector<int> expectedTrials;
    double total = 0;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        expectedTrials.push_back(static_cast<int>(i) + 1);
        // "/test/test_16MB.bin" loses its 11 leading characters and then ".bin", which leaves
        // "16MB" for sizeOf. Divided by 2^20 that adds 16, so a run of 1 MB and 16 MB totals 17.
        const std::string name = paths[i].substr(std::string("/test/test_").size());
        total += static_cast<double>(SampleServer::sizeOf(name.substr(0, name.size() - 4))) / (1 << 20);
    }
    EXPECT_EQ(delegate->trials, expectedTrials);
    EXPECT_DOUBLE_EQ(*outcome.result.totalMegabytesDownloaded, total);
    EXPECT_DOUBLE_EQ(test->totalMegabytesDownloaded(), total);

    const auto& trial = *outcome.result.trial;
    EXPECT_TRUE(trial.success);
    EXPECT_TRUE(trial.wasCacheHit);
    EXPECT_EQ(trial.pod, "pod-17");
    EXPECT_EQ(trial.url, server.url(paths.back()));
    const auto& transaction = trial.metrics->transactionMetrics.at(0);
    // Timed from the first to the last moment of the response, so connecting and waiting for the
    // server do not lower the speed.
    const double duration = *transaction.responseEndDate - *transaction.responseStartDate;
    EXPECT_GE(duration, 1.0);
    // Speed is in decimal megabits while file sizes are in units of 2^20 bytes: 16 MB is 16777216
    // bytes, and in 1.6 s that makes about 83.9 Mbit/s.
    EXPECT_DOUBLE_EQ(*trial.downloadSpeed(), transaction.expectedContentLength * 8.0 / duration / 1e6);
    EXPECT_EQ(static_cast<double>(transaction.expectedContentLength), trial.downloadSize * (1 << 20));
    ASSERT_FALSE(delegate->progresses.empty());
    EXPECT_DOUBLE_EQ(delegate->progresses.back(), 1.0);
    EXPECT_EQ(delegate->finished, 0);  // the handler was given: the delegate hears no finish
}

TEST(OptimizingSpeedTest, ACacheMissFetchesTheSameFileAgain) {
    SampleServer server;
    // The first four answers do not count as hits: a miss, no header at all, TCP_MEM_HIT, and a
    // lower-case tcp_hit. Only the fifth, with TCP_HIT exactly, ends the test.
    server.scriptCache({"TCP_MISS from pod-3 (edge)", std::nullopt, "TCP_MEM_HIT from pod-5", "tcp_hit from pod-6",
                        "TCP_HIT from pod-17"});
    auto test = OptimizingSpeedTest::make({60.0}, server.baseURL(), 0.0);  // every trial lasts long enough
    Outcome outcome;
    test->start(outcome.handler());
    ASSERT_TRUE(spinUntil([&] { return outcome.calls > 0; }));
    ASSERT_FALSE(outcome.result.error);
    EXPECT_EQ(server.paths(), std::vector<std::string>(5, "/test/test_1MB.bin"));
    // Misses count as attempts and their bytes count in the total, 5 x 1 MB, though only the last
    // trial is reported.
    EXPECT_EQ(test->trialAttemptsCount(), 5);
    EXPECT_EQ(*outcome.result.totalMegabytesDownloaded, 5.0);
    EXPECT_EQ(outcome.result.trial->pod, "pod-17");
}

TEST(OptimizingSpeedTest, FailuresEndTheTestOnce) {
    {
        SCOPED_TRACE("HTTP error");
        SampleServer server;
        server.setStatus(503);
        auto test = OptimizingSpeedTest::make({60.0}, server.baseURL(), 0.0);
        Outcome outcome;
        test->start(outcome.handler());
        ASSERT_TRUE(spinUntil([&] { return outcome.calls > 0; }));
        auto* error = outcome.result.error.as<orbis::URLError>();
        ASSERT_TRUE(error);
        EXPECT_EQ(error->code(), orbis::URLError::badServerResponse);
        EXPECT_FALSE(outcome.result.trial);
        // One request only: an HTTP error ends the test and is not repeated the way a cache miss
        // is.
        EXPECT_EQ(server.paths().size(), 1u);
    }
    {
        SCOPED_TRACE("time-out");
        SampleServer server;
        server.stallEverything();
        auto test = OptimizingSpeedTest::make({0.3}, server.baseURL(), 0.0);
        Outcome outcome;
        test->start(outcome.handler());
        ASSERT_TRUE(spinUntil([&] { return outcome.calls > 0; }));
        EXPECT_EQ(errorCase(outcome.result), OptimizingSpeedTest::OptimizingSpeedTestErrorCase::TimedOut);
        // Lets the stalled answer go after the time-out was reported. The 0.3 s that follow give
        // it time to arrive, and it must not cause a second report.
        server.release();
        spinUntil([] { return false; }, orbis::Seconds(0.3));
        EXPECT_EQ(outcome.calls, 1);
    }
    {
        SCOPED_TRACE("cancel");
        SampleServer server;
        server.stallEverything();
        auto test = OptimizingSpeedTest::make({30.0}, server.baseURL(), 0.0);
        Outcome outcome;
        test->start(outcome.handler());
        // Waits until the server has the request, so that cancel meets a download in progress and
        // not one still being set up.
        ASSERT_TRUE(spinUntil([&] { return server.paths().size() == 1; }));
        test->cancel();
        // Cancelling still reports to the handler, with the URL error for a cancelled load.
        ASSERT_TRUE(spinUntil([&] { return outcome.calls > 0; }));
        auto* error = outcome.result.error.as<orbis::URLError>();
        ASSERT_TRUE(error);
        EXPECT_EQ(error->code(), orbis::URLError::cancelled);
    }
    {
        SCOPED_TRACE("no speed-test address");
        auto test = OptimizingSpeedTest::make({30.0}, "", 0.0);
        Outcome outcome;
        // The bad address comes back through the handler like other failures; neither make nor
        // start throws.
        test->start(outcome.handler());
        ASSERT_TRUE(spinUntil([&] { return outcome.calls > 0; }));
        EXPECT_EQ(errorCase(outcome.result), OptimizingSpeedTest::OptimizingSpeedTestErrorCase::InvalidURL);
    }
}

TEST(OptimizingSpeedTest, SavesASuccessOnly) {
    ScopedResultsStore scoped;
    RunRecord run;
    auto trial = std::make_shared<OptimizingSpeedTest::Trial>();
    trial->url = "https://speed.test/test/test_4MB.bin";
    trial->pod = "pod-17";
    TransactionMetrics transaction;
    transaction.responseStartDate = 1.0;
    transaction.responseEndDate = 3.0;
    transaction.expectedContentLength = 4000000;
    trial->metrics = TaskMetrics{{transaction}};
    // 4000000 bytes x 8 over 3.0 - 1.0 = 2 s is 16 Mbit/s, the third value of the record below.
    // The 5.0 is the total downloaded and is stored as given.
    OptimizingSpeedTest::TestResult::success(trial, 5.0).saveResult(run.record);
    // Must leave no trace: the store still holds one record and one save afterwards.
    OptimizingSpeedTest::TestResult::failure(bedrock::ErrorRef(OptimizingSpeedTest::OptimizingSpeedTestError(
                                                 OptimizingSpeedTest::OptimizingSpeedTestErrorCase::TimedOut)))
        .saveResult(run.record);
    ASSERT_EQ(scoped.store->throughputs.size(), 1u);
    EXPECT_EQ(scoped.store->throughputs[0],
              (ThroughputRecord{"https://speed.test/test/test_4MB.bin", "pod-17", 16.0, 5.0}));
    EXPECT_EQ(scoped.store->saves, 1);

    transaction.responseEndDate = 1.0;  // no duration: no speed, never infinity
    // The metrics are built again from the changed transaction. Start and end are now equal, so
    // the division would be by zero, and downloadSpeed has to give no value.
    trial->metrics = TaskMetrics{{transaction}};
    EXPECT_FALSE(trial->downloadSpeed());
}
