#pragma once
// How a JSON coder writes and reads dates. Property lists always use their
// own date type and ignore these.
//
//   deferredToDate                 seconds since 2001-01-01 UTC as a number (the default)
//   secondsSince1970               seconds since 1970-01-01 UTC as a number
//   millisecondsSince1970          milliseconds since 1970-01-01 UTC as a number
//   iso8601                        internet date-time text, "2019-10-02T14:05:09Z"
//   iso8601WithFractionalSeconds   with milliseconds, "2019-10-02T14:05:09.123Z"; reading also
//                                  takes the text without a fraction
//   formatted                      a text written and read by the caller's functions
//   custom                         the caller's functions code the date themselves

#include <functional>
#include <optional>
#include <string>

#include "BedrockValue/Value.hpp"

namespace bedrock {

class Decoder;
class Encoder;

enum class DateStrategyKind {
    deferredToDate,
    secondsSince1970,
    millisecondsSince1970,
    iso8601,
    iso8601WithFractionalSeconds,
    formatted,
    custom,
};

class DateDecodingStrategy {
public:
    using Parse = std::function<std::optional<Date>(const std::string&)>;
    using Custom = std::function<Date(Decoder&)>;

    static DateDecodingStrategy deferredToDate() { return DateDecodingStrategy(DateStrategyKind::deferredToDate); }
    static DateDecodingStrategy secondsSince1970() { return DateDecodingStrategy(DateStrategyKind::secondsSince1970); }
    static DateDecodingStrategy millisecondsSince1970() {
        return DateDecodingStrategy(DateStrategyKind::millisecondsSince1970);
    }
    static DateDecodingStrategy iso8601() { return DateDecodingStrategy(DateStrategyKind::iso8601); }
    static DateDecodingStrategy iso8601WithFractionalSeconds() {
        return DateDecodingStrategy(DateStrategyKind::iso8601WithFractionalSeconds);
    }
    // A text the function answers nothing for is a dataCorrupted error.
    static DateDecodingStrategy formatted(Parse parse);
    // The function reads the value itself (usually through singleValueContainer()).
    static DateDecodingStrategy custom(Custom decode);

    DateStrategyKind kind() const { return kind_; }
    const Parse& parse() const { return parse_; }
    const Custom& customDecode() const { return custom_; }

private:
    explicit DateDecodingStrategy(DateStrategyKind kind) : kind_(kind) {}

    DateStrategyKind kind_ = DateStrategyKind::deferredToDate;
    Parse parse_;
    Custom custom_;
};

class DateEncodingStrategy {
public:
    using Format = std::function<std::string(Date)>;
    using Custom = std::function<void(Date, Encoder&)>;

    static DateEncodingStrategy deferredToDate() { return DateEncodingStrategy(DateStrategyKind::deferredToDate); }
    static DateEncodingStrategy secondsSince1970() { return DateEncodingStrategy(DateStrategyKind::secondsSince1970); }
    static DateEncodingStrategy millisecondsSince1970() {
        return DateEncodingStrategy(DateStrategyKind::millisecondsSince1970);
    }
    static DateEncodingStrategy iso8601() { return DateEncodingStrategy(DateStrategyKind::iso8601); }
    static DateEncodingStrategy iso8601WithFractionalSeconds() {
        return DateEncodingStrategy(DateStrategyKind::iso8601WithFractionalSeconds);
    }
    static DateEncodingStrategy formatted(Format format);
    // The function writes the value itself; writing nothing gives an empty object.
    static DateEncodingStrategy custom(Custom encode);

    DateStrategyKind kind() const { return kind_; }
    const Format& format() const { return format_; }
    const Custom& customEncode() const { return custom_; }

private:
    explicit DateEncodingStrategy(DateStrategyKind kind) : kind_(kind) {}

    DateStrategyKind kind_ = DateStrategyKind::deferredToDate;
    Format format_;
    Custom custom_;
};

}  // namespace bedrock
