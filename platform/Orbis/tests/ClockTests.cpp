/*
 * Checks clocks, time zones and calendar arithmetic. The current clock is shared by the whole
 * process, so tests that install a manual one put the system clock back by setting null. Calendar
 * results are compared with instants built from GMT fields, which keeps the expected values
 * independent of the zone under test. Tests of the local zone set TZ for their scope before they
 * create the calendar.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>

#include "Orbis/Calendar.hpp"
#include "Orbis/Clock.hpp"
#include "Orbis/DispatchQueue.hpp"
#include "Orbis/RunLoop.hpp"

using namespace std::chrono_literals;
using orbis::Calendar;
using orbis::Date;
using orbis::DateComponents;
using orbis::TimeZone;

namespace {

// Builds an instant from GMT fields through Calendar itself, so expected values in the tests below
// rely on its plain GMT conversion.
Date utc(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
    return Calendar(TimeZone::gmt()).date({year, month, day, hour, minute, second});
}

// Sets TZ for the scope (a POSIX rule, so no zone database is needed).
class ScopedTZ {
public:
    explicit ScopedTZ(const char* value) {
        // Copied into a string, because the pointer from getenv may not survive the setenv below.
        // An unset variable leaves saved_ empty.
        if (const char* old = std::getenv("TZ")) saved_ = old;
        setenv("TZ", value, 1);
        // Makes the C library read TZ again. The destructor does the same after putting the old
        // value back.
        tzset();
    }
    ~ScopedTZ() {
        // Unset and empty are different states for TZ, so a variable that did not exist is removed
        // rather than set to an empty string.
        if (saved_)
            setenv("TZ", saved_->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    std::optional<std::string> saved_;
};

}  // namespace

TEST(ClockTests, ManualClockMovesOnlyWhenAdvancedAndNeverBackwards) {
    orbis::ManualClock clock(Date{1000}, TimeZone::fixed(3600));
    EXPECT_EQ(clock.now(), Date{1000});
    EXPECT_EQ(clock.uptime(), 0ns);
    clock.advance(2.5s);
    EXPECT_EQ(clock.now(), Date{1002.5});
    EXPECT_EQ(clock.uptime(), 2500ms);
    // A negative step is ignored, leaving the date at 1002.5.
    clock.advance(-5s);
    EXPECT_EQ(clock.now(), Date{1002.5});
    EXPECT_EQ(clock.timeZone().secondsFromGMT(clock.now()), 3600);
    clock.setTimeZone(TimeZone::gmt());
    EXPECT_EQ(clock.timeZone(), TimeZone::gmt());
}

TEST(ClockTests, CurrentClockIsTheSystemClockUnlessOneIsInstalled) {
    EXPECT_FALSE(orbis::Clock::current().isManual());
    double realNow = orbis::SystemClock().now().timeIntervalSince1970();
    // The two clocks are read at different moments, so they are compared with a tolerance of five
    // seconds.
    EXPECT_NEAR(orbis::Clock::current().now().timeIntervalSince1970(), realNow, 5.0);

    auto manual = std::make_shared<orbis::ManualClock>(Date{42});
    orbis::Clock::setCurrent(manual);
    EXPECT_TRUE(orbis::Clock::current().isManual());
    EXPECT_EQ(orbis::Clock::current().now(), Date{42});
    EXPECT_EQ(orbis::Clock::currentShared(), manual);
    orbis::Clock::setCurrent(nullptr);
    EXPECT_FALSE(orbis::Clock::current().isManual());
}

TEST(ClockTests, SwitchingClocksKeepsTheRemainingTimeOfPendingDeadlines) {
    auto first = std::make_shared<orbis::ManualClock>();
    auto second = std::make_shared<orbis::ManualClock>();
    second->advance(100s);  // a different uptime origin
    orbis::Clock::setCurrent(first);
    bool ran = false;
    // Due ten seconds from now on the first clock. Four pass there, leaving six. The second clock
    // stands at 100, so the deadline becomes 106: at 105.9 the block has not run, at 106 it has.
    // Advancing the clock runs it, with no run loop involved.
    orbis::DispatchQueue::main().asyncAfter(orbis::Seconds(10), [&] { ran = true; });
    first->advance(4s);
    orbis::Clock::setCurrent(second);
    second->advance(5.9s);
    EXPECT_FALSE(ran);
    second->advance(0.1s);
    EXPECT_TRUE(ran);
    orbis::Clock::setCurrent(nullptr);
}

TEST(ClockTests, FixedTimeZonesNameTheirOffset) {
    struct Case {
        int seconds;
        const char* identifier;
    };
    // The name is the offset in hours and minutes: -19800 seconds is 5 h 30 min west, giving
    // GMT-0530, and 45900 seconds gives GMT+1245. Zero is plain GMT.
    for (auto [seconds, identifier] :
         {Case{0, "GMT"}, Case{3600, "GMT+0100"}, Case{-19800, "GMT-0530"}, Case{45 * 60 + 12 * 3600, "GMT+1245"}}) {
        TimeZone zone = TimeZone::fixed(seconds);
        EXPECT_EQ(zone.identifier(), identifier);
        EXPECT_EQ(zone.secondsFromGMT(Date{0}), seconds);
        EXPECT_FALSE(zone.isLocal());
    }
    // A name passed in replaces the derived one.
    EXPECT_EQ(TimeZone::fixed(7200, "Europe/Athens").identifier(), "Europe/Athens");
    EXPECT_TRUE(TimeZone::local().isLocal());
    EXPECT_FALSE(TimeZone::local().identifier().empty());
}

TEST(ClockTests, CalendarSplitsDatesIntoComponentsOfItsZone) {
    struct Case {
        Date date;
        int offset;
        DateComponents expected;
    };
    // Weekdays count from 1 for Sunday, so the Monday in the first case is 2. Date zero is the
    // start of 2001 in GMT.
    const Case cases[] = {
        {Date{0}, 0, {2001, 1, 1, 0, 0, 0, 2}},                                // a Monday
        {utc(2024, 2, 29, 23, 30), 3600, {2024, 3, 1, 0, 30, 0, 6}},           // crosses into March
        {utc(2024, 1, 1, 2, 0, 59), -5 * 3600, {2023, 12, 31, 21, 0, 59, 1}},  // back into last year
        {utc(1999, 12, 31, 23, 59, 59).addingTimeInterval(0.75), 0, {1999, 12, 31, 23, 59, 59, 6}},
    };
    for (const auto& c : cases) {
        Calendar calendar(TimeZone::fixed(c.offset));
        EXPECT_EQ(calendar.components(c.date), c.expected) << c.date.timeIntervalSinceReferenceDate;
        // The weekday is cleared so that the way back rests on the other six fields alone.
        DateComponents noWeekday = c.expected;
        noWeekday.weekday = 0;
        // Components hold whole seconds, so the fraction is lost downwards. The 1999 case lies
        // before the reference date at -31622400.25 and must return as -31622401, which truncating
        // towards zero would miss.
        EXPECT_EQ(calendar.date(noWeekday).timeIntervalSinceReferenceDate,
                  std::floor(c.date.timeIntervalSinceReferenceDate));
    }
}

TEST(ClockTests, CalendarRollsOverOutOfRangeFieldsAndFindsDayBoundaries) {
    Calendar plusTwo(TimeZone::fixed(7200));
    // Month 13 of 2023 is January 2024.
    EXPECT_EQ(plusTwo.components(plusTwo.date({2023, 13, 1, 0, 0, 0})), (DateComponents{2024, 1, 1, 0, 0, 0, 2}));
    // Day 0 of March is 29 February in this leap year, and hour 25 carries on to 01:00 the next
    // day, 1 March.
    EXPECT_EQ(plusTwo.components(plusTwo.date({2024, 3, 0, 25, 0, 0})), (DateComponents{2024, 3, 1, 1, 0, 0, 6}));

    Date evening = utc(2024, 6, 30, 21, 15);  // 23:15 at +2
    // Local midnight at +2 is 22:00 GMT on the day before, so the day of 30 June starts on the
    // 29th in GMT.
    EXPECT_EQ(plusTwo.startOfDay(evening), utc(2024, 6, 29, 22));
    EXPECT_EQ(plusTwo.startOfNextDay(evening), utc(2024, 6, 30, 22));
    EXPECT_EQ(plusTwo.startOfNextDay(utc(2024, 6, 30, 22)), utc(2024, 7, 1, 22)) << "midnight itself moves on";
}

// Zones from the system's zone database (tzdata): each skips or repeats a
// local time. A skipped time is the first moment after the gap, a repeated
// one its first occurrence; a skipped or repeated midnight starts its day
// the same way.
TEST(ClockTests, LocalCalendarResolvesSkippedAndRepeatedTimesInEveryZone) {
    struct Case {
        const char* zone;
        const char* what;
        DateComponents local;
        Date expected;
        bool startOfDay = false;  // expected is the start of the local day instead
    };
    // Berlin's skipped 02:30 becomes 03:00 summer time, which is 01:00 GMT, and its repeated 02:30
    // is taken at +2, giving 00:30 GMT. In Sao Paulo midnight is skipped and the day begins at
    // 01:00, or 03:00 GMT. In the last case 24:30 first rolls into 7 November and is then resolved
    // as the earlier of two 00:30s.
    const Case cases[] = {
        {"Europe/Berlin", "plain winter time", {2021, 1, 15, 12, 0, 0}, utc(2021, 1, 15, 11)},
        {"Europe/Berlin", "skipped 02:30", {2021, 3, 28, 2, 30, 0}, utc(2021, 3, 28, 1)},
        {"Europe/Berlin", "repeated 02:30", {2021, 10, 31, 2, 30, 0}, utc(2021, 10, 31, 0, 30)},
        {"Europe/Berlin", "just after the repeat", {2021, 10, 31, 3, 0, 0}, utc(2021, 10, 31, 2)},
        {"America/New_York", "skipped 02:30", {2021, 3, 14, 2, 30, 0}, utc(2021, 3, 14, 7)},
        {"America/New_York", "repeated 01:30", {2021, 11, 7, 1, 30, 0}, utc(2021, 11, 7, 5, 30)},
        {"Australia/Lord_Howe", "half-hour gap", {2021, 10, 3, 2, 15, 0}, utc(2021, 10, 2, 15, 30)},
        {"Australia/Lord_Howe", "half-hour repeat", {2021, 4, 4, 1, 45, 0}, utc(2021, 4, 3, 14, 45)},
        {"America/Sao_Paulo", "skipped midnight", {2018, 11, 4, 12, 0, 0}, utc(2018, 11, 4, 3), true},
        {"America/Havana", "repeated midnight", {2021, 11, 7, 12, 0, 0}, utc(2021, 11, 7, 4), true},
        {"America/Havana", "rolled over into the repeat", {2021, 11, 6, 24, 30, 0}, utc(2021, 11, 7, 4, 30)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.zone) + ": " + c.what);
        // The C library quietly treats a zone it cannot find as UTC, so missing data would
        // otherwise look like wrong calendar results.
        ASSERT_TRUE(std::filesystem::exists(std::filesystem::path("/usr/share/zoneinfo") / c.zone))
            << "zone data (tzdata)";
        ScopedTZ zone(c.zone);
        Calendar local(TimeZone::local());
        Date made = local.date(c.local);
        // The midnight cases name noon of the day, and the start of that day is what gets
        // compared.
        EXPECT_EQ(c.startOfDay ? local.startOfDay(made) : made, c.expected);
    }
}

TEST(ClockTests, LocalCalendarFollowsDaylightSavingChanges) {
    // A POSIX rule counts offsets westwards, so CET-1 is one hour ahead of GMT. Summer time runs
    // from the last Sunday in March to the last Sunday in October.
    ScopedTZ berlin("CET-1CEST,M3.5.0,M10.5.0/3");
    Calendar local(TimeZone::local());
    // Clocks go from 02:00 to 03:00 on 2021-03-28.
    EXPECT_EQ(local.components(utc(2021, 3, 28, 0, 30)).hour, 1);
    // One hour after the previous check the local hour has moved by two, from 01:30 to 03:30.
    EXPECT_EQ(local.components(utc(2021, 3, 28, 1, 30)).hour, 3);
    EXPECT_EQ(TimeZone::local().secondsFromGMT(utc(2021, 3, 28, 1, 30)), 7200);
    // The day began before the change, so its midnight is still at +1, although noon is already at
    // +2.
    EXPECT_EQ(local.startOfDay(utc(2021, 3, 28, 12)), utc(2021, 3, 27, 23));
    // That day is 23 hours long.
    EXPECT_EQ(local.startOfNextDay(utc(2021, 3, 28, 12)), utc(2021, 3, 28, 22));
    // The offset follows the date asked for, not the present one: noon is 10:00 GMT in summer time
    // and 11:00 GMT in January.
    EXPECT_EQ(local.date({2021, 3, 28, 12, 0, 0}), utc(2021, 3, 28, 10));
    EXPECT_EQ(local.date({2021, 1, 15, 12, 0, 0}), utc(2021, 1, 15, 11));
}
