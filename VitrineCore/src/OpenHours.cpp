#include "VitrineCore/OpenHours.hpp"

#include <time.h>

#include <cmath>

namespace vitrinecore {
namespace {

// A calendar day, normalised (day 32 of January is the 1st of February).
struct Day {
    int year;
    int month;
    int day;
};

Day dayOf(orbis::Date date, const orbis::Calendar& calendar) {
    orbis::DateComponents parts = calendar.components(date);
    return {parts.year, parts.month, parts.day};
}

Day addingDays(Day day, int count) {
    struct tm parts {};
    parts.tm_year = day.year - 1900;
    parts.tm_mon = day.month - 1;
    parts.tm_mday = day.day + count;
    parts.tm_hour = 12;
    time_t seconds = timegm(&parts);
    gmtime_r(&seconds, &parts);
    return {parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday};
}

int offsetAt(const orbis::TimeZone& zone, std::int64_t unixSeconds) {
    return zone.secondsFromGMT(orbis::Date::fromUnix(static_cast<double>(unixSeconds)));
}

// The moment of the local time `time`:00 on `day`. In a gap the first moment
// after it; when the time occurs twice, the first occurrence.
orbis::Date settingTime(const HourComponents& time, Day day, const orbis::Calendar& calendar) {
    struct tm parts {};
    parts.tm_year = day.year - 1900;
    parts.tm_mon = day.month - 1;
    parts.tm_mday = day.day;
    parts.tm_hour = static_cast<int>(time.hour());
    parts.tm_min = static_cast<int>(time.minute());
    const std::int64_t wall = timegm(&parts);  // the local time read as if it were GMT

    // Offsets a day either side bound any change of offset around that time.
    const orbis::TimeZone& zone = calendar.timeZone();
    const int before = offsetAt(zone, wall - 86400);
    const int after = offsetAt(zone, wall + 86400);
    const std::int64_t early = wall - before;
    const std::int64_t late = wall - after;
    const bool earlyExists = offsetAt(zone, early) == before;
    const bool lateExists = offsetAt(zone, late) == after;
    if (earlyExists && lateExists) return orbis::Date::fromUnix(static_cast<double>(std::min(early, late)));
    if (earlyExists) return orbis::Date::fromUnix(static_cast<double>(early));
    if (lateExists) return orbis::Date::fromUnix(static_cast<double>(late));

    // Skipped: the change lies between `late` and `early`; find its instant.
    std::int64_t low = std::min(early, late);
    std::int64_t high = std::max(early, late);
    while (low < high) {
        std::int64_t middle = low + (high - low) / 2;
        if (offsetAt(zone, middle) == after)
            high = middle;
        else
            low = middle + 1;
    }
    return orbis::Date::fromUnix(static_cast<double>(low));
}

}  // namespace

namespace {

bool isOpenAtMinute(std::int64_t open, std::int64_t close, std::int64_t t) {
    if (open < close) return open < t && t < close;
    return t < close || open < t;
}

}  // namespace

bool OpenHours::isOpen(const HourComponents& at) const {
    return isOpenAtMinute(openAt_.minutesOfDay(), closeAt_.minutesOfDay(), at.minutesOfDay());
}

bool OpenHours::isOpen(orbis::Date at, const orbis::Calendar& calendar) const {
    orbis::DateComponents parts = calendar.components(at);
    return isOpenAtMinute(openAt_.minutesOfDay(), closeAt_.minutesOfDay(),
                          std::int64_t{parts.hour} * 60 + parts.minute);
}

bool OpenHours::isOpen(orbis::Date at) const {
    return isOpen(at, orbis::Calendar::current());
}

bool OpenHours::isOpenNow() const {
    return isOpen(orbis::Clock::current().now());
}

std::optional<DateInterval> OpenHours::dateInterval() const {
    return dateInterval(orbis::Clock::current().now(), orbis::Calendar::current());
}

std::optional<DateInterval> OpenHours::dateInterval(orbis::Date now, const orbis::Calendar& calendar) const {
    if (!std::isfinite(now.timeIntervalSinceReferenceDate)) return std::nullopt;
    orbis::DateComponents parts = calendar.components(now);
    const std::int64_t open = openAt_.minutesOfDay();
    const std::int64_t close = closeAt_.minutesOfDay();
    const std::int64_t t = std::int64_t{parts.hour} * 60 + parts.minute;
    const Day today = dayOf(now, calendar);

    if (open < close) {
        const Day base = t < close ? today : addingDays(today, 1);
        return DateInterval{settingTime(openAt_, base, calendar), settingTime(closeAt_, base, calendar)};
    }
    const Day start = t < close ? addingDays(today, -1) : today;
    return DateInterval{settingTime(openAt_, start, calendar), settingTime(closeAt_, addingDays(start, 1), calendar)};
}

std::string OpenHours::description() const {
    return openAt_.debugDescription() + " - " + closeAt_.debugDescription();
}

OpenHours OpenHours::decode(bedrock::Decoder& decoder) {
    auto c = decoder.container();
    HourComponents openAt = c.decode<HourComponents>("openAt");
    HourComponents closeAt = c.decode<HourComponents>("closeAt");
    std::optional<double> inactivityDelay = c.decodeIfPresent<double>("inactivityDelay");
    return OpenHours(openAt, closeAt, inactivityDelay);
}

void OpenHours::encode(bedrock::Encoder& encoder) const {
    auto c = encoder.container();
    c.encode("openAt", openAt_);
    c.encode("closeAt", closeAt_);
    c.encodeIfPresent("inactivityDelay", inactivityDelay_);
}

}  // namespace vitrinecore
