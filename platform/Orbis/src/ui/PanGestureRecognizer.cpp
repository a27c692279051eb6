/*
 * Follows a drag through its states. While possible, each move measures the distance from start_,
 * and enough travel with a permitted number of fingers turns it to began; later moves report
 * changed, and the last finger lifting ends it. translation() and setTranslation() read and shift
 * the same start_.
 */
#include "Orbis/UI/PanGestureRecognizer.hpp"

#include <algorithm>
#include <cmath>

#include "Orbis/UI/View.hpp"

namespace orbis::ui {

namespace {
std::size_t activeCount(const TouchSet& touches) {
    return std::size_t(std::count_if(touches.begin(), touches.end(), [](auto& t) { return !t->isDone(); }));
}
}  // namespace

// Both points are converted before the subtraction, so the result is in the view's own units and a
// mere offset between the coordinate systems cancels out.
Point PanGestureRecognizer::translation(const View* view) const {
    Point now = location(nullptr);
    if (!view) return {now.x - start_.x, now.y - start_.y};
    Point a = view->convertPointFrom(start_, nullptr);
    Point b = view->convertPointFrom(now, nullptr);
    return {b.x - a.x, b.y - a.y};
}

// Moves the start rather than storing an offset: with the location at (50, 80), a translation of
// (10, 0) puts the start at (40, 80).
void PanGestureRecognizer::setTranslation(Point translation, const View* view) {
    Point now = location(view);
    Point startInView{now.x - translation.x, now.y - translation.y};
    start_ = view ? view->convertPointTo(startInView, nullptr) : startInView;
}

void PanGestureRecognizer::touchesBegan(const TouchSet&, const Event&) {
    if (state() != State::possible) return;
    // A further finger restarts the measurement, so earlier travel does not count towards the
    // hysteresis.
    start_ = location(nullptr);
    if (activeCount(touches()) > std::size_t(maximumTouches_)) setState(State::failed);
}

void PanGestureRecognizer::touchesMoved(const TouchSet&, const Event&) {
    if (state() == State::possible) {
        Point now = location(nullptr);
        std::size_t count = activeCount(touches());
        bool fingers = count >= std::size_t(minimumTouches_) && count <= std::size_t(maximumTouches_);
        if (fingers && std::hypot(now.x - start_.x, now.y - start_.y) > hysteresis) setState(State::began);
    } else if (state() == State::began || state() == State::changed) {
        // The finger count is no longer checked once the pan has begun.
        setState(State::changed);
    }
}

void PanGestureRecognizer::touchesEnded(const TouchSet&, const Event&) {
    if (activeCount(touches()) > 0) return;
    if (state() == State::began || state() == State::changed) {
        setState(State::ended);
    } else if (state() == State::possible) {
        setState(State::failed);
    }
}

void PanGestureRecognizer::touchesCancelled(const TouchSet&, const Event&) {
    if (state() == State::began || state() == State::changed) {
        setState(State::cancelled);
    } else if (state() == State::possible) {
        setState(State::failed);
    }
}

void PanGestureRecognizer::reset() {
    GestureRecognizer::reset();
    start_ = {};
}

}  // namespace orbis::ui
