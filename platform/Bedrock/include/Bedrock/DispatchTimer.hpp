#pragma once
// One-shot and repeating timers whose block runs on the timer's own serial
// queue, started when made and stopped with suspend().
//
// DispatchTimer is a handle; copies refer to the same timer. A started
// one-shot timer stays alive until it fires or is suspended, also when no
// handle to it is kept, so dropping or replacing the handle does not cancel
// it. A repeating timer fires while a handle to it exists (the block's
// argument counts while the block runs) and stops with the last one.
//
// Intervals are measured on orbis::Clock::current(), so a ManualClock drives
// them in tests. The block must not throw.

#include <functional>
#include <memory>

#include "Orbis/DispatchQueue.hpp"

namespace bedrock {

class DispatchTimer {
public:
    using Block = std::function<void(DispatchTimer& timer)>;

    // Fires after `timeInterval`, and then every `timeInterval` when repeating.
    DispatchTimer(orbis::Seconds timeInterval, bool isRepeating, Block block);

    // Stops the timer for good: once suspend() has returned the block does not
    // start again (a run already under way finishes).
    void suspend() const;

    const orbis::DispatchQueue& queue() const;

    friend bool operator==(const DispatchTimer& a, const DispatchTimer& b) { return a.state_ == b.state_; }

private:
    struct State;
    explicit DispatchTimer(std::shared_ptr<State> state) : state_(std::move(state)) {}

    std::shared_ptr<State> state_;
};

}  // namespace bedrock
