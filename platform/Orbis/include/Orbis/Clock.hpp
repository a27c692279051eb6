#pragma once
// The injectable clock: wall time, monotonic uptime and the local time zone.
// Every timer and asyncAfter deadline is measured on Clock::current(). Tests
// install a ManualClock and advance it; due timers then fire without sleeping.

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "BedrockValue/Value.hpp"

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
    // Installs a clock for the whole process; nullptr restores the system
    // clock. Pending deadlines keep the time they had left, except a date
    // timer's on a running clock, which stays on the system's wall clock. A
    // reference from current() stays valid after another clock is installed.
    static void setCurrent(std::shared_ptr<Clock> clock);
    static std::shared_ptr<Clock> currentShared();

    // Posted on the main queue after the system's wall clock was set (by
    // hand or by time synchronisation) or the machine woke from sleep: what
    // was worked out from the time of day may need working out again.
    static constexpr const char* systemClockDidChangeNotification = "orbis.SystemClockDidChange";
};

class SystemClock final : public Clock {
public:
    Date now() const override;
    std::chrono::nanoseconds uptime() const override;
};

// A clock that stands still until advanced. Advancing fires every timer and
// delayed block that falls due, in deadline order, on their queues, moving the
// clock to each deadline before its firing (a repeating timer fires once per
// interval passed and sees the time it was due at). What is due when it is
// scheduled (a delay of zero) fires without an advance.
//
// Called on the main thread, advance() also runs the main-queue blocks and
// run-loop timers that fall due before it returns (each after the main-queue
// blocks posted before it). Blocks for other queues are only posted: wait for
// them with a sync() on their queue or RunLoop::main().spinUntil(). Called on
// another thread, advance() posts main-queue work for the next spin.
//
// Only the clock installed with Clock::setCurrent() drives timers; advancing
// another ManualClock just moves its time.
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
