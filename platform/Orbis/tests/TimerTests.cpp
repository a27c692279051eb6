/*
 * Tests timers scheduled on the main run loop, by interval or by date. Most run under a manual
 * clock, where advancing on the main thread runs the due callbacks before returning, so counts can
 * be checked at once. Advancing from another thread only queues the firings, which leaves room to
 * invalidate a timer before its callback runs. The final tests use the real clock and therefore
 * check lower bounds on time and not exact moments.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "Orbis/Clock.hpp"
#include "Orbis/RunLoop.hpp"
#include "Orbis/Timer.hpp"

using namespace std::chrono_literals;
using orbis::Date;
using orbis::RunLoop;
using orbis::Seconds;
using orbis::Timer;

namespace {

// A fixed starting date makes the fire dates exact, so they can be compared for equality.
constexpr Date kStart{700000000};

class TimerTests : public ::testing::Test {
protected:
    void SetUp() override { orbis::Clock::setCurrent(clock); }
    void TearDown() override { orbis::Clock::setCurrent(nullptr); }

    std::shared_ptr<orbis::ManualClock> clock = std::make_shared<orbis::ManualClock>(kStart);
};

}  // namespace

TEST_F(TimerTests, OneShotFiresOnceWhenTheClockPassesItsFireDateAndInvalidatesItself) {
    int fired = 0;
    Date firedAt;
    auto realStart = std::chrono::steady_clock::now();
    Timer* seen = nullptr;
    auto timer = Timer::scheduledTimer(Seconds(10), false, [&](Timer& t) {
        ++fired;
        firedAt = orbis::Clock::current().now();
        seen = &t;
    });
    EXPECT_EQ(timer->fireDate(), kStart.addingTimeInterval(10));
    clock->advance(9.9s);
    EXPECT_EQ(fired, 0);
    clock->advance(20s);  // on the main thread, main-loop firings run before advance returns
    EXPECT_EQ(fired, 1);
    // The clock ends at 29.9 s, but during the callback it shows 10 s: an advance stops at each
    // deadline on its way.
    EXPECT_EQ(firedAt, kStart.addingTimeInterval(10));
    EXPECT_EQ(seen, timer.get());
    EXPECT_FALSE(timer->isValid());
    clock->advance(100s);
    EXPECT_EQ(fired, 1);
    // Almost 130 s pass on the manual clock, and next to no real time may be spent on them.
    EXPECT_LT(std::chrono::steady_clock::now() - realStart, 1s);
}

TEST_F(TimerTests, RepeatingTimerFiresOncePerIntervalThatPasses) {
    struct Case {
        double interval;
        std::vector<double> advances;
        int expected;
    };
    // Advances add up across calls. With interval 2 and three steps of 3 s, 9 s pass and the
    // deadlines 2, 4, 6 and 8 give four firings; interval 3 with 2.9 s gives none.
    const Case cases[] = {
        {1, {10.5}, 10}, {1, {0.5, 0.5, 0.5}, 1}, {0.25, {1}, 4}, {3, {2.9}, 0}, {2, {3, 3, 3}, 4},
    };
    for (const auto& c : cases) {
        std::vector<double> firedAt;
        // The clock is not reset between cases, so each one measures from its own start.
        Date start = clock->now();
        auto timer = Timer::scheduledTimer(Seconds(c.interval), true, [&](Timer&) {
            firedAt.push_back(orbis::Clock::current().now().timeIntervalSince(start));
        });
        for (double step : c.advances) clock->advance(Seconds(step));
        // The loop keeps a repeating timer alive, and its callback refers to a vector that dies
        // with this pass, so it has to end here.
        timer->invalidate();
        EXPECT_EQ(static_cast<int>(firedAt.size()), c.expected) << "interval " << c.interval;
        for (size_t i = 0; i < firedAt.size(); ++i) EXPECT_DOUBLE_EQ(firedAt[i], c.interval * double(i + 1));
    }
}

TEST_F(TimerTests, TimerMadeForADateFiresWhenAddedToTheLoop) {
    int fired = 0;
    auto timer = Timer::create(kStart.addingTimeInterval(60), Seconds(0), false, [&](Timer&) { ++fired; });
    clock->advance(61s);
    EXPECT_EQ(fired, 0) << "an unscheduled timer never fires";
    // The clock stands at 61 s and the fire date was 60 s, so the timer is already due when it is
    // added.
    RunLoop::main().add(timer);
    EXPECT_TRUE(RunLoop::main().spinUntil([&] { return fired == 1; }, 5s)) << "a past fire date fires at once";

    auto later = Timer::create(clock->now().addingTimeInterval(30), Seconds(0), false, [&](Timer&) { ++fired; });
    RunLoop::main().add(later);
    RunLoop::main().add(later);  // adding twice schedules once
    clock->advance(30s);
    EXPECT_EQ(fired, 2);
}

TEST_F(TimerTests, TheLoopKeepsAScheduledTimerAliveWithoutOtherReferences) {
    int fired = 0;
    // The returned shared pointer is dropped at the end of this statement, which leaves the loop's
    // reference to hold the timer.
    std::weak_ptr<Timer> weak = Timer::scheduledTimer(Seconds(1), false, [&](Timer&) { ++fired; });
    EXPECT_FALSE(weak.expired());
    clock->advance(1s);
    EXPECT_EQ(fired, 1);
    EXPECT_TRUE(weak.expired()) << "a fired one-shot timer is released";
}

TEST_F(TimerTests, InvalidatedOrReplacedTimersNeverFire) {
    int oldFired = 0, newFired = 0;
    auto timer = Timer::scheduledTimer(Seconds(5), false, [&](Timer&) { ++oldFired; });
    clock->advance(3s);
    // The idle-window pattern: each reset invalidates the previous timer.
    timer->invalidate();
    timer = Timer::scheduledTimer(Seconds(5), false, [&](Timer&) { ++newFired; });
    // The clock is now at 6 s, past the old deadline of 5 s. The replacement was made at 3 s and
    // is due at 8 s, which the next 2 s reach.
    clock->advance(3s);
    EXPECT_EQ(oldFired, 0);
    EXPECT_EQ(newFired, 0);
    clock->advance(2s);
    EXPECT_EQ(newFired, 1);

    int repeats = 0;
    auto repeating = Timer::scheduledTimer(Seconds(1), true, [&](Timer& t) {
        // The callback ends its own timer at 3 s, partway through a 10 s advance, and the seven
        // later deadlines must not fire.
        if (++repeats == 3) t.invalidate();
    });
    clock->advance(10s);
    EXPECT_EQ(repeats, 3);
    EXPECT_FALSE(repeating->isValid());
}

TEST_F(TimerTests, AFiringAlreadyQueuedIsDroppedWhenTheTimerIsInvalidatedFirst) {
    int victimFired = 0;
    std::shared_ptr<Timer> victim;
    // The victim is declared first so that this callback can refer to it, and assigned before the
    // clock moves. Both timers fall due at 1 s, and this one was scheduled first, so it gets to
    // invalidate the other.
    auto killer = Timer::scheduledTimer(Seconds(1), false, [&](Timer&) { victim->invalidate(); });
    victim = Timer::scheduledTimer(Seconds(1), false, [&](Timer&) { ++victimFired; });
    // From another thread both firings are queued on the main queue before either runs.
    std::thread([this] { clock->advance(2s); }).join();
    EXPECT_TRUE(RunLoop::main().spinUntil([&] { return !killer->isValid(); }, 5s));
    // Gives the victim's queued firing time to run, so that a zero count means it was dropped and
    // not merely late.
    RunLoop::main().spinUntil([] { return false; }, 20ms);
    EXPECT_EQ(victimFired, 0);
}

TEST_F(TimerTests, FireRunsTheCallbackNowAndEndsOnlyOneShotTimers) {
    int oneShot = 0, repeating = 0;
    auto once = Timer::scheduledTimer(Seconds(5), false, [&](Timer&) { ++oneShot; });
    auto every = Timer::scheduledTimer(Seconds(5), true, [&](Timer&) { ++repeating; });
    // The callback runs inside the call, with no clock movement. The one-shot is used up by it,
    // while the repeating timer still fires at 5 s and so reaches two.
    once->fire();
    every->fire();
    EXPECT_EQ(oneShot, 1);
    EXPECT_FALSE(once->isValid());
    EXPECT_TRUE(every->isValid());
    clock->advance(5s);
    EXPECT_EQ(oneShot, 1);
    EXPECT_EQ(repeating, 2);
    every->invalidate();
    every->fire();
    EXPECT_EQ(repeating, 2);
}

TEST(TimerOnTheRealClockTests, FiresAfterItsInterval) {
    auto start = std::chrono::steady_clock::now();
    bool fired = false;
    auto timer = Timer::scheduledTimer(Seconds(0.02), false, [&](Timer&) { fired = true; });
    EXPECT_TRUE(RunLoop::main().spinUntil([&] { return fired; }, 5s));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 20ms);
}

TEST(TimerOnTheRealClockTests, ADateTimerFiresWhenTheClockShowsItsDateAndRepeatsFromThere) {
    const Date start = orbis::Clock::current().now();
    std::vector<Date> firedAt;
    auto once = Timer::create(start.addingTimeInterval(0.05), Seconds(0), false,
                              [&](Timer&) { firedAt.push_back(orbis::Clock::current().now()); });
    int dropped = 0;
    auto invalidated = Timer::create(start.addingTimeInterval(0.02), Seconds(0), false, [&](Timer&) { ++dropped; });
    int repeats = 0;
    auto repeating = Timer::create(start.addingTimeInterval(0.02), Seconds(0.02), true, [&](Timer&) { ++repeats; });
    for (const auto& timer : {once, invalidated, repeating}) RunLoop::main().add(timer);
    // Added to the loop but cancelled before the loop spins, so its callback has had no chance to
    // run.
    invalidated->invalidate();
    // Waits for both timers, as the third repeat and the single firing can come in either order.
    EXPECT_TRUE(RunLoop::main().spinUntil([&] { return firedAt.size() == 1 && repeats >= 3; }, 5s));
    repeating->invalidate();
    ASSERT_EQ(firedAt.size(), 1u);
    // Allows a millisecond of slack between the requested date and the one the clock shows.
    EXPECT_GE(firedAt[0].timeIntervalSince(start), 0.05 - 0.001);
    EXPECT_FALSE(once->isValid());
    EXPECT_EQ(dropped, 0);
}
