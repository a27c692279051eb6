/*
 * Runs the state machine that gesture recognisers share and settles which of several recognisers
 * on the same touches wins. A subclass requests a state through setState, which checks the
 * delegate and the recognisers it must wait for, then either parks the request in pendingState_ or
 * passes it to applyState. applyState changes the state, shuts out competitors, runs the actions
 * and tells waiting recognisers through otherFinished. Parked requests are taken up again there,
 * so a failure can release a recognition and a recognition can fail the waiting one.
 */
#include "Orbis/UI/GestureRecognizer.hpp"

#include <algorithm>

#include "Orbis/UI/View.hpp"
#include "Orbis/UI/Window.hpp"

namespace orbis::ui {

namespace {

// Recognisers holding a recognition until others fail (main thread only).
std::vector<std::weak_ptr<GestureRecognizer>>& pendingRecognizers() {
    // The list holds weak references, so waiting does not keep a recogniser alive; otherFinished
    // drops expired entries.
    static std::vector<std::weak_ptr<GestureRecognizer>> pending;
    return pending;
}

bool isActive(GestureRecognizer::State s) {
    return s == GestureRecognizer::State::began || s == GestureRecognizer::State::changed;
}

bool isFinal(GestureRecognizer::State s) {
    return s == GestureRecognizer::State::ended || s == GestureRecognizer::State::cancelled ||
           s == GestureRecognizer::State::failed;
}

}  // namespace

GestureRecognizer::GestureRecognizer(Action action) {
    addTarget(std::move(action));
}

GestureRecognizer::~GestureRecognizer() = default;

void GestureRecognizer::addTarget(Action action, std::string name) {
    if (action) actions_.emplace_back(std::move(action), std::move(name));
}

std::vector<std::string> GestureRecognizer::actionNames() const {
    std::vector<std::string> names;
    for (auto& [action, name] : actions_) names.push_back(name);
    return names;
}

void GestureRecognizer::setEnabled(bool enabled) {
    if (enabled_ == enabled) return;
    // Cancel while enabled_ is still true, so the actions run before the switch; reset then
    // forgets the touches and a parked request.
    if (!enabled && isActive(state_)) applyState(State::cancelled);
    enabled_ = enabled;
    if (!enabled) reset();
}

void GestureRecognizer::requireToFail(const std::shared_ptr<GestureRecognizer>& other) {
    if (other && other.get() != this) failureRequirements_.push_back(other);
}

Point GestureRecognizer::location(const View* view) const {
    // The empty check avoids dividing by zero below. Otherwise the points are averaged: (10, 20)
    // and (30, 40) give (20, 30).
    if (touches_.empty()) return {};
    double x = 0, y = 0;
    for (auto& touch : touches_) {
        Point p = touch->location(view);
        x += p.x;
        y += p.y;
    }
    return {x / double(touches_.size()), y / double(touches_.size())};
}

Point GestureRecognizer::locationOfTouch(std::size_t index, const View* view) const {
    return index < touches_.size() ? touches_[index]->location(view) : Point{};
}

void GestureRecognizer::touchesBegan(const TouchSet&, const Event&) {}
void GestureRecognizer::touchesMoved(const TouchSet&, const Event&) {}
void GestureRecognizer::touchesEnded(const TouchSet&, const Event&) {}
void GestureRecognizer::touchesCancelled(const TouchSet&, const Event&) {}

void GestureRecognizer::reset() {
    state_ = State::possible;
    pendingState_.reset();
    touches_.clear();
}

void GestureRecognizer::addTouch(const std::shared_ptr<Touch>& touch) {
    if (std::find(touches_.begin(), touches_.end(), touch) == touches_.end()) touches_.push_back(touch);
}

void GestureRecognizer::resetIfFinished() {
    // A parked request needs its touches and state kept until otherFinished settles it. With no
    // touches, all_of is true, so an inactive recogniser resets.
    if (pendingState_) return;
    bool done = std::all_of(touches_.begin(), touches_.end(), [](auto& t) { return t->isDone(); });
    if (done && !isActive(state_)) reset();
}

bool GestureRecognizer::allowsSimultaneous(GestureRecognizer& other) {
    // One consenting delegate, from either side, is enough.
    if (auto d = delegate_.lock(); d && d->shouldRecognizeSimultaneouslyWith(*this, other)) return true;
    if (auto d = other.delegate_.lock(); d && d->shouldRecognizeSimultaneouslyWith(other, *this)) return true;
    return false;
}

bool GestureRecognizer::mustWaitFor(GestureRecognizer& other) {
    for (auto& weak : failureRequirements_) {
        if (weak.lock().get() == &other) return true;
    }
    auto d = delegate_.lock();
    return d && d->shouldRequireFailureOf(*this, other);
}

void GestureRecognizer::setState(State state) {
    if (!enabled_) return;
    if (isFinal(state_) && state != State::possible) return;
    // Going straight from possible to ended counts as recognition too, as with a gesture that has
    // no began phase.
    bool recognizing = state == State::began || (state == State::ended && state_ == State::possible);
    if (recognizing) {
        if (auto d = delegate_.lock(); d && !d->gestureRecognizerShouldBegin(*this)) {
            applyState(State::failed);
            return;
        }
        // Recognisers this one waits for: the explicit ones, and those on the
        // same touches the delegate names.
        std::vector<std::shared_ptr<GestureRecognizer>> others;
        for (auto& weak : failureRequirements_) {
            if (auto r = weak.lock()) others.push_back(r);
        }
        for (auto& touch : touches_) {
            for (auto& r : touch->gestureRecognizers()) {
                if (r.get() != this && mustWaitFor(*r)) others.push_back(r);
            }
        }
        for (auto& other : others) {
            // One without touches is not taking part, so it cannot hold this one back. A failed or
            // cancelled one lets the loop go on; a recognised one makes this one fail.
            if (other->touches_.empty()) continue;
            if (other->state_ == State::possible) {
                pendingState_ = state;
                pendingRecognizers().push_back(weak_from_this());
                return;
            }
            if (isActive(other->state_) || other->state_ == State::ended) {
                applyState(State::failed);
                return;
            }
        }
    }
    applyState(state);
}

void GestureRecognizer::applyState(State state) {
    // Actions and delegates may drop the last outside reference, so keep holds the object until
    // the end.
    auto keep = weak_from_this().lock();
    bool recognizing = state == State::began || (state == State::ended && state_ == State::possible);
    state_ = state;
    pendingState_.reset();
    if (recognizing) {
        excludeOthers();
        if (cancelsTouchesInView_) cancelTouchesInViews(touches_, nullptr);
    }
    // Discrete recognisers report once recognised, at ended; the others report began, changed,
    // ended and cancelled.
    bool report = isDiscrete() ? state == State::ended : state != State::possible && state != State::failed;
    if (report) {
        // Copied because an action may call addTarget while the loop runs.
        auto actions = actions_;
        for (auto& [action, name] : actions) action(*this);
    }
    if (state == State::failed || recognizing) otherFinished(*this);
}

void GestureRecognizer::excludeOthers() {
    // Copies, because failing or cancelling a competitor runs its callbacks, which may change
    // these lists.
    auto touches = touches_;
    for (auto& touch : touches) {
        auto others = touch->gestureRecognizers();
        for (auto& other : others) {
            if (other.get() == this || allowsSimultaneous(*other)) continue;
            if (other->state_ == State::possible) {
                other->applyState(State::failed);
            } else if (isActive(other->state_)) {
                other->applyState(State::cancelled);
            }
        }
    }
}

void GestureRecognizer::otherFinished(GestureRecognizer& finished) {
    auto pending = pendingRecognizers();
    // Emptied before the loop, because setState below may park a recogniser again and append to
    // this same list.
    pendingRecognizers().clear();
    for (auto& weak : pending) {
        auto r = weak.lock();
        if (!r || !r->pendingState_) continue;
        bool waits = r->mustWaitFor(finished);
        if (!waits) {
            pendingRecognizers().push_back(r);
            continue;
        }
        if (finished.state_ == State::failed) {
            State wanted = *r->pendingState_;
            r->pendingState_.reset();
            // setState counts ended as recognition when the old state is possible. It repeats the
            // checks, so a second open requirement parks the request again.
            r->state_ = State::possible;
            r->setState(wanted);
        } else {
            r->applyState(State::failed);
        }
    }
}

}  // namespace orbis::ui
