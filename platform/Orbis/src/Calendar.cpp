#include "Orbis/Calendar.hpp"

#include <time.h>

#include <cmath>

namespace orbis {

namespace {

DateComponents fromTm(const struct tm& parts) {
    return {parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday, parts.tm_hour,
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
    if (zone_.isLocal()) return Date::fromUnix(static_cast<double>(mktime(&parts)));
    time_t asGmt = timegm(&parts);
    return Date::fromUnix(static_cast<double>(asGmt - zone_.secondsFromGMT(Date::fromUnix(0))));
}

Date Calendar::startOfDay(Date date) const {
    DateComponents parts = components(date);
    parts.hour = parts.minute = parts.second = 0;
    return this->date(parts);
}

Date Calendar::startOfNextDay(Date date) const {
    DateComponents parts = components(date);
    parts.day += 1;
    parts.hour = parts.minute = parts.second = 0;
    return this->date(parts);
}

}  // namespace orbis
