#pragma once
// A timer whose handler runs on a dispatch queue.
//
// suspend() here pauses (resume() continues), unlike bedrock::DispatchTimer,
// the libraries' timer, whose suspend() stops it for good; this is the
// machinery under that one and under the poll timers.
//
// A new timer is inactive: give it a handler, schedule() its first deadline
// (and its period when repeating) and resume() it; the four-argument
// constructor does all three. suspend() holds firings back until resume();
// a deadline passed meanwhile fires once on resume. cancel(), and destroying
// the timer, stop it for good. Once suspend(), cancel() or the destructor has
// returned, the handler does not start again, also for a firing already
// queued (a handler already running on another thread finishes).
//
// The handler never runs twice at once, also on the global queue.
// Deadlines are measured on Clock::current(). A repeating timer whose queue is
// busy fires once when the queue gets to it, not once per missed interval (on
// a ManualClock, advance() fires every interval passed). The handler must not
// throw.

#include <functional>
#include <memory>
#include <optional>

#include "Orbis/DispatchQueue.hpp"

namespace orbis {

class QueueTimer {
public:
    using Handler = std::function<void()>;

    explicit QueueTimer(DispatchQueue queue);
    // Fires `interval` from now (and then every `interval` when repeating),
    // on `queue`; already resumed.
    QueueTimer(DispatchQueue queue, Seconds interval, bool isRepeating, Handler handler);
    ~QueueTimer();

    QueueTimer(QueueTimer&& other) noexcept;
    QueueTimer& operator=(QueueTimer&& other) noexcept;
    QueueTimer(const QueueTimer&) = delete;
    QueueTimer& operator=(const QueueTimer&) = delete;

    void setEventHandler(Handler handler);
    // First firing `delay` from now, then every `repeating` when given.
    // Replaces an earlier schedule, dropping its pending firing.
    void schedule(Seconds delay, std::optional<Seconds> repeating = std::nullopt);
    void resume();
    void suspend();
    // Stops the timer for good and releases the handler.
    void cancel();

    bool isCancelled() const;
    bool isSuspended() const;
    const DispatchQueue& queue() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace orbis
