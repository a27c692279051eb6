// Run-loop timers when the machine's wall clock is set. These tests set the
// real clock (by a minute at most, put back at the end of each), so their
// suite runs alone (Serial...; docs/testing.md).
#include <gtest/gtest.h>

#include <chrono>
#include <optional>

#include "Orbis/Clock.hpp"
#include "Orbis/NotificationCenter.hpp"
#include "Orbis/RunLoop.hpp"
#include "Orbis/Timer.hpp"
#include "SystemClockShift.hpp"

using namespace std::chrono_literals;
using orbis::Date;
using orbis::RunLoop;
using orbis::Seconds;
using orbis::Timer;

namespace {

using Steady = std::chrono::steady_clock;

class SerialSystemClockSet : public ::testing::Test {
protected:
    void SetUp() override {
        orbis::Clock::setCurrent(nullptr);
        if (const auto why = clock.whyItCannotBeSet(); !why.empty()) GTEST_SKIP() << why;
        RunLoop::main().spinUntil([] { return false; }, 200ms);  // that set's notification passes
    }

    static Date wallNow() { return orbis::SystemClock().now(); }

    vitrine::testing::SystemClockShift clock;
};

TEST_F(SerialSystemClockSet, ADateTimerFiresWhenTheWallClockShowsItsDateAfterTheClockIsSetEitherWay) {
    struct Case {
        const char* name;
        double fireIn;  // seconds from the true time
        double setBy;   // seconds the clock is set from the true time
    };
    const Case cases[] = {
        {"forward to just before it", 60, 58},
        {"back from just before it", 2, -4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Date fireDate = wallNow().addingTimeInterval(c.fireIn);
        std::optional<Date> firedAt;
        auto timer = Timer::create(fireDate, Seconds(0), false, [&](Timer&) { firedAt = wallNow(); });
        RunLoop::main().add(timer);
        ASSERT_EQ(clock.set(std::chrono::duration_cast<std::chrono::nanoseconds>(Seconds(c.setBy))), 0);
        const auto set = Steady::now();
        // Due when the clock shows the date: fireIn - setBy seconds after the set.
        const Seconds due(c.fireIn - c.setBy);
        EXPECT_TRUE(RunLoop::main().spinUntil([&] { return firedAt.has_value(); }, due + 10s));
        if (firedAt) {
            EXPECT_GE(firedAt->timeIntervalSince(fireDate), -0.001) << "fired before the clock showed its date";
            EXPECT_GE(Seconds(Steady::now() - set), due - 1s);
        }
        timer->invalidate();
        ASSERT_EQ(clock.set(0ns), 0);
    }
}

TEST_F(SerialSystemClockSet, AnIntervalTimerCountsElapsedTimeWhateverTheClockShows) {
    for (double setBy : {60.0, -60.0}) {
        SCOPED_TRACE(setBy);
        bool fired = false;
        const auto start = Steady::now();
        auto timer = Timer::scheduledTimer(Seconds(2), false, [&](Timer&) { fired = true; });
        ASSERT_EQ(clock.set(std::chrono::duration_cast<std::chrono::nanoseconds>(Seconds(setBy))), 0);
        EXPECT_TRUE(RunLoop::main().spinUntil([&] { return fired; }, 15s));
        EXPECT_GE(Steady::now() - start, 2s);
        ASSERT_EQ(clock.set(0ns), 0);
    }
}

TEST_F(SerialSystemClockSet, EachSetOfTheClockPostsOneNotificationOnTheMainQueue) {
    int posted = 0;
    bool onMain = true;
    auto token = orbis::NotificationCenter::defaultCenter().addObserver(
        orbis::Clock::systemClockDidChangeNotification, nullptr, std::nullopt, [&](const orbis::Notification&) {
            ++posted;
            onMain = onMain && orbis::DispatchQueue::isMainThread();
        });
    RunLoop::main().spinUntil([] { return false; }, 200ms);
    posted = 0;  // whatever an earlier set left
    ASSERT_EQ(clock.set(30s), 0);
    EXPECT_TRUE(RunLoop::main().spinUntil([&] { return posted == 1; }, 5s));
    ASSERT_EQ(clock.set(0ns), 0);
    EXPECT_TRUE(RunLoop::main().spinUntil([&] { return posted == 2; }, 5s));
    RunLoop::main().spinUntil([] { return false; }, 200ms);
    EXPECT_EQ(posted, 2);
    EXPECT_TRUE(onMain);
}

}  // namespace
