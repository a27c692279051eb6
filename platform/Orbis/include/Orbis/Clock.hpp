#pragma once
// The injectable clock: wall time, monotonic uptime and the local time zone.
// Every timer and asyncAfter deadline is measured on Clock::current(). Tests
// install a ManualClock and advance it; due timers then fire without sleeping.

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "Bedrock/Value.hpp"

namespace orbis {

using Date = bedrock::Date;

// A time zone: either the system's local zone or a fixed offset from GMT.
class TimeZone {
public:
    static TimeZone local();
    static TimeZone gmt() { return fixed(0, "GMT"); }
    static TimeZone fixed(int secondsFromGMT, std::string identifier = {});

    int secondsFromGMT(Date at) const;
    const std::string& identifier() const { return identifier_; }
    bool isLocal() const { return isLocal_; }

    friend bool operator==(const TimeZone&, const TimeZone&) = default;

private:
    bool isLocal_ = true;
    int fixedOffset_ = 0;
    std::string identifier_;
};

class Clock {
public:
    virtual ~Clock() = default;
    // Wall-clock time.
    virtual Date now() const = 0;
    // Monotonic time since an arbitrary origin; deadlines are measured on it.
    virtual std::chrono::nanoseconds uptime() const = 0;
    virtual TimeZone timeZone() const { return TimeZone::local(); }
    // True for a clock whose time moves only when told (no real waiting).
    virtual bool isManual() const { return false; }

    static Clock& current();
    // Installs a clock for the whole process; nullptr restores the system clock.
    static void setCurrent(std::shared_ptr<Clock> clock);
    static std::shared_ptr<Clock> currentShared();
};

class SystemClock final : public Clock {
public:
    Date now() const override;
    std::chrono::nanoseconds uptime() const override;
};

// A clock that stands still until advanced. Advancing fires every timer and
// delayed block that falls due, in deadline order, on their queues.
class ManualClock final : public Clock {
public:
    explicit ManualClock(Date start = Date{0}, TimeZone zone = TimeZone::gmt());

    Date now() const override;
    std::chrono::nanoseconds uptime() const override;
    TimeZone timeZone() const override;
    bool isManual() const override { return true; }

    void advance(std::chrono::duration<double> by);
    void setTimeZone(TimeZone zone);

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace orbis
