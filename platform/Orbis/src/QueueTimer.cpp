/*
 * Runs a handler on a dispatch queue, once or repeatedly, through a shared scheduler. A timer
 * starts suspended: schedule() sets the deadline and resume() arms it, in either order. When the
 * deadline comes, a block carrying the generation it was armed with calls deliver(), which drops
 * it if the timer has been disarmed or armed anew since. Cancelling is final and also releases the
 * handler.
 */
#include "Orbis/QueueTimer.hpp"

#include <algorithm>
#include <mutex>

#include "Orbis/Clock.hpp"
#include "TimerScheduler.hpp"

namespace orbis {

namespace {

using Nanos = std::chrono::nanoseconds;

// Raising a repeat of zero to this floor also keeps it from being taken for a one-shot, which a
// zero interval stands for.
constexpr Nanos kShortestRepeat = std::chrono::microseconds(100);

}  // namespace

struct QueueTimer::State : std::enable_shared_from_this<QueueTimer::State> {
    explicit State(DispatchQueue queue) : queue(std::move(queue)) {}

    // Puts the pending deadline into the scheduler when scheduled, resumed
    // and not cancelled.
    void armLocked() {
        // A nonzero entry means the timer is already armed, so a second resume() does not schedule
        // it twice.
        if (!scheduled || !active || cancelled || entry != 0) return;
        if (interval.count() == 0 && delivered) return;
        ++generation;
        // Held weakly, so a deadline still waiting does not keep the state of a destroyed timer
        // alive.
        std::weak_ptr<State> weak = shared_from_this();
        auto action = std::make_shared<const Block>([weak, generation = generation] {
            if (auto state = weak.lock()) state->deliver(generation);
        });
        entry = detail::TimerScheduler::shared().schedule(deadline, interval, queue.impl(), std::move(action));
    }

    // Takes the deadline out of the scheduler, remembering where it stood,
    // and drops any firing already queued.
    void disarmLocked() {
        // A firing queued under generation 1 no longer matches once this makes it 2.
        ++generation;
        if (entry == 0) return;
        if (auto pending = detail::TimerScheduler::shared().cancel(entry)) deadline = *pending;
        entry = 0;
    }

    void deliver(std::uint64_t firing) {
        // One firing at a time, also on a concurrent queue. Not `mutex`, so
        // the handler may suspend, cancel or reschedule its own timer.
        std::lock_guard running(deliveryMutex);
        Handler run;
        {
            std::lock_guard lock(mutex);
            if (cancelled || !active || firing != generation) return;
            if (interval.count() == 0) {
                // Set on delivery, not on queueing, so a one-shot suspended before its block runs
                // is armed again by resume().
                delivered = true;
                entry = 0;
            }
            // Copied so that it can run without mutex held, even if it replaces or releases the
            // stored handler.
            run = handler;
        }
        if (run) run();
    }

    const DispatchQueue queue;
    std::mutex deliveryMutex;
    std::mutex mutex;
    Handler handler;
    Nanos deadline{0};
    Nanos interval{0};  // zero: one-shot
    bool scheduled = false;
    bool active = false;
    bool cancelled = false;
    bool delivered = false;  // a one-shot timer's single firing ran
    std::uint64_t entry = 0;
    std::uint64_t generation = 0;
};

QueueTimer::QueueTimer(DispatchQueue queue) : state_(std::make_shared<State>(std::move(queue))) {}

QueueTimer::QueueTimer(DispatchQueue queue, Seconds interval, bool isRepeating, Handler handler)
    : QueueTimer(std::move(queue)) {
    setEventHandler(std::move(handler));
    schedule(interval, isRepeating ? std::optional<Seconds>(interval) : std::nullopt);
    resume();
}

QueueTimer::~QueueTimer() {
    // A moved-from timer has no state left to cancel.
    if (state_) cancel();
}

QueueTimer::QueueTimer(QueueTimer&& other) noexcept : state_(std::move(other.state_)) {}

QueueTimer& QueueTimer::operator=(QueueTimer&& other) noexcept {
    if (this != &other) {
        if (state_) cancel();
        state_ = std::move(other.state_);
    }
    return *this;
}

void QueueTimer::setEventHandler(Handler handler) {
    // Declared before the lock, so the old handler is destroyed after unlocking; destroying its
    // captures may run code that uses this timer.
    Handler previous;
    std::lock_guard lock(state_->mutex);
    if (state_->cancelled) return;
    previous = std::exchange(state_->handler, std::move(handler));
}

void QueueTimer::schedule(Seconds delay, std::optional<Seconds> repeating) {
    State& state = *state_;
    std::lock_guard lock(state.mutex);
    if (state.cancelled) return;
    // Must come before the new deadline is stored, since disarming can overwrite deadline with the
    // pending one.
    state.disarmLocked();
    state.deadline = Clock::current().uptime() + std::chrono::duration_cast<Nanos>(delay);
    state.interval = repeating ? std::max(std::chrono::duration_cast<Nanos>(*repeating), kShortestRepeat) : Nanos(0);
    state.scheduled = true;
    state.delivered = false;
    state.armLocked();
}

// Continues from the deadline kept by suspend(). A one-shot that has already fired stays idle
// until schedule() clears delivered.
void QueueTimer::resume() {
    std::lock_guard lock(state_->mutex);
    state_->active = true;
    state_->armLocked();
}

void QueueTimer::suspend() {
    std::lock_guard lock(state_->mutex);
    state_->active = false;
    state_->disarmLocked();
}

void QueueTimer::cancel() {
    // Outlives the lock below, so the handler's captures are destroyed with mutex free.
    Handler released;
    {
        std::lock_guard lock(state_->mutex);
        if (state_->cancelled) return;
        state_->cancelled = true;
        state_->disarmLocked();
        released = std::move(state_->handler);
        state_->handler = nullptr;
    }
}

bool QueueTimer::isCancelled() const {
    std::lock_guard lock(state_->mutex);
    return state_->cancelled;
}

bool QueueTimer::isSuspended() const {
    std::lock_guard lock(state_->mutex);
    return !state_->active;
}

const DispatchQueue& QueueTimer::queue() const {
    return state_->queue;
}

}  // namespace orbis
