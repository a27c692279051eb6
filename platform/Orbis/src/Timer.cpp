/*
 * Runs callbacks once or repeatedly at a date, on top of two schedulers. schedule() arms a timer
 * once, and the entry it adds calls back into fireScheduled(), which moves the fire date on and
 * runs the callback. Timers created with an explicit date follow the wall clock while the current
 * clock is a running one; the others count uptime. mutex_ guards the state and is released before
 * a callback runs, so callbacks may use their own timer.
 */
#include "Orbis/Timer.hpp"

#include <algorithm>

#include "DispatchQueueImpl.hpp"
#include "Orbis/RunLoop.hpp"
#include "TimerScheduler.hpp"
#include "WallClockTimers.hpp"

namespace orbis {

namespace {

using Nanos = std::chrono::nanoseconds;

// A repeating timer never fires more often than this.
constexpr Seconds kShortestRepeat{0.0001};

// The lower bound also keeps a repeating timer repeating: TimerScheduler takes a period of zero as
// a single firing.
Seconds normalisedInterval(Seconds interval, bool repeats) {
    if (repeats) return std::max(interval, kShortestRepeat);
    return std::max(interval, Seconds(0));
}

// When the system's wall clock shows `date` of `clock` (a running clock; one
// of another moment than the system's keeps its distance to it).
Nanos wallClockDeadline(const Clock& clock, Date date) {
    double seconds = date.timeIntervalSince1970();
    // Example: the given clock shows 1000 s, the system's 5000 s, and the date is 1010 s. The
    // result is 1010 + 4000 = 5010 s, still ten seconds away.
    if (!dynamic_cast<const SystemClock*>(&clock)) seconds += SystemClock().now().timeIntervalSince(clock.now());
    return std::chrono::duration_cast<Nanos>(Seconds(seconds));
}

}  // namespace

std::shared_ptr<Timer> Timer::scheduledTimer(Seconds interval, bool repeats, Callback callback) {
    auto timer = create(interval, repeats, std::move(callback));
    RunLoop::main().add(timer);
    return timer;
}

std::shared_ptr<Timer> Timer::create(Seconds interval, bool repeats, Callback callback) {
    interval = normalisedInterval(interval, repeats);
    Date fireDate = Clock::current().now().addingTimeInterval(interval.count());
    return std::shared_ptr<Timer>(new Timer(fireDate, interval, repeats, false, std::move(callback)));
}

std::shared_ptr<Timer> Timer::create(Date fireDate, Seconds interval, bool repeats, Callback callback) {
    return std::shared_ptr<Timer>(
        new Timer(fireDate, normalisedInterval(interval, repeats), repeats, true, std::move(callback)));
}

Timer::Timer(Date fireDate, Seconds interval, bool repeats, bool followsWallClock, Callback callback)
    : interval_(interval),
      repeats_(repeats),
      followsWallClock_(followsWallClock),
      callback_(std::move(callback)),
      fireDate_(fireDate) {}

// Fires by hand, without moving the fire date. A one-shot timer is used up by this, and its
// pending entry is cancelled.
void Timer::fire() {
    Callback callback;
    {
        std::lock_guard lock(mutex_);
        if (!valid_) return;
        callback = callback_;
    }
    if (callback) callback(*this);
    if (!repeats_) invalidate();
}

void Timer::invalidate() {
    Callback released;
    std::uint64_t entry;
    bool onWallClock;
    {
        std::lock_guard lock(mutex_);
        if (!valid_) return;
        valid_ = false;
        // A firing already posted to the queue can no longer be cancelled there; the flag and the
        // new generation make fireScheduled() ignore it.
        ++generation_;
        entry = std::exchange(entry_, 0);
        onWallClock = onWallClock_;
        // Moved out so that the callback's captures are destroyed after the lock is released.
        released = std::move(callback_);
        callback_ = nullptr;
    }
    if (!entry) return;
    if (onWallClock) {
        detail::WallClockTimers::shared().cancel(entry);
    } else {
        detail::TimerScheduler::shared().cancel(entry);
    }
}

bool Timer::isValid() const {
    std::lock_guard lock(mutex_);
    return valid_;
}

Date Timer::fireDate() const {
    std::lock_guard lock(mutex_);
    return fireDate_;
}

void Timer::schedule() {
    std::lock_guard lock(mutex_);
    if (!valid_ || scheduled_) return;
    scheduled_ = true;
    armLocked();
}

void Timer::armLocked() {
    Clock& clock = Clock::current();
    // The entry holds the timer strongly: the run loop keeps it alive.
    auto action = std::make_shared<const Block>(
        [self = shared_from_this(), generation = generation_] { self->fireScheduled(generation); });
    onWallClock_ = false;
    if (followsWallClock_ && !clock.isManual()) {
        // A wall-clock entry fires once; fireScheduled() adds a repeating timer's next.
        entry_ = detail::WallClockTimers::shared().schedule(wallClockDeadline(clock, fireDate_), action);
        // An id of zero means no wall-clock entry was made; the timer then falls back to uptime
        // below.
        onWallClock_ = entry_ != 0;
        if (onWallClock_) return;
    }
    // Turns the date into uptime: at uptime 100 s, a date five seconds ahead gives a deadline of
    // 105 s.
    Nanos deadline =
        clock.uptime() + std::chrono::duration_cast<Nanos>(Seconds(fireDate_.timeIntervalSince(clock.now())));
    Nanos period = repeats_ ? std::chrono::duration_cast<Nanos>(interval_) : Nanos(0);
    entry_ = detail::TimerScheduler::shared().schedule(deadline, period, detail::mainQueueImpl(), std::move(action));
}

void Timer::fireScheduled(std::uint64_t generation) {
    Callback callback;
    {
        std::lock_guard lock(mutex_);
        if (!valid_ || generation != generation_) return;
        callback = callback_;
        if (repeats_) {
            Date now = Clock::current().now();
            // Steps at least once, then past missed intervals: with a fire date of 10 s, an
            // interval of 2 s and now at 15 s it goes 12, 14, 16.
            do {
                fireDate_ = fireDate_.addingTimeInterval(interval_.count());
            } while (fireDate_ <= now);
            if (onWallClock_) armLocked();
        }
    }
    if (callback) callback(*this);
    if (!repeats_) invalidate();
}

}  // namespace orbis
