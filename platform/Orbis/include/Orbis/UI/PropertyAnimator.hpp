#pragma once
// An animation object: animations and completions are added, then it is
// started; it runs on the Animator like any view animation. It keeps itself
// alive while it runs. Main thread only.

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "Orbis/UI/Animator.hpp"

namespace orbis::ui {

class PropertyAnimator : public std::enable_shared_from_this<PropertyAnimator> {
public:
    enum class Position { end, start, current };
    enum class State { inactive, active, stopped };

    // Timing on the cubic Bézier curve through (0,0), the two control points, (1,1).
    PropertyAnimator(Seconds duration, Point controlPoint1, Point controlPoint2, std::function<void()> animations = {});
    PropertyAnimator(Seconds duration, AnimationOption curve, std::function<void()> animations = {});

    void addAnimations(std::function<void()> animations);
    void addCompletion(std::function<void(Position)> completion);
    void startAnimation(Seconds afterDelay = Seconds(0));
    // Stops where it is; without finishing, no completion runs.
    void stopAnimation(bool withoutFinishing);
    void finishAnimation(Position at);

    State state() const { return state_; }
    bool isRunning() const { return state_ == State::active && animation_ != 0; }
    Seconds duration() const { return duration_; }
    const std::optional<std::pair<Point, Point>>& controlPoints() const { return controlPoints_; }

private:
    void ended(Position position);

    Seconds duration_;
    std::optional<std::pair<Point, Point>> controlPoints_;
    AnimationOptions options_;
    std::vector<std::function<void()>> animations_;
    std::vector<std::function<void(Position)>> completions_;
    State state_ = State::inactive;
    Animator::Id animation_ = 0;
};

}  // namespace orbis::ui
