#pragma once
// A store's daily opening and closing time: is the store open at a moment,
// and which open interval is the current or the next one. Hours that close
// at or before they open span midnight. Both ends are closed: the opening
// minute and the closing minute count as closed, and with equal times the
// store is open at every minute but that one.
//
// The plain queries read the clock (orbis::Clock::current()) and the
// calendar of its time zone at each call; the forms that take a calendar do
// the same work in that calendar, so any zone can be asked about.
//
// Coded as {"openAt": "9:0", "closeAt": "18:30", "inactivityDelay": 5}; the
// delay is optional and only carried. Values are made by decoding.

#include <optional>
#include <string>

#include "BedrockValue/Coding.hpp"
#include "Orbis/Calendar.hpp"
#include "VitrineCore/DateInterval.hpp"
#include "VitrineCore/HourComponents.hpp"

namespace vitrinecore {

class OpenHours {
public:
    const HourComponents& openAt() const { return openAt_; }
    const HourComponents& closeAt() const { return closeAt_; }
    const std::optional<double>& inactivityDelay() const { return inactivityDelay_; }

    bool isOpen(const HourComponents& at) const;
    // The hour and minute of `at` in the calendar (seconds are ignored).
    bool isOpen(orbis::Date at) const;
    bool isOpen(orbis::Date at, const orbis::Calendar& calendar) const;
    bool isOpenNow() const;

    // The open interval in progress, else the next one, each end at second 0
    // on its local day. A local time that a daylight-saving change skips is
    // taken as the first moment after the gap; one that occurs twice as its
    // first occurrence.
    std::optional<DateInterval> dateInterval() const;
    std::optional<DateInterval> dateInterval(orbis::Date now, const orbis::Calendar& calendar) const;

    // "HourComponents(hour: 9, minute: 0) - HourComponents(hour: 18, minute: 30)"
    std::string description() const;

    // Keys read in the order openAt, closeAt, inactivityDelay; the first
    // failure ends decoding. Times are not checked against each other.
    static OpenHours decode(bedrock::Decoder& decoder);
    void encode(bedrock::Encoder& encoder) const;

private:
    OpenHours(HourComponents openAt, HourComponents closeAt, std::optional<double> inactivityDelay)
        : openAt_(openAt), closeAt_(closeAt), inactivityDelay_(inactivityDelay) {}

    HourComponents openAt_;
    HourComponents closeAt_;
    std::optional<double> inactivityDelay_;
};

}  // namespace vitrinecore
