#pragma once
// Calendar arithmetic in one time zone: a date's local components, the date
// of given components, and the start of a day. Gregorian calendar only; a
// local time is resolved against the zone's offsets around it (so daylight
// saving changes are handled the same in every zone), never left to mktime.

#include <cstdint>

#include "Orbis/Clock.hpp"

namespace orbis {

struct DateComponents {
    int year = 2001;
    int month = 1;  // 1...12
    int day = 1;    // 1...31
    int hour = 0;   // 0...23
    int minute = 0;
    int second = 0;
    int weekday = 0;  // 1 = Sunday ... 7 = Saturday; ignored when making a date

    friend bool operator==(const DateComponents&, const DateComponents&) = default;
};

class Calendar {
public:
    explicit Calendar(TimeZone zone) : zone_(std::move(zone)) {}
    // In the time zone of Clock::current().
    static Calendar current() { return Calendar(Clock::current().timeZone()); }

    const TimeZone& timeZone() const { return zone_; }

    // Whole seconds; the fraction of a second is dropped.
    DateComponents components(Date date) const;
    // Fields out of range roll over (month 13 is January of the next year,
    // day 0 the last day of the month before). A local time that a change of
    // offset skips (clocks going forward) gives the first moment after the
    // gap; one that occurs twice (clocks going back), its first occurrence.
    Date date(const DateComponents& components) const;
    // The first moment of the day: its 00:00:00, resolved as date() does.
    Date startOfDay(Date date) const;
    // The start of the following day ("next midnight").
    Date startOfNextDay(Date date) const;

private:
    // The moment of a local time given as seconds since 1970 read as GMT.
    Date moment(std::int64_t wall) const;

    TimeZone zone_;
};

}  // namespace orbis
