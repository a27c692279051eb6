// Run-loop timers when the machine's wall clock is set. These tests set the
// real clock (by a minute at most, put back at the end of each), so their
// suite runs alone (Serial...; docs/testing.md), and only when the run asks
// for it (VITRINE_TEST_SET_CLOCK=1).
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <optional>

#include "Orbis/Clock.hpp"
#include "Orbis/NotificationCenter.hpp"
#include "Orbis/RunLoop.hpp"
#include "Orbis/Timer.hpp"
#include "ScopedEnvironment.hpp"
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

// Unless the run asks for it, nothing sets the clock (not even to the true
// time, which other programs would see as a set too), and a test that would
// is skipped with a line that says how to run it.
TEST(SystemClockShiftUnasked, LeavesTheClockAloneAndSaysHowToAsk) {
    for (const char* value : {static_cast<const char*>(nullptr), "", "0", "yes"}) {
        SCOPED_TRACE(value ? value : "(unset)");
        ScopedEnvironment unasked("VITRINE_TEST_SET_CLOCK", value);
        // Any set of the clock cancels this timer.
        const int watch = timerfd_create(CLOCK_REALTIME, TFD_NONBLOCK | TFD_CLOEXEC);
        ASSERT_GE(watch, 0);
        itimerspec farAhead{};
        farAhead.it_value.tv_sec = std::time(nullptr) + 365 * 24 * 3600;
        ASSERT_EQ(timerfd_settime(watch, TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET, &farAhead, nullptr), 0);

        vitrine::testing::SystemClockShift clock;
        EXPECT_THAT(clock.whyItCannotBeSet(), testing::HasSubstr("VITRINE_TEST_SET_CLOCK=1"));
        EXPECT_EQ(clock.set(std::chrono::minutes(10)), EPERM);

        std::uint64_t expirations = 0;
        EXPECT_EQ(read(watch, &expirations, sizeof expirations), -1);
        EXPECT_EQ(errno, EAGAIN) << "the clock was set";
        close(watch);
    }
}

}  // namespace
