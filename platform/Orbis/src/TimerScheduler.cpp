/*
 * Keeps pending work in entries_, sorted by deadline, while keys_ maps each id to its place there
 * so that cancel() can find it. mutex_ guards both maps, and they must change together. On a real
 * clock threadMain() pops what is due and posts it; on a manual clock that thread waits while
 * schedule() and advanceManual() do the posting. Actions are handed to their queues, not run under
 * the lock.
 */
#include "TimerScheduler.hpp"

#include <pthread.h>

#include <thread>

#include "Orbis/Clock.hpp"

namespace orbis::detail {

TimerScheduler& TimerScheduler::shared() {
    static auto* instance = new TimerScheduler;  // never destroyed: its thread is detached
    return *instance;
}

TimerScheduler::TimerScheduler() {
    std::thread([this] { threadMain(); }).detach();
}

TimerScheduler::Id TimerScheduler::schedule(Nanos deadline, Nanos interval, std::shared_ptr<DispatchQueue::Impl> queue,
                                            std::shared_ptr<const Block> action) {
    std::unique_lock lock(mutex_);
    Entry entry{nextId_++, interval.count() > 0 ? interval : Nanos(0), std::move(queue), std::move(action), nullptr};
    if (entry.interval.count() > 0) entry.queued = std::make_shared<std::atomic<bool>>(false);
    Id id = entry.id;
    Clock& clock = Clock::current();
    if (clock.isManual()) {
        // Time stands still, so what is due now fires now; the rest waits for advance().
        Nanos now = clock.uptime();
        if (deadline <= now) {
            if (entry.interval.count() > 0) {
                // Puts the next firing on the first multiple of the interval after now. With a
                // deadline of 10, an interval of 4 and now at 19, that is 10 + (9 / 4 + 1) * 4 =
                // 22.
                insertLocked(deadline + ((now - deadline) / entry.interval + 1) * entry.interval, entry);
            }
            lock.unlock();
            post(entry, false);
            return id;
        }
    }
    bool earliest = entries_.empty() || deadline < entries_.begin()->first.first;
    insertLocked(deadline, std::move(entry));
    // The thread sleeps until the earliest deadline, so a later one need not wake it.
    if (earliest) wake_.notify_one();
    return id;
}

std::optional<TimerScheduler::Nanos> TimerScheduler::cancel(Id id) {
    Entry removed;  // destroyed after the lock is released: its captures may call back in
    std::lock_guard lock(mutex_);
    auto found = keys_.find(id);
    if (found == keys_.end()) return std::nullopt;
    Nanos deadline = found->second.first;
    auto entry = entries_.find(found->second);
    removed = std::move(entry->second);
    entries_.erase(entry);
    keys_.erase(found);
    return deadline;
}

void TimerScheduler::advanceManual(Nanos target, const std::function<void(Nanos)>& setUptime) {
    bool onMain = DispatchQueue::isMainThread();
    for (;;) {
        std::optional<std::pair<Nanos, Entry>> due;
        {
            std::lock_guard lock(mutex_);
            if (entries_.empty() || entries_.begin()->first.first > target) break;
            Nanos deadline = entries_.begin()->first.first;
            setUptime(deadline);
            // The clock stands exactly at the deadline, so a repeating entry moves on by one
            // interval and none is skipped: advancing from 0 to 10 with an interval of 3 fires at
            // 3, 6 and 9.
            due = popDueLocked(deadline);
        }
        if (!due) break;
        post(due->second, false);
        // On the main thread, main-queue work that fell due runs before the
        // clock moves on, so timers see the time they were due at.
        if (onMain && due->second.queue->kind == DispatchQueue::Impl::Kind::main) drainMainQueue();
    }
}

void TimerScheduler::switchClock(const std::function<std::pair<Nanos, Nanos>()>& swap) {
    std::lock_guard lock(mutex_);
    // The swap happens under the lock, so no one holding it sees the new clock with the old
    // deadlines. Example: uptimes of 100 before and 40 after give a shift of -60, and a deadline
    // of 130 becomes 70, still 30 away.
    auto [oldUptime, newUptime] = swap();
    Nanos shift = newUptime - oldUptime;
    std::map<Key, Entry> shifted;
    for (auto& [key, entry] : entries_) {
        Key moved{key.first + shift, key.second};
        keys_[entry.id] = moved;
        shifted.emplace(moved, std::move(entry));
    }
    entries_ = std::move(shifted);
    // The thread may be asleep on a wait worked out for the old clock.
    wake_.notify_one();
}

void TimerScheduler::threadMain() {
    pthread_setname_np(pthread_self(), "orbis.timers");
    std::unique_lock lock(mutex_);
    for (;;) {
        Clock& clock = Clock::current();
        if (clock.isManual() || entries_.empty()) {
            wake_.wait(lock);
            continue;
        }
        Nanos now = clock.uptime();
        if (auto due = popDueLocked(now)) {
            lock.unlock();
            post(due->second, true);
            due.reset();  // the action's captures may be the last; release them unlocked
            lock.lock();
            continue;
        }
        Nanos wait = entries_.begin()->first.first - now;
        // Waking early does no harm, as the loop reads the clock and the entries afresh each time
        // round.
        wake_.wait_for(lock, std::min<Nanos>(wait, std::chrono::hours(1)));
    }
}

void TimerScheduler::insertLocked(Nanos deadline, Entry entry) {
    // The sequence number keeps keys unique and lets entries with equal deadlines fire in the
    // order they were inserted.
    Key key{deadline, nextSequence_++};
    keys_[entry.id] = key;
    entries_.emplace(key, std::move(entry));
}

std::optional<std::pair<TimerScheduler::Nanos, TimerScheduler::Entry>> TimerScheduler::popDueLocked(Nanos now) {
    if (entries_.empty() || entries_.begin()->first.first > now) return std::nullopt;
    auto first = entries_.begin();
    Nanos deadline = first->first.first;
    Entry entry = std::move(first->second);
    entries_.erase(first);
    if (entry.interval.count() > 0) {
        // Keeps the phase; intervals missed while the process was late are skipped.
        Nanos next = deadline + entry.interval;
        if (next <= now) next = deadline + ((now - deadline) / entry.interval + 1) * entry.interval;
        // A copy goes back under the same id, so cancel() still works while this firing is on its
        // way.
        insertLocked(next, entry);
    } else {
        keys_.erase(entry.id);
    }
    return std::make_pair(deadline, std::move(entry));
}

void TimerScheduler::post(const Entry& entry, bool coalesce) {
    if (!entry.queued) {
        entry.queue->enqueue([action = entry.action] { (*action)(); });
        return;
    }
    if (coalesce && entry.queued->exchange(true)) return;
    entry.queue->enqueue([action = entry.action, queued = entry.queued] {
        // Cleared before the action runs, so a firing that falls due during a long action is
        // queued rather than dropped.
        queued->store(false);
        (*action)();
    });
}

}  // namespace orbis::detail
