/*
 * Tells whether a moment falls within daily opening hours, and finds the period that is running or
 * comes next. Both work in minutes since midnight, and a closing time not later than the opening
 * time means a period that runs past midnight. The overloads without a clock or calendar fill in
 * the current ones and pass the work on.
 */
#include "VitrineCore/OpenHours.hpp"

#include <cmath>

namespace vitrinecore {
namespace {

// The moment of the local time `time`:00, `days` days after the day of
// `today` (the calendar resolves skipped and repeated local times).
orbis::Date settingTime(const HourComponents& time, const orbis::DateComponents& today, int days,
                        const orbis::Calendar& calendar) {
    // The day can be 0 or one past the month's end here; the calendar carries it into the
    // neighbouring month.
    return calendar.date(
        {today.year, today.month, today.day + days, static_cast<int>(time.hour()), static_cast<int>(time.minute()), 0});
}

// Both ends are excluded. For 9:00 to 17:00 (540 and 1020), 541 is open and 1020 is closed. For
// 22:00 to 2:00 (1320 and 120), 60 is open through the first test and 600 is closed.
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
    // A NaN or infinite date has no calendar day to start from.
    if (!std::isfinite(now.timeIntervalSinceReferenceDate)) return std::nullopt;
    orbis::DateComponents parts = calendar.components(now);
    const std::int64_t open = openAt_.minutesOfDay();
    const std::int64_t close = closeAt_.minutesOfDay();
    const std::int64_t t = std::int64_t{parts.hour} * 60 + parts.minute;

    if (open < close) {
        // With 9:00 to 17:00, both 8:00 and 12:00 give today's period; from 17:00 on it is
        // tomorrow's.
        const int day = t < close ? 0 : 1;
        return DateInterval{settingTime(openAt_, parts, day, calendar), settingTime(closeAt_, parts, day, calendar)};
    }
    // With 22:00 to 2:00, at 1:00 the period began yesterday; at 10:00 it begins today and ends
    // tomorrow.
    const int start = t < close ? -1 : 0;
    return DateInterval{settingTime(openAt_, parts, start, calendar),
                        settingTime(closeAt_, parts, start + 1, calendar)};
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
