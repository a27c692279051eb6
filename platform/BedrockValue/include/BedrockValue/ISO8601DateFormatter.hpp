#pragma once
// Internet date-time texts (RFC 3339), always in UTC when written:
// "2019-10-02T14:05:09Z", or with milliseconds "2019-10-02T14:05:09.123Z".
// Reading takes "Z" or a "+hh:mm"/"-hh:mm" offset. A formatter without
// fractional seconds refuses a text that has them, and one with them refuses
// a text without them. Stateless; safe to use from any thread.

#include <optional>
#include <string>
#include <string_view>

#include "BedrockValue/Value.hpp"

namespace bedrock {

class ISO8601DateFormatter {
public:
    explicit ISO8601DateFormatter(bool withFractionalSeconds = false) : withFractionalSeconds_(withFractionalSeconds) {}

    // The empty text for a date that is not finite or beyond year 9999.
    std::string string(Date date) const;
    std::optional<Date> date(std::string_view text) const;

    bool withFractionalSeconds() const { return withFractionalSeconds_; }

private:
    bool withFractionalSeconds_ = false;
};

}  // namespace bedrock
