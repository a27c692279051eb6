#pragma once
// The one place where deadlines live. Every asyncAfter block, run-loop timer
// and dispatch timer is an entry here, measured on Clock::current()'s uptime.
//
// With a real clock a scheduler thread sleeps on a condition variable until
// the earliest deadline and then posts the entry's action to its queue. With a
// manual clock nothing moves until ManualClock::advance(), which walks the
// entries in deadline order, stepping the clock to each deadline in turn.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <utility>

#include "DispatchQueueImpl.hpp"

namespace orbis {

class Clock;

namespace detail {

class TimerScheduler {
public:
    using Id = std::uint64_t;
    using Nanos = std::chrono::nanoseconds;

    static TimerScheduler& shared();

    // Posts `action` to `queue` at `deadline` (uptime of the current clock),
    // then every `interval` when it is positive, until cancelled.
    Id schedule(Nanos deadline, Nanos interval, std::shared_ptr<DispatchQueue::Impl> queue,
                std::shared_ptr<const Block> action);
    // Removes the entry; answers its pending deadline, or nothing when it had
    // already fired for the last time (or never existed).
    std::optional<Nanos> cancel(Id id);

    // Drives the entries to `target` on a manual clock that is current:
    // `setUptime` moves the clock to each deadline before its entry fires.
    void advanceManual(Nanos target, const std::function<void(Nanos)>& setUptime);

    // Runs `swap` (which installs another clock and answers the old and the
    // new clock's uptime) and keeps every entry's remaining time across it.
    void switchClock(const std::function<std::pair<Nanos, Nanos>()>& swap);

private:
    struct Entry {
        Id id = 0;
        Nanos interval{0};
        std::shared_ptr<DispatchQueue::Impl> queue;
        std::shared_ptr<const Block> action;
        // Set while a repeating entry's firing waits on its queue.
        std::shared_ptr<std::atomic<bool>> queued;
    };
    using Key = std::pair<Nanos, std::uint64_t>;  // deadline, insertion order

    TimerScheduler();
    void threadMain();
    void insertLocked(Nanos deadline, Entry entry);
    // Pops the earliest entry due at `now`, re-inserting it when repeating.
    std::optional<std::pair<Nanos, Entry>> popDueLocked(Nanos now);
    // On a real clock, a repeating entry whose last firing has not run yet
    // is not posted again: a late queue gets one firing, not a burst.
    static void post(const Entry& entry, bool coalesce);

    std::mutex mutex_;
    std::condition_variable wake_;
    std::map<Key, Entry> entries_;
    std::unordered_map<Id, Key> keys_;
    std::uint64_t nextSequence_ = 1;
    Id nextId_ = 1;
};

}  // namespace detail
}  // namespace orbis
