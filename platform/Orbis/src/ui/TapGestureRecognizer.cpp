/*
 * Recognises a tap made with a required number of fingers and a required tap count. touchesBegan
 * stores where each finger landed and the peak number of active touches, touchesMoved fails the
 * gesture when a finger strays, and touchesEnded gives the verdict once no touch is active. The
 * touch handlers act only in the possible state, and reset clears the records for the next
 * attempt.
 */
#include "Orbis/UI/TapGestureRecognizer.hpp"

#include <algorithm>
#include <cmath>

namespace orbis::ui {

namespace {
std::size_t activeCount(const TouchSet& touches) {
    return std::size_t(std::count_if(touches.begin(), touches.end(), [](auto& t) { return !t->isDone(); }));
}
}  // namespace

void TapGestureRecognizer::touchesBegan(const TouchSet& touches, const Event&) {
    if (state() != State::possible) return;
    for (auto& t : touches) starts_.emplace_back(t.get(), t->location(nullptr));
    // The peak is kept, so a two-finger tap still counts 2 when one finger lifts before the other.
    maxTouchesSeen_ = std::max(maxTouchesSeen_, activeCount(this->touches()));
    if (maxTouchesSeen_ > std::size_t(touchesRequired_)) setState(State::failed);
}

void TapGestureRecognizer::touchesMoved(const TouchSet& touches, const Event&) {
    if (state() != State::possible) return;
    for (auto& t : touches) {
        auto it = std::find_if(starts_.begin(), starts_.end(), [&](auto& s) { return s.first == t.get(); });
        if (it == starts_.end()) continue;
        Point p = t->location(nullptr);
        // Distance is taken from the landing point, so slow drift adds up across moves.
        if (std::hypot(p.x - it->second.x, p.y - it->second.y) > allowableMovement) {
            setState(State::failed);
            return;
        }
    }
}

void TapGestureRecognizer::touchesEnded(const TouchSet& touches, const Event&) {
    if (state() != State::possible || activeCount(this->touches()) > 0) return;
    bool enoughFingers = maxTouchesSeen_ == std::size_t(touchesRequired_);
    bool enoughTaps =
        std::all_of(touches.begin(), touches.end(), [this](auto& t) { return t->tapCount() == tapsRequired_; });
    setState(enoughFingers && enoughTaps ? State::ended : State::failed);
}

void TapGestureRecognizer::touchesCancelled(const TouchSet&, const Event&) {
    if (state() == State::possible) setState(State::failed);
}

void TapGestureRecognizer::reset() {
    GestureRecognizer::reset();
    maxTouchesSeen_ = 0;
    starts_.clear();
}

}  // namespace orbis::ui
