#pragma once
// A time of day on a 24-hour clock, hour 0-23 and minute 0-59, whose outside
// form is the text "H:M" (no leading zeros: 9:5, 0:0, 23:30). Values are made
// only from that text or by decoding it, so every value is within range.
// Compared by minutes of the day.

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "BedrockValue/Coding.hpp"

namespace vitrinecore {

class HourComponents {
public:
    // Parses "H:M": exactly one colon, each side an optional sign and one or
    // more decimal digits with nothing else (no blanks), hour 0-23, minute
    // 0-59; leading zeros are allowed. Nothing for any other text.
    static std::optional<HourComponents> fromRawValue(std::string_view rawValue);

    std::int64_t hour() const { return hour_; }
    std::int64_t minute() const { return minute_; }
    std::int64_t minutesOfDay() const { return hour_ * 60 + minute_; }

    std::string rawValue() const;
    // The generic printed form: HourComponents(hour: 9, minute: 30).
    std::string debugDescription() const;

    // One text; a text that does not parse throws
    // VideoDemoError::invalidHourFormat(), a value that is not a text the
    // decoder's type mismatch.
    static HourComponents decode(bedrock::Decoder& decoder);
    void encode(bedrock::Encoder& encoder) const;

    friend bool operator==(const HourComponents& a, const HourComponents& b) {
        return a.minutesOfDay() == b.minutesOfDay();
    }
    friend std::strong_ordering operator<=>(const HourComponents& a, const HourComponents& b) {
        return a.minutesOfDay() <=> b.minutesOfDay();
    }

private:
    HourComponents(std::int64_t hour, std::int64_t minute) : hour_(hour), minute_(minute) {}

    std::int64_t hour_ = 0;
    std::int64_t minute_ = 0;
};

}  // namespace vitrinecore
