/*
 * Converts a time of day between "hour:minute" text and two numbers. Decoding reads one string and
 * hands it to fromRawValue, which makes the range checks; encoding writes what rawValue gives. Bad
 * text is an empty optional from fromRawValue but an exception from decode.
 */
#include "VitrineCore/HourComponents.hpp"

#include <charconv>

#include "VitrineCore/VideoDemoError.hpp"

namespace vitrinecore {
namespace {

// An optional single sign and one or more ASCII digits, within 64 bits.
std::optional<std::int64_t> parseInteger(std::string_view text) {
    std::string_view digits = text;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
    // Refuses a lone sign as well as empty text, so text.front() below has a character to read.
    if (digits.empty()) return std::nullopt;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
    }
    // from_chars takes a minus but not a plus.
    std::string_view number = text.front() == '+' ? digits : text;
    std::int64_t value = 0;
    auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    // Digits that overflow 64 bits end here with an out-of-range error.
    if (error != std::errc() || end != number.data() + number.size()) return std::nullopt;
    return value;
}

}  // namespace

std::optional<HourComponents> HourComponents::fromRawValue(std::string_view rawValue) {
    auto colon = rawValue.find(':');
    // Exactly one colon is allowed: "9" and "9:30:00" are both refused.
    if (colon == std::string_view::npos || rawValue.find(':', colon + 1) != std::string_view::npos) return std::nullopt;
    std::optional<std::int64_t> hour = parseInteger(rawValue.substr(0, colon));
    if (!hour || *hour < 0 || *hour > 23) return std::nullopt;
    std::optional<std::int64_t> minute = parseInteger(rawValue.substr(colon + 1));
    if (!minute || *minute < 0 || *minute > 59) return std::nullopt;
    return HourComponents(*hour, *minute);
}

// The numbers are not padded: "09:05" comes back as "9:5", which fromRawValue reads as the same
// time.
std::string HourComponents::rawValue() const {
    return std::to_string(hour_) + ":" + std::to_string(minute_);
}

std::string HourComponents::debugDescription() const {
    return "HourComponents(hour: " + std::to_string(hour_) + ", minute: " + std::to_string(minute_) + ")";
}

HourComponents HourComponents::decode(bedrock::Decoder& decoder) {
    std::string text = decoder.singleValueContainer().decode<std::string>();
    std::optional<HourComponents> parsed = fromRawValue(text);
    if (!parsed) throw VideoDemoError::invalidHourFormat();
    return *parsed;
}

void HourComponents::encode(bedrock::Encoder& encoder) const {
    encoder.singleValueContainer().encode(rawValue());
}

}  // namespace vitrinecore
