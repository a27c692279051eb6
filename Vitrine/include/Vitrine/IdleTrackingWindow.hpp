#pragma once
// The application's only window. It sees every touch that reaches the screen
// and tells its delegate when no touch has come for `inactivityDelay` seconds
// (60 by default): while a delegate is set and tracking is enabled, every
// touch restarts a one-shot timer on the main run loop, whose expiry is
// reported once. Setting any of the three properties re-applies that rule at
// once (a delegate set while enabled starts the timer before any touch).
// Main thread only.

#include <memory>

#include "Orbis/UI/Window.hpp"

namespace orbis {
class Timer;
}

namespace vitrine {

class IdleTrackingWindow;

class IdleTrackingWindowDelegate {
public:
    virtual ~IdleTrackingWindowDelegate() = default;
    virtual void idleTrackingWindowDidTimeout(IdleTrackingWindow& window) = 0;
};

class IdleTrackingWindow : public orbis::ui::Window {
public:
    IdleTrackingWindow();
    explicit IdleTrackingWindow(orbis::ui::Rect frame);
    ~IdleTrackingWindow() override;

    bool idleTrackingEnabled() const { return idleTrackingEnabled_; }
    void setIdleTrackingEnabled(bool enabled);
    // Held weakly.
    std::shared_ptr<IdleTrackingWindowDelegate> idleTrackingDelegate() const { return delegate_.lock(); }
    void setIdleTrackingDelegate(std::weak_ptr<IdleTrackingWindowDelegate> delegate);
    double inactivityDelay() const { return inactivityDelay_; }
    void setInactivityDelay(double seconds);

    // Every hit test for a touch counts as activity; the answer is the
    // window's own, unchanged.
    orbis::ui::View* hitTest(orbis::ui::Point point, const orbis::ui::Event* event) override;

    // Schedules a new timer, then invalidates the one it replaces.
    virtual void resetInactivityTimer();

    // The running (or last, invalidated) timer, for inspection.
    const std::shared_ptr<orbis::Timer>& inactivityTimer() const { return inactivityTimer_; }

private:
    void applyTimerRule();

    bool idleTrackingEnabled_ = true;
    std::weak_ptr<IdleTrackingWindowDelegate> delegate_;
    double inactivityDelay_ = 60.0;
    std::shared_ptr<orbis::Timer> inactivityTimer_;
};

}  // namespace vitrine
