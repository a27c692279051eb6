/*
 * Tests opening hours given as two wall-clock times: whether a moment is open, which interval is
 * current or next, and how the hours are read from and written to JSON. Most cases pass a date and
 * a fixed-offset calendar; the daylight-saving cases use the process's local zone, and the plain
 * queries take time and zone from the current Clock. Expected intervals are instants, so the same
 * wall times can span a different number of hours when the offset changes. A test that installs a
 * Clock has to remove it again.
 */
#include <gtest/gtest.h>
#include <time.h>

#include <cstdlib>

#include "BedrockValue/Coding.hpp"
#include "Orbis/Calendar.hpp"
#include "Orbis/Clock.hpp"
#include "VitrineCore/OpenHours.hpp"
#include "VitrineCore/VideoDemoError.hpp"

namespace {

using orbis::Calendar;
using orbis::Date;
using orbis::DateComponents;
using orbis::TimeZone;
using vitrinecore::DateInterval;
using vitrinecore::OpenHours;

// The daylight-saving cases need a zone that changes its offset, and orbis
// offers only the system's local zone for that: this test program runs in
// Europe/Berlin, set before main() starts any thread. Every other case
// passes its own fixed-offset calendar, so it does not depend on the zone.
const bool kBerlin = [] {
    // The final 1 overwrites a TZ already in the environment, and tzset() makes the C library take
    // up the new value.
    setenv("TZ", "Europe/Berlin", 1);
    tzset();
    return true;
}();

// Goes through the JSON decoder, so malformed times throw here. The text is inserted unescaped and
// must not contain quotes.
OpenHours hours(const char* openAt, const char* closeAt) {
    std::string json = std::string(R"({"openAt":")") + openAt + R"(","closeAt":")" + closeAt + R"("})";
    return bedrock::JSONDecoder().decode<OpenHours>(std::string_view(json));
}

// A day in a zone two hours east of GMT, where the tests' "today" is 2024-05-15.
const Calendar kCalendar(TimeZone::fixed(2 * 3600));

Date local(int day, int hour, int minute, int second = 0, const Calendar& calendar = kCalendar) {
    return calendar.date(DateComponents{2024, 5, day, hour, minute, second});
}

// The days are days of May 2024. Minutes of the expected start and end are not stored: starts fall
// on the hour, and the loop works out the end minute.
struct Row {
    const char* openAt;
    const char* closeAt;
    int hour, minute, second;
    bool open;
    int startDay, startHour;
    int endDay, endHour;
};

TEST(OpenHoursTest, OpenOrClosedAndTheCurrentOrNextInterval) {
    // Whole minutes count, and both boundary minutes are closed: 9:00:30 is closed but 17:59:59 is
    // open. The interval moves on at closing time, so 18:00 on the 15th already gives the 16th,
    // while 9:00:30 still gives the 15th. For 22:00-6:00, 2:00 on the 15th belongs to the interval
    // begun on the 14th. Equal times mean open around the clock except for that one minute: at
    // 8:00 the interval runs from 9:00 on the 14th to 9:00 on the 15th.
    const Row rows[] = {
        // Within one day.
        {"9:00", "18:00", 8, 0, 0, false, 15, 9, 15, 18},
        {"9:00", "18:00", 9, 0, 30, false, 15, 9, 15, 18},  // the opening minute is closed
        {"9:00", "18:00", 9, 1, 0, true, 15, 9, 15, 18},
        {"9:00", "18:00", 17, 59, 59, true, 15, 9, 15, 18},
        {"9:00", "18:00", 18, 0, 0, false, 16, 9, 16, 18},  // the closing minute is closed
        {"9:00", "18:00", 23, 0, 0, false, 16, 9, 16, 18},
        {"9:00", "18:00", 0, 0, 0, false, 15, 9, 15, 18},
        // Spanning midnight.
        {"22:00", "6:00", 23, 0, 0, true, 15, 22, 16, 6},
        {"22:00", "6:00", 2, 0, 0, true, 14, 22, 15, 6},
        {"22:00", "6:00", 5, 59, 0, true, 14, 22, 15, 6},
        {"22:00", "6:00", 6, 0, 0, false, 15, 22, 16, 6},
        {"22:00", "6:00", 12, 0, 0, false, 15, 22, 16, 6},
        {"22:00", "6:00", 22, 0, 0, false, 15, 22, 16, 6},
        {"22:00", "6:00", 22, 1, 0, true, 15, 22, 16, 6},
        // Equal times.
        {"9:00", "9:00", 8, 0, 0, true, 14, 9, 15, 9},
        {"9:00", "9:00", 9, 0, 0, false, 15, 9, 16, 9},
        {"9:00", "9:00", 9, 1, 0, true, 15, 9, 16, 9},
        // Midnight itself.
        {"0:00", "23:59", 0, 0, 0, false, 15, 0, 15, 23},
        {"0:00", "23:59", 23, 59, 0, false, 16, 0, 16, 23},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.openAt) + "-" + row.closeAt + " at " + std::to_string(row.hour) + ":" +
                     std::to_string(row.minute) + ":" + std::to_string(row.second));
        OpenHours openHours = hours(row.openAt, row.closeAt);
        const Date now = local(15, row.hour, row.minute, row.second);
        EXPECT_EQ(openHours.isOpen(now, kCalendar), row.open);

        auto interval = openHours.dateInterval(now, kCalendar);
        ASSERT_TRUE(interval);
        const int endMinute = std::string(row.closeAt) == "23:59" ? 59 : 0;
        EXPECT_EQ(interval->start, local(row.startDay, row.startHour, 0));
        EXPECT_EQ(interval->end, local(row.endDay, row.endHour, endMinute));
    }
}

