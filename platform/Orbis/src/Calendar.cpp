/*
 * Converts between moments and wall-clock fields in the calendar's time zone. Going to fields
 * applies the zone's offset at that moment; going back treats the fields as if they were UTC and
 * lets moment() find the real offset. The day boundaries are built from these two conversions, so
 * they also hold on days when the offset changes.
 */
#include "Orbis/Calendar.hpp"

#include <time.h>

#include <algorithm>
#include <cmath>

namespace orbis {

namespace {

DateComponents fromTm(const struct tm& parts) {
    // struct tm counts years from 1900, and months and weekdays from 0, so here January is 1 and
    // Sunday is 1.
    return {parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday,    parts.tm_hour,
            parts.tm_min,         parts.tm_sec,     parts.tm_wday + 1};
}

struct tm toTm(const DateComponents& components) {
    struct tm parts {};
    parts.tm_year = components.year - 1900;
    parts.tm_mon = components.month - 1;
    parts.tm_mday = components.day;
    parts.tm_hour = components.hour;
    parts.tm_min = components.minute;
    parts.tm_sec = components.second;
    parts.tm_isdst = -1;
    return parts;
}

}  // namespace

DateComponents Calendar::components(Date date) const {
    // Rounds down also before 1970: -0.5 becomes -1, where a plain cast would give 0, the
    // following second.
    time_t seconds = static_cast<time_t>(std::floor(date.timeIntervalSince1970()));
    struct tm parts {};
    if (zone_.isLocal()) {
        localtime_r(&seconds, &parts);
    } else {
        seconds += zone_.secondsFromGMT(date);
        gmtime_r(&seconds, &parts);
    }
    return fromTm(parts);
}

Date Calendar::date(const DateComponents& components) const {
    struct tm parts = toTm(components);
    // timegm carries fields that are out of range, so January 32 becomes February 1;
    // startOfNextDay() relies on this.
    return moment(static_cast<std::int64_t>(timegm(&parts)));
}

Date Calendar::moment(std::int64_t wall) const {
    auto offsetAt = [this](std::int64_t unixSeconds) {
        return zone_.secondsFromGMT(Date::fromUnix(static_cast<double>(unixSeconds)));
    };
    auto at = [](std::int64_t unixSeconds) { return Date::fromUnix(static_cast<double>(unixSeconds)); };

    // Offsets a day either side bound any change of offset around that time.
    const int before = offsetAt(wall - 86400);
    const int after = offsetAt(wall + 86400);
    const std::int64_t early = wall - before;
    const std::int64_t late = wall - after;
    const bool earlyExists = offsetAt(early) == before;
    const bool lateExists = offsetAt(late) == after;
    // Without a change both candidates are the same moment.
    if (earlyExists && lateExists) return at(std::min(early, late));  // repeated: the first
    if (earlyExists) return at(early);
    if (lateExists) return at(late);

    // Skipped: the change lies between `late` and `early`; the first moment after it.
    std::int64_t low = std::min(early, late);
    std::int64_t high = std::max(early, late);
    // Finds the first second with the new offset. If clocks go from +1 h to +2 h at 01:00 UTC, a
    // wall time of 02:30 searches 00:30 to 01:30 UTC and gives 01:00 UTC, shown as 03:00.
    while (low < high) {
        std::int64_t middle = low + (high - low) / 2;
        if (offsetAt(middle) == after)
            high = middle;
        else
            low = middle + 1;
    }
    return at(low);
}

Date Calendar::startOfDay(Date date) const {
    DateComponents parts = components(date);
    parts.hour = parts.minute = parts.second = 0;
    return this->date(parts);
}

Date Calendar::startOfNextDay(Date date) const {
    DateComponents parts = components(date);
    // Steps the calendar day rather than adding 86400 seconds, as a day with a clock change may
    // last 23 or 25 hours.
    parts.day += 1;
    parts.hour = parts.minute = parts.second = 0;
    return this->date(parts);
}

}  // namespace orbis
