// The latency test over real ICMP: loopback in both families, a host in the
// test's own namespace that never answers, a name that does not resolve,
// cancel, and the saved record.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "LinkprobeKit/LatencyTest.hpp"
#include "LinkprobeTestSupport.hpp"
#include "NetworkNamespace.hpp"
#include "Orbis/DispatchQueue.hpp"

using namespace linkprobekit;
using namespace linkprobetest;

namespace {

// Collects what a run reports. The handler keeps a pointer to this object, so it must stay in
// place until the test has finished or been cancelled.
struct Finish {
    int calls = 0;
    bool onMain = false;
    LatencyTest::Result result;

    NetworkTestable::CompletionHandler handler() {
        return [this](NetworkTestable&, const std::any& value) {
            ++calls;
            onMain = orbis::DispatchQueue::isMainThread();
            result = std::any_cast<LatencyTest::Result>(value);
        };
    }
};

}  // namespace

TEST(LatencyTest, RecordsTheWantedRoundTripsFromLoopback) {
    for (const char* host : {"127.0.0.1", "::1"}) {
        SCOPED_TRACE(host);
        auto test = LatencyTest::make({host, 3, 6.0});
        // The overall time-out is split evenly over the wanted pings: 6.0 / 3 = 2.0 seconds each.
        EXPECT_DOUBLE_EQ(test->individualPingTimeout(), 2.0);
        Finish finish;
        test->start(finish.handler());
        test->start([](NetworkTestable&, const std::any&) { FAIL() << "a start while running is ignored"; });
        ASSERT_TRUE(spinUntil([&] { return finish.calls > 0; }));
        // Spins a little longer after the first report, so that a second one would be counted too.
        spinUntil([] { return false; }, orbis::Seconds(0.1));
        EXPECT_EQ(finish.calls, 1);
        EXPECT_TRUE(finish.onMain);
        EXPECT_TRUE(test->success());
        EXPECT_TRUE(test->completed());
        EXPECT_FALSE(test->running());
        EXPECT_EQ(finish.result.url, host);
        EXPECT_EQ(finish.result.timeout, 6.0);
        EXPECT_EQ(finish.result.totalAttempts, 3);
        EXPECT_EQ(finish.result.packetsLost, 0);
        ASSERT_EQ(finish.result.latencies.size(), 3u);
        for (double latency : finish.result.latencies) {
            EXPECT_GT(latency, 0.0);
            EXPECT_LT(latency, 1000.0);
        }
    }
}

TEST(LatencyTest, CountsLossWhenRepliesNeverComeAndUsesDatagramSockets) {
    NetworkNamespace ns;
    if (!ns.available()) GTEST_SKIP() << ns.skipReason();
    // Unprivileged ICMP allowed in this namespace; a link on which 10.77.0.2 never answers.
    ASSERT_TRUE(ns.exec("sysctl -qw net.ipv4.ping_group_range='0 2147483647'"));
    ASSERT_TRUE(ns.ip("link add v0 type veth peer name v1"));
    ASSERT_TRUE(ns.ip("addr add 10.77.0.1/24 dev v0"));
    ASSERT_TRUE(ns.ip("link set v0 up"));
    ASSERT_TRUE(ns.ip("link set v1 up"));
    // Entered only once the link is set up, and before the tests start, so that their sockets are
    // opened inside the namespace.
    ASSERT_TRUE(ns.enter());

    auto local = LatencyTest::make({"127.0.0.1", 2, 4.0});
    Finish answered;
    local->start(answered.handler());
    ASSERT_TRUE(spinUntil([&] { return answered.calls > 0; }));
    EXPECT_EQ(answered.result.latencies.size(), 2u);
    // The group range set above covers this process, so the kernel grants a datagram ICMP socket
    // and no raw one is needed.
    EXPECT_EQ(local->pinger()->socketKind(), SimplePing::SocketKind::datagram);

    // Each attempt gets 0.6 / 2 = 0.3 seconds, so the second one runs out just as the whole test
    // does. Depending on which timer is handled first, a third attempt has begun or not.
    auto silent = LatencyTest::make({"10.77.0.2", 2, 0.6});
    Finish lost;
    silent->start(lost.handler());
    ASSERT_TRUE(spinUntil([&] { return lost.calls > 0; }));
    ns.leave();
    EXPECT_FALSE(silent->success());
    EXPECT_TRUE(lost.result.latencies.empty());
    // The second attempt's time-out and the overall one fall due together.
    EXPECT_TRUE(lost.result.totalAttempts == 2 || lost.result.totalAttempts == 3) << lost.result.totalAttempts;
    // The attempt still open at the end isn't counted as lost: 1 of 2, or 2 of 3.
    EXPECT_EQ(lost.result.packetsLost, lost.result.totalAttempts - 1);
}

TEST(LatencyTest, AnUnresolvableHostPausesBetweenAttempts) {
    // The .invalid domain is reserved and never resolves, so each attempt fails at once instead of
    // waiting for a reply. Without a pause in between, the attempts would pile up well past the
    // limit of 8 checked below.
    auto test = LatencyTest::make({"no-such-host.invalid", 3, 0.6});
    Finish finish;
    test->start(finish.handler());
    ASSERT_TRUE(spinUntil([&] { return finish.calls > 0; }));
    EXPECT_FALSE(test->success());
    EXPECT_GE(finish.result.totalAttempts, 1);
    EXPECT_LE(finish.result.totalAttempts, 8);  // not a busy loop until the time-out
    EXPECT_GE(finish.result.packetsLost, finish.result.totalAttempts - 1);
}

TEST(LatencyTest, CancelEndsWithoutAReport) {
    auto test = LatencyTest::make({"no-such-host.invalid", 3, 0.3});
    Finish finish;
    test->start(finish.handler());
    EXPECT_TRUE(test->running());
    test->cancel();
    EXPECT_FALSE(test->running());
    // Waits 0.5 seconds, longer than the time-out of 0.3, so a timer that survived the cancel
    // would have reported by now.
    spinUntil([] { return false; }, orbis::Seconds(0.5));
    EXPECT_EQ(finish.calls, 0);
    test->cancel();  // not running: nothing
}

TEST(LatencyTest, SavesItsRecord) {
    ScopedResultsStore scoped;
    RunRecord run;
    LatencyTest::Result result;
    result.url = "voice.test";
    result.timeout = 60;
    // Losses and attempts differ, so two swapped fields in the saved record would be noticed.
    result.packetsLost = 1;
    result.totalAttempts = 11;
    result.latencies = {1.5, 2.5};
    result.saveResult(run.record);
    ASSERT_EQ(scoped.store->latencies.size(), 1u);
    EXPECT_EQ(scoped.store->latencies[0], (LatencyRecord{"voice.test", 60, 1, 11, {1.5, 2.5}}));
}

TEST(LatencyTest, CancelMadeBeforeAStartFromAnotherThreadRunsCancelsIt) {
    auto test = LatencyTest::make({"127.0.0.1", 3, 2.0});
    Finish finish;
    // The join only ensures that start has been called. Its work is still queued, because the main
    // thread hasn't spun its queue yet, so the cancel below comes before the test runs.
    std::thread([&] { test->start(finish.handler()); }).join();  // hops to the main queue
    test->cancel();
    // Now the queued start gets its turn. It has to notice the earlier cancel and neither ping nor
    // report.
    spinUntil([] { return false; }, orbis::Seconds(0.3));
    EXPECT_EQ(finish.calls, 0);
    EXPECT_FALSE(test->running());
}
