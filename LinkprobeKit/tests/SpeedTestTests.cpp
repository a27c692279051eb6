// The fixed-size speed test: trials in order with their cache flags and
// progress, an HTTP error as a failed trial, zero trials, cancel.

#include <gtest/gtest.h>

#include <atomic>

#include "LinkprobeKit/SpeedTest.hpp"
#include "LinkprobeTestSupport.hpp"
#include "SampleServer.hpp"

using namespace linkprobekit;
using namespace linkprobetest;

namespace {

// Collects the delegate's calls under a mutex, since the test's thread polls while they come in.
// finished() goes by the results not being empty, so it stays false for a run of zero trials; such
// a test has to wait on something else.
class Recorder : public NetworkTestDelegate {
public:
    void testFinished(NetworkTestable&, const std::any& result) override {
        std::lock_guard lock(mutex);
        events.push_back("finished");
        // The result arrives as std::any, and the cast throws std::bad_any_cast if it holds any
        // other type.
        results = std::any_cast<SpeedTest::Results>(result);
    }
    void testUpdated(NetworkTestable&, double progress) override {
        std::lock_guard lock(mutex);
        // std::to_string writes six decimals, so 0.250000 is cut to "0.25".
        events.push_back("progress " + std::to_string(progress).substr(0, 4));
    }
    void testStartedNewTrial(NetworkTestable&, int) override {
        std::lock_guard lock(mutex);
        events.push_back("trial");
    }
    std::vector<std::string> snapshot() {
        std::lock_guard lock(mutex);
        return events;
    }
    bool finished() {
        std::lock_guard lock(mutex);
        return !results.empty();
    }
    std::mutex mutex;
    std::vector<std::string> events;
    SpeedTest::Results results;
};

}  // namespace

TEST(SpeedTest, RunsEachTrialAndReadsTheCacheHeaderCaseSensitively) {
    SampleServer server;
    // One entry per trial. A missing header and the lower-case tcp_hit both count as a miss, as
    // the expected flags below show.
    server.scriptCache({"TCP_HIT from pod-1", "TCP_MISS from pod-2", std::nullopt, "tcp_hit from pod-3"});
    std::atomic<int> creationHandlerCalls{0};
    // This handler must stay silent: the one given to start() takes its place.
    auto test = SpeedTest::make(server.url("/plain"), 4, 10.0,
                                [&](NetworkTestable&, const std::any&) { ++creationHandlerCalls; });
    ASSERT_TRUE(test);
    auto recorder = std::make_shared<Recorder>();
    test->setDelegate(recorder);
    std::atomic<int> handlerCalls{0};
    SpeedTest::Results handed;
    test->start([&](NetworkTestable&, const std::any& result) {
        handed = std::any_cast<SpeedTest::Results>(result);
        // Counted after the results are stored, so a test that sees the count above zero can read
        // them.
        ++handlerCalls;
    });
    ASSERT_TRUE(spinUntil([&] { return handlerCalls > 0; }));
    EXPECT_EQ(recorder->snapshot(), (std::vector<std::string>{"progress 0.25", "progress 0.50", "progress 0.75",
                                                              "progress 1.00", "finished"}));
    EXPECT_EQ(creationHandlerCalls, 0);
    ASSERT_EQ(handed.size(), 4u);
    const bool hits[] = {true, false, false, false};
    for (std::size_t i = 0; i < 4; ++i) {
        ASSERT_TRUE(handed[i].isSuccess());
        EXPECT_EQ(handed[i].trial->wasCacheHit, hits[i]) << i;
        EXPECT_TRUE(handed[i].trial->metrics);
    }
    EXPECT_EQ(server.pragmas().front(), "akamai-x-cache-on, akamai-x-cache-remote-on");
}

// A 500 does not end the run: both trials are made, and each becomes a result holding an error.
TEST(SpeedTest, AnHTTPErrorIsAFailedTrial) {
    SampleServer server;
    server.setStatus(500);
    auto test = SpeedTest::make(server.url("/plain"), 2, 10.0);
    auto recorder = std::make_shared<Recorder>();
    test->setDelegate(recorder);
    test->start();  // without a handler: the delegate hears the end once
    ASSERT_TRUE(spinUntil([&] { return recorder->finished(); }));
    // Waits a little longer on purpose, so that a second "finished" would have time to show up in
    // the count.
    spinUntil([] { return false; }, orbis::Seconds(0.1));
    // Held while the fields are read directly. snapshot() and finished() take the same mutex,
    // which is not recursive, so they must not be called from here on.
    std::lock_guard lock(recorder->mutex);
    EXPECT_EQ(recorder->events.back(), "finished");
    EXPECT_EQ(std::count(recorder->events.begin(), recorder->events.end(), "finished"), 1);
    ASSERT_EQ(recorder->results.size(), 2u);
    for (const auto& result : recorder->results) {
        EXPECT_FALSE(result.isSuccess());
        EXPECT_EQ(result.error.as<SpeedTest::SpeedTestError>()->errorCase(), SpeedTest::SpeedTestErrorCase::generic);
    }
}

// With zero trials nothing is fetched, so it does not matter whether anything answers at that
// address. The handler gets an empty result and the delegate hears the end with no progress before
// it.
TEST(SpeedTest, ZeroTrialsFinishAtOnceAndBadURLsMakeNoTest) {
    EXPECT_FALSE(SpeedTest::make("not a url"));
    auto test = SpeedTest::make("http://127.0.0.1:9/x", 0);
    auto recorder = std::make_shared<Recorder>();
    test->setDelegate(recorder);
    std::atomic<int> calls{0};
    test->start([&](NetworkTestable&, const std::any& result) {
        EXPECT_TRUE(std::any_cast<SpeedTest::Results>(result).empty());
        ++calls;
    });
    ASSERT_TRUE(spinUntil([&] { return calls > 0; }));
    EXPECT_EQ(recorder->snapshot(), std::vector<std::string>{"finished"});
}

TEST(SpeedTest, CancelDuringTheSecondTrialStopsWithoutAResult) {
    SampleServer server;
    // The first trial is answered and the second hangs, so the cancel cannot come too late.
    server.stallAfter(1);
    auto test = SpeedTest::make(server.url("/plain"), 5, 10.0);
    auto recorder = std::make_shared<Recorder>();
    test->setDelegate(recorder);
    std::atomic<int> calls{0};
    test->start([&](NetworkTestable&, const std::any&) { ++calls; });
    // The second path at the server proves that trial 2 is under way before it is cancelled.
    ASSERT_TRUE(spinUntil([&] { return server.paths().size() == 2; }));
    test->cancel();
    // The cancelled trial still reports its progress, 2 of 5, which makes the second event.
    ASSERT_TRUE(spinUntil([&] { return recorder->snapshot().size() == 2; }));
    // Gives a late "finished" or handler call time to arrive, since the checks below are about
    // things that must not happen.
    spinUntil([] { return false; }, orbis::Seconds(0.2));
    EXPECT_EQ(recorder->snapshot(), (std::vector<std::string>{"progress 0.20", "progress 0.40"}));
    EXPECT_EQ(calls, 0);
    // Index 1 is the interrupted trial. It stays in the list, marked as not successful.
    EXPECT_FALSE(test->trials().at(1)->successful);
}
