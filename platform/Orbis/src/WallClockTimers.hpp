#pragma once
// Deadlines on the system's wall clock (CLOCK_REALTIME), for run-loop timers
// made for a date. TimerScheduler measures on the monotonic uptime, which a
// clock set does not move; these follow the date the wall clock shows.
//
// One timerfd on that clock, armed absolute for the earliest deadline: the
// kernel keeps it on the date when the clock is set, and after a suspend.
// Another one, never due, is cancelled by the kernel whenever the clock is
// set (or the machine resumes). Sources on the main context watch both: due
// entries are posted to the main queue, and a set of the clock posts
// Clock::systemClockDidChangeNotification there. The main run loop makes the
// watch, so the notification comes also when no timer waits. Thread-safe.

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <utility>

#include "DispatchQueueImpl.hpp"

namespace orbis::detail {

class WallClockTimers {
public:
    using Id = std::uint64_t;
    using Nanos = std::chrono::nanoseconds;  // since the Unix epoch, on CLOCK_REALTIME

    // Made on first use (with its watch on the main context), never destroyed.
    static WallClockTimers& shared();

    // Posts `action` to the main queue once the wall clock reads `deadline`;
    // 0 when the system offers no such timer (the caller waits on uptime).
    Id schedule(Nanos deadline, std::shared_ptr<const Block> action);
    void cancel(Id id);

    // The wall clock's time now.
    static Nanos now();

private:
    using Key = std::pair<Nanos, Id>;

    WallClockTimers();
    void armLocked();
    // On the main thread, when a descriptor is readable.
    void dispatchDeadline();
    void dispatchClockSet();

    int deadlineFD_ = -1;
    int clockSetFD_ = -1;
    std::mutex mutex_;
    std::map<Key, std::shared_ptr<const Block>> entries_;
    std::unordered_map<Id, Nanos> deadlines_;
    Id nextId_ = 1;
};

}  // namespace orbis::detail
