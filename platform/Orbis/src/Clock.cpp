/*
 * Supplies the current time, the uptime and the time zone through a replaceable process-wide
 * clock. The registry holds the installed clock, and switching it goes through the timer
 * scheduler, which receives the uptimes of both the old and the new clock. The system clock reads
 * the operating system; the manual clock moves only through advance(), which lets the scheduler
 * take part when that clock is the current one.
 */
#include "Orbis/Clock.hpp"

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <vector>

#include "TimerScheduler.hpp"

namespace orbis {

namespace {

using Nanos = std::chrono::nanoseconds;

// Tries TZ, then the target of /etc/localtime, then the first line of /etc/timezone, and settles
// for "Local" when none gives a name.
std::string localZoneIdentifier() {
    if (const char* tz = std::getenv("TZ"); tz && *tz) return tz[0] == ':' ? tz + 1 : tz;
    std::error_code error;
    auto target = std::filesystem::read_symlink("/etc/localtime", error).string();
    if (!error) {
        // Skips the 9 characters of "zoneinfo/": a link to /usr/share/zoneinfo/Europe/Berlin gives
        // Europe/Berlin.
        if (auto at = target.find("zoneinfo/"); at != std::string::npos) return target.substr(at + 9);
    }
    std::ifstream file("/etc/timezone");
    std::string line;
    if (std::getline(file, line) && !line.empty()) return line;
    return "Local";
}

std::string fixedZoneIdentifier(int seconds) {
    if (seconds == 0) return "GMT";
    int minutes = std::abs(seconds) / 60;
    char text[16];
    // For -12600 seconds there are 210 minutes, giving GMT-0330. Seconds beyond whole minutes
    // don't appear in the name, though the offset itself keeps them.
    std::snprintf(text, sizeof text, "GMT%c%02d%02d", seconds < 0 ? '-' : '+', minutes / 60 % 100, minutes % 60);
    return text;
}

// Installed clocks are never destroyed, so a reference from Clock::current()
// stays valid after another clock is installed.
struct ClockRegistry {
    // Guards the list and the shared pointer; currentRaw is a copy of the latter that
    // Clock::current() reads without locking.
    std::mutex mutex;
    std::vector<std::shared_ptr<Clock>> installed;
    std::shared_ptr<Clock> current;
    std::atomic<Clock*> currentRaw{nullptr};

    ClockRegistry() : current(std::make_shared<SystemClock>()) {
        installed.push_back(current);
        currentRaw.store(current.get());
    }
};

ClockRegistry& registry() {
    static auto* instance = new ClockRegistry;  // never destroyed: used by detached threads
    return *instance;
}

}  // namespace

// MARK: TimeZone

TimeZone TimeZone::local() {
    // Never destroyed: worker threads may still use it while the process exits.
    static const std::string& identifier = *new std::string(localZoneIdentifier());
    // The name is looked up once per process, whereas secondsFromGMT() asks the system for the
    // offset at each moment.
    TimeZone zone;
    zone.identifier_ = identifier;
    return zone;
}

TimeZone TimeZone::fixed(int secondsFromGMT, std::string identifier) {
    TimeZone zone;
    zone.isLocal_ = false;
    zone.fixedOffset_ = secondsFromGMT;
    zone.identifier_ = identifier.empty() ? fixedZoneIdentifier(secondsFromGMT) : std::move(identifier);
    return zone;
}

int TimeZone::secondsFromGMT(Date at) const {
    if (!isLocal_) return fixedOffset_;
    // The offset depends on the moment, as with summer time, so it is taken from the local time of
    // that very second.
    time_t seconds = static_cast<time_t>(std::floor(at.timeIntervalSince1970()));
    struct tm parts {};
    if (!localtime_r(&seconds, &parts)) return 0;
    return static_cast<int>(parts.tm_gmtoff);
}

// MARK: Clock

Clock& Clock::current() {
    // Pairs with the release store in setCurrent(), so a thread that sees the new pointer also
    // sees the clock fully built.
    return *registry().currentRaw.load(std::memory_order_acquire);
}

std::shared_ptr<Clock> Clock::currentShared() {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    return r.current;
}

void Clock::setCurrent(std::shared_ptr<Clock> clock) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    // The constructor puts the system clock first, so passing null brings it back.
    if (!clock) clock = r.installed.front();
    if (clock == r.current) return;
    // A clock installed again is not listed twice, so switching back and forth doesn't grow the
    // list.
    if (std::find(r.installed.begin(), r.installed.end(), clock) == r.installed.end()) r.installed.push_back(clock);
    // The registry mutex stays locked during this call, so nothing run inside it may call
    // currentShared() or setCurrent(), which would deadlock. Both uptimes are read before the
    // swap, because the two clocks may count from unrelated starting points.
    detail::TimerScheduler::shared().switchClock([&] {
        Nanos oldUptime = r.current->uptime();
        Nanos newUptime = clock->uptime();
        r.current = clock;
        r.currentRaw.store(clock.get(), std::memory_order_release);
        return std::make_pair(oldUptime, newUptime);
    });
}

