/*
 * Checks when timers fire, on which queue, and what stops them. The fixture installs a manual
 * clock as the current one, so timers become due when a test advances that clock and not as real
 * time passes. A test typically moves the clock, runs an empty block through the timer's queue so
 * that pending firings finish, and then reads an atomic counter.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>

#include "Bedrock/DispatchTimer.hpp"
#include "Orbis/Clock.hpp"
#include "Orbis/RunLoop.hpp"

using namespace std::chrono_literals;
using bedrock::DispatchTimer;

namespace {

class DispatchTimerTest : public ::testing::Test {
protected:
    void SetUp() override { orbis::Clock::setCurrent(clock_); }
    void TearDown() override { orbis::Clock::setCurrent(nullptr); }

    // Advances the clock and waits until `count` holds `expected`; then gives
    // the timer queue a moment to show any extra firing.
    void advanceAndExpect(std::chrono::duration<double> by, const std::atomic<int>& count, int expected,
                          const std::optional<orbis::DispatchQueue>& timerQueue = std::nullopt) {
        clock_->advance(by);
        // The wait ends at `>=`, so an overshoot is left for the exact check below to report. A
        // timeout returns from this helper only; the calling test goes on.
        ASSERT_TRUE(orbis::RunLoop::main().spinUntil([&] { return count.load() >= expected; }, 5s));
        if (timerQueue) timerQueue->sync([] {});
        EXPECT_EQ(count.load(), expected);
    }

    std::shared_ptr<orbis::ManualClock> clock_ = std::make_shared<orbis::ManualClock>();
};

TEST_F(DispatchTimerTest, OneShotFiresOnceOnItsQueueEvenWithoutAHandle) {
    std::atomic<int> fired{0};
    std::atomic<bool> onQueue{false};
    std::optional<DispatchTimer> timer;
    timer.emplace(2s, false, [&](DispatchTimer& self) {
        onQueue.store(self.queue().isCurrent());
        fired.fetch_add(1);
    });
    // The copy is needed because the timer is reset before the queue is flushed.
    orbis::DispatchQueue queue = timer->queue();  // to flush it later
    timer.reset();
    // 1.9s is short of the 2s interval, and the next 0.2s brings the total to 2.1s. The last 10s
    // would show a repeat.
    clock_->advance(1.9s);
    queue.sync([] {});
    EXPECT_EQ(fired.load(), 0);
    advanceAndExpect(0.2s, fired, 1, queue);
    advanceAndExpect(10s, fired, 1, queue);
    EXPECT_TRUE(onQueue.load());
}

TEST_F(DispatchTimerTest, ReplacedOneShotStillFires) {
    std::atomic<int> fired{0};
    std::optional<DispatchTimer> timer;
    timer.emplace(1s, false, [&](DispatchTimer&) { fired.fetch_add(1); });
    // The blocks add 1 and 10, so the sum tells them apart: 11 means both fired once, while 10
    // would mean that replacing the handle cancelled the first.
    timer.emplace(1s, false, [&](DispatchTimer&) { fired.fetch_add(10); });
    advanceAndExpect(1s, fired, 11);
}

TEST_F(DispatchTimerTest, RepeatingFiresEveryIntervalUntilSuspended) {
    std::atomic<int> fired{0};
    DispatchTimer timer(1s, true, [&](DispatchTimer&) { fired.fetch_add(1); });
    advanceAndExpect(1s, fired, 1, timer.queue());
    advanceAndExpect(1s, fired, 2, timer.queue());
    timer.suspend();
    // Five intervals pass here, yet the count must stay at 2.
    clock_->advance(5s);
    timer.queue().sync([] {});
    EXPECT_EQ(fired.load(), 2);
}

TEST_F(DispatchTimerTest, SuspendFromTheBlockStopsARepeatingTimer) {
    std::atomic<int> fired{0};
    DispatchTimer timer(1s, true, [&](DispatchTimer& self) {
        // `fetch_add` returns the old value, so the condition holds on the second firing, when the
        // count goes from 1 to 2.
        if (fired.fetch_add(1) == 1) self.suspend();
    });
    advanceAndExpect(1s, fired, 1, timer.queue());
    advanceAndExpect(1s, fired, 2, timer.queue());
    clock_->advance(3s);
    timer.queue().sync([] {});
    EXPECT_EQ(fired.load(), 2);
}

TEST_F(DispatchTimerTest, SuspendedOneShotNeverFires) {
    std::atomic<int> fired{0};
    DispatchTimer timer(1s, false, [&](DispatchTimer&) { fired.fetch_add(1); });
    timer.suspend();
    clock_->advance(2s);
    timer.queue().sync([] {});
    EXPECT_EQ(fired.load(), 0);
}

TEST_F(DispatchTimerTest, RepeatingStopsWithItsLastHandle) {
    std::atomic<int> fired{0};
    auto timer = std::make_optional<DispatchTimer>(1s, true, [&](DispatchTimer&) { fired.fetch_add(1); });
    orbis::DispatchQueue queue = timer->queue();
    advanceAndExpect(1s, fired, 1, timer->queue());
    // Drops the only handle. Unlike a one-shot, a repeating timer must not outlive it.
    timer.reset();
    clock_->advance(3s);
    queue.sync([] {});
    EXPECT_EQ(fired.load(), 1);
}

}  // namespace
