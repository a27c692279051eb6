#pragma once
// Running animations. An animation applies its changes to the model at once
// (as the platform does to the model values) and its completion runs when the
// animation ends: after its duration on Clock::current(), via a main run-loop
// timer. What a display draws meanwhile is presented(view): for views whose
// alpha, frame or transform an animation changed, the values between where
// they were and the model's, on the animation's timing curve. Tests either advance a
// ManualClock and spin the main run loop, call finishAll(), or make
// animations instant (completions then run inside the call that starts the
// animation).
//
// Every animation of the model goes through here: view animations, property
// animators, cross-fades, and the transitions of navigation and presentation.
// Main thread only.

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Orbis/DispatchQueue.hpp"
#include "Orbis/UI/Geometry.hpp"
#include "Orbis/UI/OptionSet.hpp"

namespace orbis {
class Timer;
}

namespace orbis::ui {

class View;

enum class AnimationOption : unsigned {
    allowUserInteraction = 1 << 1,
    beginFromCurrentState = 1 << 2,
    repeat = 1 << 3,
    autoreverse = 1 << 4,
    curveEaseInOut = 0,
    curveEaseIn = 1 << 16,
    curveEaseOut = 2 << 16,
    curveLinear = 3 << 16,
    transitionCrossDissolve = 5 << 20,
    showHideTransitionViews = 1 << 8,
};
using AnimationOptions = OptionSet<AnimationOption>;

// What is known of a running animation, for tests and a future renderer.
struct AnimationInfo {
    std::string kind;  // "animate", "transition", "propertyAnimator", "navigation", "presentation", ...
    Seconds duration{0};
    AnimationOptions options;
    // Control points of a cubic Bézier timing curve, when one was given.
    std::optional<std::pair<Point, Point>> curve;
};

// What is drawn of a view: alpha, centre, size and transform.
struct PresentedValues {
    double alpha = 1;
    Point center;
    Size size;
    AffineTransform transform;
};

// A view an animation changed, with the values it was drawn with before.
struct AnimatedView {
    std::weak_ptr<View> view;
    PresentedValues from;
};

// The progress (0 to 1) at `fraction` of the time on the cubic Bézier curve
// through (0,0), `c1`, `c2`, (1,1).
double bezierProgress(Point c1, Point c2, double fraction);

class Animator {
public:
    using Id = std::uint64_t;
    using Completion = std::function<void(bool finished)>;

    static Animator& shared();

    // Registers an animation that ends after `info.duration` (plus `delay`);
    // `views` are drawn moving from their old values to the model's meanwhile.
    Id add(AnimationInfo info, Completion completion, Seconds delay = Seconds(0), std::vector<AnimatedView> views = {});
    // Runs `changes` and answers the views whose alpha, frame or transform
    // they changed, with the values drawn before.
    static std::vector<AnimatedView> capture(const std::function<void()>& changes);
    // Called by the view setters before a change of alpha, frame or transform.
    static void willChange(View& view);

    // The values to draw `view` with now (the model's when no animation of it runs).
    PresentedValues presented(const View& view) const;
    // Whether some view is drawn between values now.
    bool hasAnimatedViews() const { return !views_.empty(); }
    // Ends one animation now (its completion runs with `finished`).
    void finish(Id id, bool finished = true);
    // Ends every running animation, also those started by completions.
    void finishAll();
    // Drops every running animation without running its completion.
    void cancelAll();
    bool isRunning(Id id) const { return running_.count(id) != 0; }
    std::size_t runningCount() const { return running_.size(); }
    std::vector<AnimationInfo> running() const;
    // The most recently started animation, for inspection.
    const std::optional<AnimationInfo>& lastStarted() const { return lastStarted_; }

    bool isInstant() const { return instant_; }
    void setInstant(bool instant) { instant_ = instant; }

private:
    struct Running {
        AnimationInfo info;
        Completion completion;
        std::shared_ptr<Timer> timer;
    };

    struct Moving {
        std::weak_ptr<View> view;
        PresentedValues from;
        std::chrono::nanoseconds start{0};
        Seconds duration{0};
        Point c1, c2;  // the timing curve
        Id animation = 0;
    };

    std::map<Id, Running> running_;
    std::map<const View*, Moving> views_;
    Id nextId_ = 1;
    bool instant_ = false;
    std::optional<AnimationInfo> lastStarted_;
};

// View animations (the model values change at once; the completion follows
// when the animation ends).
void animate(Seconds duration, const std::function<void()>& animations,
             std::function<void(bool finished)> completion = {});
void animate(Seconds duration, Seconds delay, AnimationOptions options, const std::function<void()>& animations,
             std::function<void(bool finished)> completion = {});
// A transition of one view's content (cross-dissolve and the like).
void transition(View& view, Seconds duration, AnimationOptions options, const std::function<void()>& animations,
                std::function<void(bool finished)> completion = {});
// Replaces `from` by `to` in from's superview (or, with
// showHideTransitionViews, hides `from` and shows `to`).
void transition(const std::shared_ptr<View>& from, const std::shared_ptr<View>& to, Seconds duration,
                AnimationOptions options, std::function<void(bool finished)> completion = {});
// Runs `changes` without animation.
void performWithoutAnimation(const std::function<void()>& changes);

}  // namespace orbis::ui
