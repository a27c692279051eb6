/*
 * Recognises a press held by the required number of touches for a minimum time without moving too
 * far. touchesBegan starts a one-shot timer once the count is right, and pressed, run by that
 * timer, moves the state to began. Until then, moving too far, lifting a touch or adding one too
 * many fails the gesture; afterwards moves set changed and lifting the last touch ends it.
 */
#include "Orbis/UI/LongPressGestureRecognizer.hpp"

#include <algorithm>
#include <cmath>

#include "Orbis/Timer.hpp"

namespace orbis::ui {

namespace {
std::size_t activeCount(const TouchSet& touches) {
    return std::size_t(std::count_if(touches.begin(), touches.end(), [](auto& t) { return !t->isDone(); }));
}
}  // namespace

LongPressGestureRecognizer::~LongPressGestureRecognizer() {
    stopTimer();
}

void LongPressGestureRecognizer::touchesBegan(const TouchSet& touches, const Event&) {
    // Recorded before the state check, so the list keeps pace with the touches even once the press
    // has begun.
    for (auto& t : touches) startLocations_.push_back(t->location(nullptr));
    if (state() != State::possible) return;
    std::size_t count = activeCount(this->touches());
    if (count > std::size_t(touchesRequired_)) {
        stopTimer();
        setState(State::failed);
    } else if (count == std::size_t(touchesRequired_) && !timer_) {
        // A weak reference, so the timer does not keep the recogniser alive.
        std::weak_ptr<GestureRecognizer> weak = weak_from_this();
        timer_ = Timer::scheduledTimer(minimumPressDuration_, false, [weak](Timer&) {
            if (auto self = std::static_pointer_cast<LongPressGestureRecognizer>(weak.lock())) self->pressed();
        });
    }
}

void LongPressGestureRecognizer::pressed() {
    // Already fired and not repeating, so it needs no invalidate.
    timer_.reset();
    if (state() == State::possible && activeCount(touches()) == std::size_t(touchesRequired_)) setState(State::began);
}

void LongPressGestureRecognizer::touchesMoved(const TouchSet&, const Event&) {
    if (state() == State::possible) {
        const auto& all = touches();
        // Pairs touches with start points by index. From (10, 10) to (13, 14) is a distance of 5,
        // compared with allowableMovement_.
        for (std::size_t i = 0; i < all.size() && i < startLocations_.size(); ++i) {
            Point p = all[i]->location(nullptr);
            Point s = startLocations_[i];
            if (std::hypot(p.x - s.x, p.y - s.y) > allowableMovement_) {
                stopTimer();
                setState(State::failed);
                return;
            }
        }
    } else if (state() == State::began || state() == State::changed) {
        setState(State::changed);
    }
}

void LongPressGestureRecognizer::touchesEnded(const TouchSet&, const Event&) {
    if (state() == State::began || state() == State::changed) {
        // A press with several touches goes on until the last one lifts.
        if (activeCount(touches()) == 0) setState(State::ended);
    } else if (state() == State::possible) {
        stopTimer();
        setState(State::failed);
    }
}

void LongPressGestureRecognizer::touchesCancelled(const TouchSet&, const Event&) {
    stopTimer();
    if (state() == State::began || state() == State::changed) {
        setState(State::cancelled);
    } else if (state() == State::possible) {
        setState(State::failed);
    }
}

void LongPressGestureRecognizer::reset() {
    stopTimer();
    startLocations_.clear();
    GestureRecognizer::reset();
}

void LongPressGestureRecognizer::stopTimer() {
    if (timer_) timer_->invalidate();
    timer_.reset();
}

}  // namespace orbis::ui
