/*
 * Tells a delegate when no hit test has reached the window for inactivityDelay_ seconds. Changing
 * the enabled flag, delegate or delay reapplies one rule: the countdown restarts if tracking is on
 * and the delegate is alive, and otherwise stops. The timer fires once, so after a timeout a new
 * hit test or setter call has to start the next countdown.
 */
#include "Vitrine/IdleTrackingWindow.hpp"

#include "Orbis/Timer.hpp"

namespace vitrine {

IdleTrackingWindow::IdleTrackingWindow() = default;

IdleTrackingWindow::IdleTrackingWindow(orbis::ui::Rect frame) : Window(frame) {}

IdleTrackingWindow::~IdleTrackingWindow() {
    if (inactivityTimer_) inactivityTimer_->invalidate();
}

void IdleTrackingWindow::setIdleTrackingEnabled(bool enabled) {
    idleTrackingEnabled_ = enabled;
    applyTimerRule();
}

void IdleTrackingWindow::setIdleTrackingDelegate(std::weak_ptr<IdleTrackingWindowDelegate> delegate) {
    delegate_ = std::move(delegate);
    applyTimerRule();
}

void IdleTrackingWindow::setInactivityDelay(double seconds) {
    inactivityDelay_ = seconds;
    applyTimerRule();
}

void IdleTrackingWindow::applyTimerRule() {
    if (idleTrackingEnabled_ && !delegate_.expired()) {
        resetInactivityTimer();
    } else if (inactivityTimer_) {
        inactivityTimer_->invalidate();
    }
}

orbis::ui::View* IdleTrackingWindow::hitTest(orbis::ui::Point point, const orbis::ui::Event* event) {
    if (idleTrackingEnabled_ && !delegate_.expired()) resetInactivityTimer();
    return Window::hitTest(point, event);
}

void IdleTrackingWindow::resetInactivityTimer() {
    // Requires the window to be owned by a shared_ptr already. The weak capture keeps a pending
    // timer from extending the window's life.
    std::weak_ptr<IdleTrackingWindow> weak = std::static_pointer_cast<IdleTrackingWindow>(shared_from_this());
    auto timer = orbis::Timer::scheduledTimer(orbis::Seconds(inactivityDelay_), false, [weak](orbis::Timer&) {
        auto self = weak.lock();
        if (!self) return;
        if (auto delegate = self->delegate_.lock()) delegate->idleTrackingWindowDidTimeout(*self);
    });
    auto previous = std::exchange(inactivityTimer_, std::move(timer));
    if (previous) previous->invalidate();
}

}  // namespace vitrine
