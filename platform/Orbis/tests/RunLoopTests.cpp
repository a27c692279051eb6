/*
 * Checks how the main run loop starts, stops and polls, with the test thread acting as the main
 * thread. Stops are sent from a main-queue block, from another thread before the loop runs, while
 * it runs, and in the narrow gap between registration and start. The remaining tests cover the two
 * polling calls, one bounded by real time and one that does not wait. They share one global loop
 * and main queue, so leftover work or a leftover hook could reach a later test.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "../src/RunLoopTesting.hpp"
#include "Orbis/DispatchQueue.hpp"
#include "Orbis/RunLoop.hpp"

using namespace std::chrono_literals;
using orbis::DispatchQueue;
using orbis::RunLoop;

TEST(RunLoopTests, RunServesTheMainQueueUntilStopped) {
    std::vector<int> order;
    DispatchQueue::main().async([&] { order.push_back(1); });
    DispatchQueue::main().async([&] {
        order.push_back(2);
        RunLoop::main().stop();
    });
    DispatchQueue::main().async([&] { order.push_back(3); });
    RunLoop::main().run();
    EXPECT_FALSE(RunLoop::main().isRunning());
    // Whether the third block runs before or after the loop returns is left open, so only the
    // first entry is checked here and spinning picks up the rest.
    EXPECT_EQ(order.front(), 1);
    EXPECT_TRUE(RunLoop::main().spinUntil([&] { return order.size() == 3; }, 5s));
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST(RunLoopTests, StopFromAnotherThreadIsNeverLost) {
    // Before run() starts, and while it runs.
    std::thread([] { RunLoop::main().stop(); }).join();
    // The earlier stop is remembered, so this call returns instead of waiting forever.
    RunLoop::main().run();

    std::atomic<bool> stopped{false};
    std::thread stopper([&] {
        while (!RunLoop::main().isRunning()) std::this_thread::yield();
        RunLoop::main().stop();
        stopped = true;
    });
    RunLoop::main().run();
    stopper.join();
    EXPECT_TRUE(stopped.load());
}

TEST(RunLoopTests, StopLandingBeforeGLibStartsTheLoopIsNotLost) {
    // The stop comes from another thread after run() registered its loop but
    // before the loop runs; a later fallback stop ends the test if it is lost.
    std::atomic<bool> returned{false}, fallback{false};
    orbis::detail::runLoopWillStartHook = [] {
        // Joining inside the hook guarantees that the stop has been made before the loop goes on
        // to start.
        std::thread([] { RunLoop::main().stop(); }).join();
        std::this_thread::sleep_for(20ms);  // the window, widened
    };
    std::thread watchdog([&] {
        const auto giveUp = std::chrono::steady_clock::now() + 5s;
        while (!returned && std::chrono::steady_clock::now() < giveUp) std::this_thread::sleep_for(5ms);
        if (!returned) {
            fallback = true;
            RunLoop::main().stop();
        }
    });
    const auto start = std::chrono::steady_clock::now();
    RunLoop::main().run();
    returned = true;
    orbis::detail::runLoopWillStartHook = nullptr;
    // The watchdog steps in after 5 s, so a return within 2 s cannot be its doing.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
    watchdog.join();
    EXPECT_FALSE(fallback.load());
    EXPECT_FALSE(RunLoop::main().isRunning());
}

TEST(RunLoopTests, SpinUntilGivesUpAtItsRealTimeBound) {
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(RunLoop::main().spinUntil([] { return false; }, 50ms));
    auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_GE(elapsed, 50ms);
    EXPECT_LT(elapsed, 1s);
}

TEST(RunLoopTests, SpinUntilSeesConditionsSetByOtherThreadsWithoutAPost) {
    std::atomic<bool> flag{false};
    std::thread setter([&] {
        std::this_thread::sleep_for(5ms);
        flag = true;
    });
    auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(RunLoop::main().spinUntil([&] { return flag.load(); }, 5s));
    // Nothing wakes the loop when the flag changes, so the condition has to be checked again well
    // before the 5 s bound.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
    setter.join();
}

TEST(RunLoopTests, RunOnceDispatchesPendingWorkWithoutWaiting) {
    // Empties the queue of work from earlier tests; otherwise the final call could find something
    // to dispatch and return true.
    while (RunLoop::main().runOnce()) {
    }
    bool ran = false;
    DispatchQueue::main().async([&] { ran = true; });
    EXPECT_TRUE(RunLoop::main().runOnce());
    EXPECT_TRUE(ran);
    EXPECT_FALSE(RunLoop::main().runOnce());
}