TEST(OpenHoursTest, PlainQueriesUseTheClockAndItsZone) {
    auto clock = std::make_shared<orbis::ManualClock>(local(15, 8, 59), TimeZone::fixed(2 * 3600));
    orbis::Clock::setCurrent(clock);
    OpenHours openHours = hours("9:00", "18:00");

    EXPECT_FALSE(openHours.isOpenNow());
    EXPECT_EQ(openHours.dateInterval(), (DateInterval{local(15, 9, 0), local(15, 18, 0)}));
    // Two minutes are needed: from 8:59, one would land on 9:00, which is still closed.
    clock->advance(std::chrono::minutes(2));
    EXPECT_TRUE(openHours.isOpenNow());
    EXPECT_TRUE(openHours.isOpen(local(15, 12, 0)));

    // The instant stays 7:01 GMT; only the zone used to read it changes, and there the wall time
    // lies before opening.
    clock->setTimeZone(TimeZone::fixed(-7 * 3600));  // now 2:01 in the morning there
    EXPECT_FALSE(openHours.isOpenNow());
    // Removes the manual clock, which would otherwise stay current for later tests.
    orbis::Clock::setCurrent(nullptr);
}

TEST(OpenHoursTest, TimeOfDayQueriesExcludeBothEnds) {
    // The optional is dereferenced unchecked, so only text that parses may be passed.
    auto at = [](const char* text) { return *vitrinecore::HourComponents::fromRawValue(text); };
    OpenHours overnight = hours("22:00", "6:00");
    EXPECT_TRUE(overnight.isOpen(at("0:0")));
    EXPECT_FALSE(overnight.isOpen(at("6:0")));
    EXPECT_FALSE(overnight.isOpen(at("22:0")));
    EXPECT_TRUE(overnight.isOpen(at("22:1")));
    EXPECT_FALSE(overnight.isOpen(at("21:59")));
}

// Berlin: clocks go forward on 2024-03-31 at 2:00 (to 3:00, GMT+1 to GMT+2)
// and back on 2024-10-27 at 3:00 (to 2:00).
Date gmt(int month, int day, int hour, int minute = 0) {
    // Expected values are given in GMT because a Berlin wall time such as 2:30 on 27 October names
    // two instants.
    return Calendar(TimeZone::gmt()).date(DateComponents{2024, month, day, hour, minute, 0});
}

