/*
 * Collects animation blocks until the start, then runs them inside Animator::capture and hands the
 * resulting views to the shared Animator. A natural end and finishAnimation both lead to ended(),
 * which resets the state and calls the completions; stopAnimation halts without calling them.
 */
#include "Orbis/UI/PropertyAnimator.hpp"

namespace orbis::ui {

PropertyAnimator::PropertyAnimator(Seconds duration, Point controlPoint1, Point controlPoint2,
                                   std::function<void()> animations)
    : duration_(duration), controlPoints_(std::make_pair(controlPoint1, controlPoint2)) {
    if (animations) animations_.push_back(std::move(animations));
}

PropertyAnimator::PropertyAnimator(Seconds duration, AnimationOption curve, std::function<void()> animations)
    : duration_(duration), options_(curve) {
    if (animations) animations_.push_back(std::move(animations));
}

void PropertyAnimator::addAnimations(std::function<void()> animations) {
    if (!animations) return;
    if (isRunning()) {
        // Joins the running animation from here on, for what is left of it.
        auto views = Animator::capture(animations);
        if (!views.empty()) {
            Animator::shared().add({"propertyAnimator", duration_, options_, controlPoints_}, {}, Seconds(0),
                                   std::move(views));
        }
    } else {
        animations_.push_back(std::move(animations));
    }
}

void PropertyAnimator::addCompletion(std::function<void(Position)> completion) {
    if (completion) completions_.push_back(std::move(completion));
}

void PropertyAnimator::startAnimation(Seconds afterDelay) {
    if (state_ != State::inactive) return;
    state_ = State::active;
    // Taken out first, so the list being walked stays the same if a block adds further animations.
    auto animations = std::move(animations_);
    animations_.clear();
    auto views = Animator::capture([&] {
        for (auto& animation : animations) animation();
    });
    // The callback holds a shared pointer, so the animator outlives its caller's reference; it
    // must itself be owned by a shared_ptr.
    auto self = shared_from_this();
    animation_ = Animator::shared().add(
        {"propertyAnimator", duration_, options_, controlPoints_},
        [self](bool finished) {
            // Stopping and finishing early pass false to the Animator, which keeps this callback
            // from reporting Position::end for them.
            if (finished) self->ended(Position::end);
        },
        afterDelay, std::move(views));
}

void PropertyAnimator::stopAnimation(bool withoutFinishing) {
    if (state_ != State::active) return;
    auto keep = shared_from_this();
    if (Animator::Id id = animation_) {
        // Zero means no animation. It is cleared before the call, so a nested stop or finish does
        // not end the same id twice.
        animation_ = 0;
        Animator::shared().finish(id, false);
    }
    // A plain stop keeps the completions for a later finishAnimation; stopping without finishing
    // drops them and permits a new start.
    state_ = withoutFinishing ? State::inactive : State::stopped;
    if (withoutFinishing) completions_.clear();
}

void PropertyAnimator::finishAnimation(Position at) {
    if (state_ == State::inactive) return;
    auto keep = shared_from_this();
    if (Animator::Id id = animation_) {
        animation_ = 0;
        Animator::shared().finish(id, false);
    }
    ended(at);
}

void PropertyAnimator::ended(Position position) {
    animation_ = 0;
    state_ = State::inactive;
    // The state is already inactive and the list emptied, so a completion may start the animator
    // again or add completions for the next run.
    auto completions = std::move(completions_);
    completions_.clear();
    for (auto& completion : completions) completion(position);
}

}  // namespace orbis::ui
