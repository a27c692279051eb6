#pragma once
// A timer on the main run loop. Its callback runs on the main thread, in turn
// with the main queue's blocks, once the fire date has passed on
// Clock::current(); timers are not exact (a busy loop fires them late) and
// tolerance is not modelled. A repeating timer that falls behind fires once
// for the intervals it missed, not once each (on a ManualClock, advance()
// fires every interval passed).
//
// A timer made for a date follows the wall clock: when the system's clock is
// set after it was scheduled (either way), or the machine sleeps, it still
// fires when the clock shows its date, at once if that has passed. A timer
// made with an interval from now counts elapsed time, which a set of the
// clock does not change. On a ManualClock both follow advance().
//
// The run loop keeps a scheduled timer alive until it is invalidated; a
// one-shot timer invalidates itself after firing. Dropping the last reference
// to a scheduled timer therefore does not stop it: call invalidate(). Once
// invalidate() has returned the callback never starts again, also for a
// firing that was already queued. Invalidating releases the callback (and
// what it captured).

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "Orbis/Clock.hpp"
#include "Orbis/DispatchQueue.hpp"

namespace orbis {

class Timer : public std::enable_shared_from_this<Timer> {
public:
    using Callback = std::function<void(Timer&)>;

    // Made and scheduled on the main run loop: fires `interval` from now, and
    // then every `interval` when `repeats`.
    static std::shared_ptr<Timer> scheduledTimer(Seconds interval, bool repeats, Callback callback);
    // Made but not scheduled; RunLoop::main().add(timer) schedules it.
    static std::shared_ptr<Timer> create(Seconds interval, bool repeats, Callback callback);
    static std::shared_ptr<Timer> create(Date fireDate, Seconds interval, bool repeats, Callback callback);

    // Runs the callback now. A one-shot timer is invalidated by it; a
    // repeating timer keeps its schedule.
    void fire();
    void invalidate();
    bool isValid() const;
    Date fireDate() const;
    Seconds timeInterval() const { return interval_; }
    bool repeats() const { return repeats_; }

    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;

private:
    friend class RunLoop;
    Timer(Date fireDate, Seconds interval, bool repeats, bool followsWallClock, Callback callback);
    void schedule();
    // Puts fireDate_ into the wall-clock timers or the scheduler.
    void armLocked();
    void fireScheduled(std::uint64_t generation);

    const Seconds interval_;
    const bool repeats_;
    const bool followsWallClock_;
    mutable std::mutex mutex_;
    Callback callback_;
    Date fireDate_;
    bool valid_ = true;
    bool scheduled_ = false;
    bool onWallClock_ = false;  // entry_ is a WallClockTimers entry
    std::uint64_t entry_ = 0;
    std::uint64_t generation_ = 0;
};

}  // namespace orbis