TEST(OpenHoursTest, IntervalsFollowTheCalendarAcrossDaylightSavingChanges) {
    ASSERT_TRUE(kBerlin);
    const Calendar berlin(TimeZone::local());
    // Stops early if the system lacks the zone data; without the change to GMT+2 the expected
    // values below would be meaningless.
    ASSERT_EQ(TimeZone::local().secondsFromGMT(gmt(3, 31, 12)), 7200) << "zone data for Europe/Berlin";

    struct Case {
        const char* name;
        const char* openAt;
        const char* closeAt;
        Date now;
        Date start, end;
        double hoursLong;
    };
    // The end points keep their wall time while the length varies: 22:00 at GMT+1 is 21:00 GMT and
    // 6:00 at GMT+2 is 4:00 GMT, so that night lasts 7 hours. In the skipped hour 2:30 does not
    // exist, and opening moves to the first instant after the gap, 1:00 GMT or 3:00 local time. In
    // the repeated hour the first 2:30 counts, 0:30 GMT; closing at 18:00 GMT+1 is 17:00 GMT, 16.5
    // hours later.
    const Case cases[] = {
        {"overnight, one hour short", "22:00", "6:00", gmt(3, 30, 22), gmt(3, 30, 21), gmt(3, 31, 4), 7},
        {"overnight, one hour long", "22:00", "6:00", gmt(10, 26, 22), gmt(10, 26, 20), gmt(10, 27, 5), 9},
        {"tomorrow's opening keeps its wall time", "9:00", "18:00", gmt(3, 30, 18), gmt(3, 31, 7), gmt(3, 31, 16), 9},
        {"opening inside the skipped hour", "2:30", "18:00", gmt(3, 31, 0, 30), gmt(3, 31, 1), gmt(3, 31, 16), 15},
        {"opening inside the repeated hour", "2:30", "18:00", gmt(10, 26, 23), gmt(10, 27, 0, 30), gmt(10, 27, 17),
         16.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto interval = hours(c.openAt, c.closeAt).dateInterval(c.now, berlin);
        ASSERT_TRUE(interval);
        EXPECT_EQ(interval->start, c.start);
        EXPECT_EQ(interval->end, c.end);
        EXPECT_EQ(interval->duration(), c.hoursLong * 3600);
    }

    // 3:30 summer time is half an hour after the gap.
    EXPECT_TRUE(hours("3:00", "4:00").isOpen(gmt(3, 31, 1, 30), berlin));
    // 1:30 GMT reads 3:30 on the wall that day, so it is past this closing time; with the winter
    // offset it would read 2:30 and count as open.
    EXPECT_FALSE(hours("2:00", "3:00").isOpen(gmt(3, 31, 1, 30), berlin));
}

TEST(OpenHoursTest, CodingAndDescription) {
    bedrock::JSONDecoder decoder;
    OpenHours plain = decoder.decode<OpenHours>(std::string_view(R"({"openAt":"09:00","closeAt":"18:30"})"));
    EXPECT_EQ(plain.inactivityDelay(), std::nullopt);
    // Leading zeros are accepted but not written back, so 09:00 returns as 9:0, and an absent
    // delay leaves no key.
    EXPECT_EQ(bedrock::JSONEncoder().encodeToString(plain), R"({"openAt":"9:0","closeAt":"18:30"})");
    EXPECT_EQ(plain.description(), "HourComponents(hour: 9, minute: 0) - HourComponents(hour: 18, minute: 30)");

    OpenHours delayed =
        decoder.decode<OpenHours>(std::string_view(R"({"openAt":"9:0","closeAt":"8:0","inactivityDelay":5.5})"));
    EXPECT_EQ(delayed.inactivityDelay(), 5.5);
    EXPECT_EQ(bedrock::JSONEncoder().encodeToString(delayed),
              R"({"openAt":"9:0","closeAt":"8:0","inactivityDelay":5.5})");
    // An explicit null is read like an absent key.
    EXPECT_EQ(decoder.decode<OpenHours>(std::string_view(R"({"openAt":"9:0","closeAt":"8:0","inactivityDelay":null})"))
                  .inactivityDelay(),
              std::nullopt);

    // Reduces each outcome to a word for comparison. An invalid hour surfaces as VideoDemoError
    // itself, not wrapped in a DecodingError, so it needs its own catch.
    auto kindOf = [&](const char* json) -> std::string {
        try {
            decoder.decode<OpenHours>(std::string_view(json));
            return "decoded";
        } catch (const vitrinecore::VideoDemoError& error) {
            return error.errorCase() == vitrinecore::VideoDemoError::Case::invalidHourFormat ? "invalidHourFormat"
                                                                                             : "other";
        } catch (const bedrock::DecodingError& error) {
            switch (error.kind()) {
                case bedrock::DecodingError::Kind::keyNotFound:
                    return "keyNotFound";
                case bedrock::DecodingError::Kind::typeMismatch:
                    return "typeMismatch";
                default:
                    return "other";
            }
        }
    };
    // 24:00 has the right type but an hour out of range, whereas the number 900 below fails on its
    // type.
    EXPECT_EQ(kindOf(R"({"openAt":"24:00","closeAt":"8:0"})"), "invalidHourFormat");
    EXPECT_EQ(kindOf(R"({"openAt":"9:00"})"), "keyNotFound");
    EXPECT_EQ(kindOf(R"({"closeAt":"24:00"})"), "keyNotFound") << "openAt is read first";
    EXPECT_EQ(kindOf(R"({"openAt":900,"closeAt":"8:0"})"), "typeMismatch");
    EXPECT_EQ(kindOf(R"({"openAt":"9:0","closeAt":"8:0","inactivityDelay":"5"})"), "typeMismatch");
    EXPECT_EQ(kindOf(R"({"openAt":"9:00","closeAt":"9:00"})"), "decoded");
}

}  // namespace