// MARK: SystemClock

Date SystemClock::now() const {
    // The real-time clock jumps when the system time is set; uptime() uses the steady clock, which
    // never goes back.
    struct timespec ts {};
    clock_gettime(CLOCK_REALTIME, &ts);
    return Date::fromUnix(static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9);
}

std::chrono::nanoseconds SystemClock::uptime() const {
    return std::chrono::duration_cast<Nanos>(std::chrono::steady_clock::now().time_since_epoch());
}

// MARK: ManualClock

struct ManualClock::State {
    explicit State(Date start, TimeZone zone) : start(start), zone(std::move(zone)) {}

    // Fixed for the clock's life and so read without a lock. The date is derived from it and the
    // uptime: 1.5e9 nanoseconds mean start plus 1.5 seconds, and the two cannot drift apart.
    const Date start;
    std::atomic<std::int64_t> uptimeNanos{0};
    mutable std::mutex zoneMutex;
    TimeZone zone;
};

ManualClock::ManualClock(Date start, TimeZone zone) : state_(std::make_shared<State>(start, std::move(zone))) {}

Date ManualClock::now() const {
    return state_->start.addingTimeInterval(static_cast<double>(state_->uptimeNanos.load()) / 1e9);
}

std::chrono::nanoseconds ManualClock::uptime() const {
    return Nanos(state_->uptimeNanos.load());
}

TimeZone ManualClock::timeZone() const {
    std::lock_guard lock(state_->zoneMutex);
    return state_->zone;
}

void ManualClock::setTimeZone(TimeZone zone) {
    std::lock_guard lock(state_->zoneMutex);
    state_->zone = std::move(zone);
}

void ManualClock::advance(std::chrono::duration<double> by) {
    auto step = std::chrono::duration_cast<Nanos>(by);
    // A negative step counts as zero.
    if (step.count() < 0) step = Nanos(0);
    State& state = *state_;
    Nanos target = Nanos(state.uptimeNanos.load()) + step;
    // Never moves backwards, also when advance() is re-entered from a firing.
    auto moveTo = [&state](Nanos to) {
        std::int64_t seen = state.uptimeNanos.load();
        // A failed exchange reloads `seen`, so the loop also ends once another caller has moved
        // the time to the target or beyond.
        while (seen < to.count() && !state.uptimeNanos.compare_exchange_weak(seen, to.count())) {
        }
    };
    if (&Clock::current() == this) detail::TimerScheduler::shared().advanceManual(target, moveTo);
    // Covers a clock that is not current, for which the scheduler is not called. If a nested
    // advance has already reached 12 s, an outer target of 10 s changes nothing.
    moveTo(target);
}

}  // namespace orbis
