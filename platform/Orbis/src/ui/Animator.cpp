#include "Orbis/UI/Animator.hpp"

#include <algorithm>

#include "Orbis/Timer.hpp"
#include "Orbis/UI/View.hpp"

namespace orbis::ui {

namespace {
int withoutAnimationDepth = 0;
}

Animator& Animator::shared() {
    static Animator animator;
    return animator;
}

Animator::Id Animator::add(AnimationInfo info, Completion completion, Seconds delay) {
    Id id = nextId_++;
    lastStarted_ = info;
    Seconds total = info.duration + delay;
    running_[id] = Running{std::move(info), std::move(completion), nullptr};
    if (instant_ || withoutAnimationDepth > 0) {
        finish(id);
        return id;
    }
    running_[id].timer = Timer::scheduledTimer(total, false, [id](Timer&) { Animator::shared().finish(id); });
    return id;
}

void Animator::finish(Id id, bool finished) {
    auto it = running_.find(id);
    if (it == running_.end()) return;
    Running entry = std::move(it->second);
    running_.erase(it);
    if (entry.timer) entry.timer->invalidate();
    if (entry.completion) entry.completion(finished);
}

void Animator::finishAll() {
    // Completions may start new animations; finish those too, in start order.
    for (int guard = 0; guard < 10000 && !running_.empty(); ++guard) finish(running_.begin()->first);
}

void Animator::cancelAll() {
    auto running = std::move(running_);
    running_.clear();
    for (auto& [id, entry] : running) {
        if (entry.timer) entry.timer->invalidate();
    }
}

std::vector<AnimationInfo> Animator::running() const {
    std::vector<AnimationInfo> result;
    for (auto& [id, entry] : running_) result.push_back(entry.info);
    return result;
}

void animate(Seconds duration, const std::function<void()>& animations, std::function<void(bool)> completion) {
    animate(duration, Seconds(0), {}, animations, std::move(completion));
}

void animate(Seconds duration, Seconds delay, AnimationOptions options, const std::function<void()>& animations,
             std::function<void(bool)> completion) {
    if (animations) animations();
    Animator::shared().add({"animate", duration, options, std::nullopt}, std::move(completion), delay);
}

void transition(View&, Seconds duration, AnimationOptions options, const std::function<void()>& animations,
                std::function<void(bool)> completion) {
    if (animations) animations();
    Animator::shared().add({"transition", duration, options, std::nullopt}, std::move(completion));
}

void transition(const std::shared_ptr<View>& from, const std::shared_ptr<View>& to, Seconds duration,
                AnimationOptions options, std::function<void(bool)> completion) {
    if (options.contains(AnimationOption::showHideTransitionViews)) {
        if (from) from->setHidden(true);
        if (to) to->setHidden(false);
    } else if (from && to) {
        if (View* parent = from->superview()) {
            parent->insertSubviewAbove(to, *from);
            from->removeFromSuperview();
        }
    }
    Animator::shared().add({"transition", duration, options, std::nullopt}, std::move(completion));
}

void performWithoutAnimation(const std::function<void()>& changes) {
    ++withoutAnimationDepth;
    try {
        if (changes) changes();
    } catch (...) {
        --withoutAnimationDepth;
        throw;
    }
    --withoutAnimationDepth;
}

}  // namespace orbis::ui
