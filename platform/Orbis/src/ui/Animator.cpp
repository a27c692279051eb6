/*
 * Animates views by remembering where they started. A view's own properties jump to their final
 * values at once, and presented computes what to show in between from the stored start, the clock
 * and a timing curve. animate runs its closure inside capture, where willChange notes each view's
 * values ahead of the change; add then registers those views and a timer that ends in finish. The
 * maps and globals have no lock, so calls must not overlap across threads.
 */
#include "Orbis/UI/Animator.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <unordered_set>

#include "Orbis/Clock.hpp"
#include "Orbis/Timer.hpp"
#include "Orbis/UI/DisplayBackend.hpp"
#include "Orbis/UI/View.hpp"

namespace orbis::ui {

namespace {

// Above zero, willChange records nothing and add finishes new animations at once. It is a count,
// not a flag, so nested calls work.
int withoutAnimationDepth = 0;

// The views changed inside the innermost capture, with their values before.
struct Capture {
    std::vector<AnimatedView> views;
    // Raw pointers serve only to spot a view already seen; they are not dereferenced.
    std::unordered_set<const View*> seen;
};
// Points to a local of the running capture call, or is null when there is none.
Capture* activeCapture = nullptr;

PresentedValues modelValues(const View& view) {
    return {view.alpha(), view.center(), view.bounds().size, view.transform()};
}

bool sameValues(const PresentedValues& a, const PresentedValues& b) {
    return a.alpha == b.alpha && a.center == b.center && a.size == b.size && a.transform == b.transform;
}

double mixed(double from, double to, double p) {
    return from + (to - from) * p;
}

// The control points of the named curves.
std::pair<Point, Point> curveOf(const AnimationInfo& info) {
    // An explicit curve wins over the one in the options.
    if (info.curve) return *info.curve;
    // Four bits from bit 16 up pick the curve: a raw value of 0x30000 gives 3, linear, and 0 falls
    // to the default.
    switch ((info.options.rawValue() >> 16) & 0xF) {
        case 1:  // ease in
            return {{0.42, 0}, {1, 1}};
        case 2:  // ease out
            return {{0, 0}, {0.58, 1}};
        case 3:  // linear
            return {{0, 0}, {1, 1}};
        default:  // ease in and out
            return {{0.42, 0}, {0.58, 1}};
    }
}

// A transform as rotation, scales, shear and translation, so that a turn
// stays a turn on its way (entries mixed one by one would shrink it).
struct Parts {
    double angle, scaleX, scaleY, shear, tx, ty;
};

// The angle is where the x axis ends up; the second column is turned back by that angle to read
// off shear and the y scale. A quarter turn (a 0, b 1, c -1, d 0) gives scales 1 and 1 and shear
// 0. A mirrored transform shows up as a negative scaleY.
Parts partsOf(const AffineTransform& t) {
    const double angle = std::atan2(t.b, t.a);
    const double cs = std::cos(angle), sn = std::sin(angle);
    return {angle, std::hypot(t.a, t.b), -t.c * sn + t.d * cs, t.c * cs + t.d * sn, t.tx, t.ty};
}

AffineTransform mixedTransform(const AffineTransform& from, const AffineTransform& to, double p) {
    const Parts a = partsOf(from), b = partsOf(to);
    // Both angles lie within half a turn of zero, so one correction is enough: from 170 to -170
    // degrees the difference is -340, which becomes 20.
    double turn = b.angle - a.angle;  // the shorter way round
    if (turn > std::numbers::pi) turn -= 2 * std::numbers::pi;
    if (turn < -std::numbers::pi) turn += 2 * std::numbers::pi;
    const double angle = a.angle + turn * p;
    const double sx = mixed(a.scaleX, b.scaleX, p), sy = mixed(a.scaleY, b.scaleY, p);
    const double m = mixed(a.shear, b.shear, p);
    const double cs = std::cos(angle), sn = std::sin(angle);
    return {sx * cs, sx * sn, m * cs - sy * sn, m * sn + sy * cs, mixed(a.tx, b.tx, p), mixed(a.ty, b.ty, p)};
}

std::chrono::nanoseconds uptime() {
    return Clock::current().uptime();
}

}  // namespace

// Finds the t at which the curve's x equals the elapsed fraction, then returns y at that t. For
// the linear points (0,0) and (1,1), x and y share one formula, so the result equals the fraction.
double bezierProgress(Point c1, Point c2, double fraction) {
    if (fraction <= 0) return 0;
    if (fraction >= 1) return 1;
    // x(t) and y(t) of the curve through (0,0), c1, c2, (1,1).
    auto coordinate = [](double p1, double p2, double t) {
        const double u = 1 - t;
        return 3 * u * u * t * p1 + 3 * u * t * t * p2 + t * t * t;
    };
    // x(t) rises monotonically for control points within [0, 1]: bisect.
    double low = 0, high = 1, t = fraction;
    // Forty halvings narrow t to about 1e-12.
    for (int i = 0; i < 40; ++i) {
        t = (low + high) / 2;
        if (coordinate(c1.x, c2.x, t) < fraction) {
            low = t;
        } else {
            high = t;
        }
    }
    return coordinate(c1.y, c2.y, t);
}

std::vector<AnimatedView> Animator::capture(const std::function<void()>& changes) {
    Capture capture;
    Capture* outer = activeCapture;
    // A nested capture collects its own views, and the outer one is put back afterwards, even when
    // the closure throws.
    activeCapture = &capture;
    try {
        if (changes) changes();
    } catch (...) {
        activeCapture = outer;
        throw;
    }
    activeCapture = outer;
    std::erase_if(capture.views, [](const AnimatedView& entry) {
        auto view = entry.view.lock();
        // The start is the value on show, not the model's. A view seen at alpha 0.5 on its way to
        // 1 is kept even if the closure sets 1 again.
        return !view || sameValues(modelValues(*view), entry.from);
    });
    return std::move(capture.views);
}

// Has to be called before the property changes, or the starting values are lost.
void Animator::willChange(View& view) {
    if (!activeCapture || withoutAnimationDepth > 0) return;
    // Only the first change counts; the model is already partly altered by the second.
    if (!activeCapture->seen.insert(&view).second) return;
    auto shared = view.weak_from_this();
    if (shared.expired()) return;  // still being made
    // Starting from the presented values lets a new animation take over a moving view without a
    // jump.
    activeCapture->views.push_back({std::move(shared), Animator::shared().presented(view)});
}

PresentedValues Animator::presented(const View& view) const {
    PresentedValues model = modelValues(view);
    auto it = views_.find(&view);
    // A new view may reuse a dead one's address, so an entry whose weak pointer has expired is
    // ignored.
    if (it == views_.end() || it->second.view.expired()) return model;
    const Moving& moving = it->second;
    const double elapsed = std::chrono::duration<double>(uptime() - moving.start).count();
    // A zero duration counts as done. During a delay the start lies ahead, so the fraction is
    // negative and is clamped to 0 below, which shows the starting values. With delay 1 and
    // duration 2, two seconds after add gives 0.5.
    const double fraction = moving.duration.count() > 0 ? elapsed / moving.duration.count() : 1;
    if (fraction >= 1) return model;
    const double p = bezierProgress(moving.c1, moving.c2, std::max(0.0, fraction));
    const PresentedValues& from = moving.from;
    PresentedValues now;
    // The target is read from the live model, so a change made midway moves the end point.
    now.alpha = mixed(from.alpha, model.alpha, p);
    now.center = {mixed(from.center.x, model.center.x, p), mixed(from.center.y, model.center.y, p)};
    now.size = {mixed(from.size.width, model.size.width, p), mixed(from.size.height, model.size.height, p)};
    now.transform = mixedTransform(from.transform, model.transform, p);
    return now;
}

Animator& Animator::shared() {
    static Animator animator;
    return animator;
}

Animator::Id Animator::add(AnimationInfo info, Completion completion, Seconds delay, std::vector<AnimatedView> views) {
    Id id = nextId_++;
    lastStarted_ = info;
    Seconds total = info.duration + delay;
    // Curve and duration are read here because info is moved away just below.
    const auto [c1, c2] = curveOf(info);
    const Seconds duration = info.duration;
    running_[id] = Running{std::move(info), std::move(completion), nullptr};
    if (instant_ || withoutAnimationDepth > 0) {
        // On this path the completion runs before add returns.
        finish(id);
        return id;
    }
    const auto start = uptime() + std::chrono::duration_cast<std::chrono::nanoseconds>(delay);
    for (auto& entry : views) {
        auto view = entry.view.lock();
        if (!view) continue;
        // Replaces the entry of an animation still moving this view. It now carries the new id, so
        // the end of the older animation leaves it alone.
        views_[view.get()] = Moving{entry.view, entry.from, start, duration, c1, c2, id};
    }
    if (!views.empty()) displayNeedsUpdate();
    // Captures only the id, which finish ignores if the animation has already gone.
    running_[id].timer = Timer::scheduledTimer(total, false, [id](Timer&) { Animator::shared().finish(id); });
    return id;
}

void Animator::finish(Id id, bool finished) {
    auto it = running_.find(id);
    if (it == running_.end()) return;
    Running entry = std::move(it->second);
    // Erased before the completion runs, so that it may start or finish other animations, and a
    // repeated finish does nothing.
    running_.erase(it);
    if (entry.timer) entry.timer->invalidate();
    std::erase_if(views_, [id](const auto& moving) { return moving.second.animation == id; });
    if (entry.completion) entry.completion(finished);
}

void Animator::finishAll() {
    // Completions may start new animations; finish those too, in start order.
    for (int guard = 0; guard < 10000 && !running_.empty(); ++guard) finish(running_.begin()->first);
}

// Unlike finishAll, this drops the completions without calling them.
void Animator::cancelAll() {
    auto running = std::move(running_);
    running_.clear();
    views_.clear();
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
    // Runs the closure first: the model must hold the final values before add. If it throws,
    // nothing is registered.
    auto views = Animator::capture(animations);
    Animator::shared().add({"animate", duration, options, std::nullopt}, std::move(completion), delay,
                           std::move(views));
}

void transition(View&, Seconds duration, AnimationOptions options, const std::function<void()>& animations,
                std::function<void(bool)> completion) {
    // No capture is opened for these changes, so the duration only times the completion.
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
            // The new view goes in while the old one still marks the place. Without a parent
            // nothing is swapped, but the completion is still scheduled.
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
