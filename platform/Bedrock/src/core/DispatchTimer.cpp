/*
 * Runs a block on the timer's own queue after an interval, once or repeatedly. A repeating timer
 * calls its block only while some handle still holds the state, whereas a one-shot timer owns
 * itself until it fires or is suspended.
 */
#include "Bedrock/DispatchTimer.hpp"

#include <mutex>
#include <utility>

#include "Orbis/QueueTimer.hpp"

namespace bedrock {

struct DispatchTimer::State {
    explicit State(Block block) : block(std::move(block)) {}

    orbis::QueueTimer timer{orbis::DispatchQueue("bedrock.DispatchTimer")};
    const Block block;
    std::mutex mutex;
    bool isRepeating = false;
    std::shared_ptr<State> keepAlive;  // a pending one-shot timer owns itself
};

DispatchTimer::DispatchTimer(orbis::Seconds timeInterval, bool isRepeating, Block block)
    : state_(std::make_shared<State>(std::move(block))) {
    state_->isRepeating = isRepeating;
    if (!isRepeating) state_->keepAlive = state_;
    std::weak_ptr<State> weak = state_;
    // A strong capture would form a cycle, as the state owns the timer and the timer its handler.
    state_->timer.setEventHandler([weak] {
        std::shared_ptr<State> state = weak.lock();
        if (!state) return;
        std::shared_ptr<State> released;
        if (!state->isRepeating) {
            std::lock_guard lock(state->mutex);
            released = std::move(state->keepAlive);
        }
        DispatchTimer timer(state);
        state->block(timer);
    });
    state_->timer.schedule(timeInterval, isRepeating ? std::optional<orbis::Seconds>(timeInterval) : std::nullopt);
    state_->timer.resume();
}

void DispatchTimer::suspend() const {
    state_->timer.suspend();
    // Declared before the lock so that it is destroyed after it, when the mutex is already
    // unlocked.
    std::shared_ptr<State> released;
    std::lock_guard lock(state_->mutex);
    released = std::move(state_->keepAlive);
}

const orbis::DispatchQueue& DispatchTimer::queue() const {
    return state_->timer.queue();
}

}  // namespace bedrock
