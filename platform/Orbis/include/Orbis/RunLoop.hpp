#pragma once
// The main thread's run loop: it serves the main queue, run-loop timers and
// everything else attached to the process's main event context (media,
// service browsing, bus watches).
//
// There is one run loop, and only the main thread runs it; calling run(),
// runOnce() or spinUntil() on another thread ends the process. At most one
// loop runs per thread at a time, but it may be re-entered: a main-queue block
// may call spinUntil(), and the nested spin keeps serving later blocks in
// order.
//
// Tests drive it with spinUntil(): it runs the loop until a condition holds or
// a bound in real time passes, and never sleeps longer than a few
// milliseconds between checks of the condition.

#include <functional>
#include <memory>

#include "Orbis/DispatchQueue.hpp"

namespace orbis {

class Timer;

class RunLoop {
public:
    static RunLoop& main();

    // Runs until stop(). A stop() made while no run() is active makes the next
    // run() return at once, so a stop posted from another thread is never lost.
    void run();
    // Makes the innermost run() return; callable from any thread.
    void stop();
    // One pass over the loop; with `mayBlock` it waits for something to do.
    // Answers whether anything was dispatched.
    bool runOnce(bool mayBlock = false);
    // Runs the loop until `predicate` holds or `timeout` of real time passes;
    // answers the predicate's last value.
    bool spinUntil(const std::function<bool()>& predicate, Seconds timeout);

    // Schedules the timer on this loop (see Timer).
    void add(const std::shared_ptr<Timer>& timer);

    bool isRunning() const;

    RunLoop(const RunLoop&) = delete;
    RunLoop& operator=(const RunLoop&) = delete;

private:
    RunLoop();
    ~RunLoop();
    void requireMainThread(const char* operation) const;

    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace orbis
