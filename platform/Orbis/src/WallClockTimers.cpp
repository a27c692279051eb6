/*
 * Keeps pending actions in a map ordered by deadline, with a second map from id to deadline so
 * that cancelling can rebuild the key. Scheduling arms one timer descriptor for the front entry;
 * when it becomes readable, the main context takes out what is due, re-arms for the next entry and
 * hands the actions to the main queue. The two maps change together under the mutex. The other
 * descriptor needs no lock, as its handler touches neither map.
 */
#include "WallClockTimers.hpp"

#include <errno.h>
#include <glib-unix.h>
#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

#include <limits>
#include <vector>

#include "Orbis/Clock.hpp"
#include "Orbis/NotificationCenter.hpp"

namespace orbis::detail {

namespace {

timespec toTimespec(std::chrono::nanoseconds at) {
    // Rounding down keeps the nanosecond part within 0 to 999999999 for negative times too: -1 ns
    // becomes -1 s plus 999999999 ns, where truncation would leave a negative remainder.
    const auto seconds = std::chrono::floor<std::chrono::seconds>(at);
    return {static_cast<time_t>(seconds.count()), static_cast<long>((at - seconds).count())};
}

void watch(int fd, const char* name, GUnixFDSourceFunc dispatch, gpointer owner) {
    GSource* source = g_unix_fd_source_new(fd, G_IO_IN);
    g_source_set_name(source, name);
    g_source_set_callback(source, G_SOURCE_FUNC(dispatch), owner, nullptr);
    g_source_attach(source, g_main_context_default());
    g_source_unref(source);
}

}  // namespace

WallClockTimers& WallClockTimers::shared() {
    static auto* instance = new WallClockTimers;  // never destroyed: its sources stay attached
    return *instance;
}

WallClockTimers::WallClockTimers()
    : deadlineFD_(timerfd_create(CLOCK_REALTIME, TFD_NONBLOCK | TFD_CLOEXEC)),
      clockSetFD_(timerfd_create(CLOCK_REALTIME, TFD_NONBLOCK | TFD_CLOEXEC)) {
    // Both descriptors are kept or neither is: the -1 left here makes schedule() answer 0, and no
    // source is attached.
    if (deadlineFD_ < 0 || clockSetFD_ < 0) {
        if (deadlineFD_ >= 0) close(deadlineFD_);
        if (clockSetFD_ >= 0) close(clockSetFD_);
        deadlineFD_ = clockSetFD_ = -1;
        return;
    }
    // Due at the end of time (the kernel caps it): only its cancellation
    // matters, and it answers every later set of the clock without re-arming.
    itimerspec never{};
    never.it_value.tv_sec = std::numeric_limits<time_t>::max() / 2;
    timerfd_settime(clockSetFD_, TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET, &never, nullptr);
    watch(
        deadlineFD_, "orbis.wall-clock-timers",
        [](gint, GIOCondition, gpointer self) -> gboolean {
            static_cast<WallClockTimers*>(self)->dispatchDeadline();
            return G_SOURCE_CONTINUE;
        },
        this);
    watch(
        clockSetFD_, "orbis.wall-clock-set",
        [](gint, GIOCondition, gpointer self) -> gboolean {
            static_cast<WallClockTimers*>(self)->dispatchClockSet();
            return G_SOURCE_CONTINUE;
        },
        this);
}

WallClockTimers::Nanos WallClockTimers::now() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return std::chrono::seconds(ts.tv_sec) + Nanos(ts.tv_nsec);
}

WallClockTimers::Id WallClockTimers::schedule(Nanos deadline, std::shared_ptr<const Block> action) {
    if (deadlineFD_ < 0) return 0;
    std::lock_guard lock(mutex_);
    const Id id = nextId_++;
    // Ids grow, so an entry with the same deadline as the front sorts behind it and the timer
    // stays as armed. With (100, 1) in front, (100, 2) does not re-arm but (99, 3) does.
    const bool earliest = entries_.empty() || Key{deadline, id} < entries_.begin()->first;
    entries_.emplace(Key{deadline, id}, std::move(action));
    deadlines_.emplace(id, deadline);
    if (earliest) armLocked();
    return id;
}

void WallClockTimers::cancel(Id id) {
    // Declared ahead of the lock, so it is destroyed after the lock is.
    std::shared_ptr<const Block> removed;  // released unlocked: its captures may call back in
    std::lock_guard lock(mutex_);
    auto found = deadlines_.find(id);
    // An id that is 0, already cancelled or already taken out for dispatch ends here; an action
    // handed to the main queue is not recalled.
    if (found == deadlines_.end()) return;
    auto entry = entries_.find(Key{found->second, id});
    removed = std::move(entry->second);
    entries_.erase(entry);
    deadlines_.erase(found);
    // A descriptor still armed for it wakes once for nothing.
}

void WallClockTimers::armLocked() {
    itimerspec spec{};  // all zero disarms
    // A zero time would disarm the timer and a negative one would be refused, so deadlines at or
    // before the epoch become 1 ns, which is long past and fires at once.
    if (!entries_.empty()) spec.it_value = toTimespec(std::max(entries_.begin()->first.first, Nanos(1)));
    timerfd_settime(deadlineFD_, TFD_TIMER_ABSTIME, &spec, nullptr);
}

void WallClockTimers::dispatchDeadline() {
    std::vector<std::shared_ptr<const Block>> due;
    {
        std::lock_guard lock(mutex_);
        std::uint64_t expirations;
        (void)!read(deadlineFD_, &expirations, sizeof expirations);
        const Nanos current = now();
        // Key order makes the front the earliest entry, so the loop stops at the first deadline
        // still ahead. Actions leave in deadline order, equal deadlines in order of scheduling.
        while (!entries_.empty() && entries_.begin()->first.first <= current) {
            auto first = entries_.begin();
            deadlines_.erase(first->first.second);
            due.push_back(std::move(first->second));
            entries_.erase(first);
        }
        // Re-armed also when nothing fell due: a deadline past by now fires at once.
        armLocked();
    }
    const auto& main = mainQueueImpl();
    for (auto& action : due) main->enqueue([action = std::move(action)] { (*action)(); });
}

void WallClockTimers::dispatchClockSet() {
    std::uint64_t expirations;
    // A set of the clock shows up as a failed read with ECANCELED; errno is looked at only after a
    // failure, and other results post nothing.
    if (read(clockSetFD_, &expirations, sizeof expirations) < 0 && errno == ECANCELED) {
        mainQueueImpl()->enqueue(
            [] { NotificationCenter::defaultCenter().post(Clock::systemClockDidChangeNotification); });
    }
}

}  // namespace orbis::detail
