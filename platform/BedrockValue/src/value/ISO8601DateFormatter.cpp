/*
 * Converts between Date and ISO 8601 text of the form YYYY-MM-DDThh:mm:ss, with a fraction when
 * withFractionalSeconds_ is set. string() writes UTC with a Z and returns an empty text for a date
 * it cannot write. date() walks the text with Scanner, checks the fields and the zone, and returns
 * nullopt unless the whole text fits. Both go through seconds since 1970 and the platform's UTC
 * calendar functions.
 */
#include "BedrockValue/ISO8601DateFormatter.hpp"

#include <cmath>
#include <cstdio>
#include <ctime>

namespace bedrock {
namespace {

// 0000-01-01T00:00:00Z and 9999-12-31T23:59:59Z in seconds since 1970.
constexpr long long kFirstSecond = -62167219200LL;
constexpr long long kLastSecond = 253402300799LL;

// Reads fields from left to right; a failed number() or literal() leaves the position unchanged.
class Scanner {
public:
    explicit Scanner(std::string_view text) : text_(text) {}

    bool number(int digits, int& out) {
        if (text_.size() - position_ < static_cast<std::size_t>(digits)) return false;
        out = 0;
        for (int i = 0; i < digits; ++i) {
            char c = text_[position_ + i];
            if (c < '0' || c > '9') return false;
            out = out * 10 + (c - '0');
        }
        position_ += digits;
        return true;
    }

    bool literal(char c) {
        if (position_ >= text_.size() || text_[position_] != c) return false;
        ++position_;
        return true;
    }

    bool peek(char c) const { return position_ < text_.size() && text_[position_] == c; }

    // Digits after the decimal point, as a fraction of a second (nanosecond precision).
    bool fraction(double& out) {
        long long nanos = 0;
        int digits = 0;
        while (position_ < text_.size() && text_[position_] >= '0' && text_[position_] <= '9') {
            // Digits after the ninth are read but ignored, which also keeps nanos from
            // overflowing.
            if (digits < 9) nanos = nanos * 10 + (text_[position_] - '0');
            ++digits;
            ++position_;
        }
        if (digits == 0) return false;
        // "25" has two digits, so seven more factors of ten give 250000000, or 0.25.
        for (int i = digits; i < 9; ++i) nanos *= 10;
        out = static_cast<double>(nanos) / 1e9;
        return true;
    }

    bool atEnd() const { return position_ == text_.size(); }

private:
    std::string_view text_;
    std::size_t position_ = 0;
};

// month must be 1 to 12, as it indexes the table. By the leap rule February 1900 has 28 days and
// February 2000 has 29.
int daysInMonth(int year, int month) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : kDays[month - 1];
}

}  // namespace

std::string ISO8601DateFormatter::string(Date date) const {
    double unixTime = date.timeIntervalSince1970();
    if (!std::isfinite(unixTime)) return {};
    // floor keeps the remainder from going negative before 1970: -0.25 becomes second -1 plus 750
    // ms, written as 23:59:59.750.
    double whole = std::floor(unixTime);
    // Checked as a double, before a cast to an integer type that could not hold a huge value.
    if (whole < kFirstSecond || whole > kLastSecond) return {};
    auto seconds = static_cast<long long>(whole);
    int millis = 0;
    if (withFractionalSeconds_) {
        // A remainder of 0.9996 rounds to 1000, which three digits cannot show, so it carries into
        // the next second; the carry may pass the last allowed one, hence the second range check.
        millis = static_cast<int>(std::llround((unixTime - whole) * 1000));
        if (millis >= 1000) {
            ++seconds;
            millis -= 1000;
        }
        if (seconds > kLastSecond) return {};
    }
    std::time_t time = static_cast<std::time_t>(seconds);
    std::tm fields{};
    if (!gmtime_r(&time, &fields)) return {};
    char buffer[96];
    if (withFractionalSeconds_)
        std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", fields.tm_year + 1900,
                      fields.tm_mon + 1, fields.tm_mday, fields.tm_hour, fields.tm_min, fields.tm_sec, millis);
    else
        std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02dZ", fields.tm_year + 1900, fields.tm_mon + 1,
                      fields.tm_mday, fields.tm_hour, fields.tm_min, fields.tm_sec);
    return buffer;
}

std::optional<Date> ISO8601DateFormatter::date(std::string_view text) const {
    Scanner scan(text);
    int year, month, day, hour, minute, second;
    if (!(scan.number(4, year) && scan.literal('-') && scan.number(2, month) && scan.literal('-') &&
          scan.number(2, day) && scan.literal('T') && scan.number(2, hour) && scan.literal(':') &&
          scan.number(2, minute) && scan.literal(':') && scan.number(2, second)))
        return std::nullopt;
    double fraction = 0;
    bool hasFraction = scan.literal('.');
    if (hasFraction && !scan.fraction(fraction)) return std::nullopt;
    // The fraction must be present exactly when the formatter is set for it.
    if (hasFraction != withFractionalSeconds_) return std::nullopt;

    int offsetSeconds = 0;
    if (!scan.literal('Z')) {
        int sign = scan.peek('+') ? 1 : scan.peek('-') ? -1 : 0;
        int offsetHours, offsetMinutes;
        if (sign == 0 || !(scan.literal(sign > 0 ? '+' : '-') && scan.number(2, offsetHours) && scan.literal(':') &&
                           scan.number(2, offsetMinutes)))
            return std::nullopt;
        if (offsetHours > 23 || offsetMinutes > 59) return std::nullopt;
        offsetSeconds = sign * (offsetHours * 3600 + offsetMinutes * 60);
    }
    if (!scan.atEnd()) return std::nullopt;
    // The month is tested first because daysInMonth() indexes by it. Second 60 is refused, so leap
    // seconds do not parse.
    if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month) || hour > 23 || minute > 59 || second > 59)
        return std::nullopt;

    std::tm fields{};
    fields.tm_year = year - 1900;
    fields.tm_mon = month - 1;
    fields.tm_mday = day;
    fields.tm_hour = hour;
    fields.tm_min = minute;
    fields.tm_sec = second;
    // timegm reads the fields as UTC, so the offset is taken off: 1970-01-01T02:00:00+02:00 gives
    // 7200 - 7200 = 0.
    long long unixSeconds = static_cast<long long>(timegm(&fields)) - offsetSeconds;
    return Date{static_cast<double>(unixSeconds - static_cast<long long>(Date::kReferenceToUnix)) + fraction};
}

}  // namespace bedrock
