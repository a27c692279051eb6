#pragma once
// A span of time from a start date to an end date.

#include "BedrockValue/Value.hpp"

namespace vitrinecore {

struct DateInterval {
    bedrock::Date start;
    bedrock::Date end;

    double duration() const { return end.timeIntervalSince(start); }
    friend bool operator==(const DateInterval&, const DateInterval&) = default;
};

}  // namespace vitrinecore
