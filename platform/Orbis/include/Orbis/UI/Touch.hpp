#pragma once
// One finger on the screen, from the moment it touches down until it lifts or
// is cancelled, and the event that carries a set of touches to the window.
//
// Input sources (the test driver, a real input backend) make a Touch per
// finger, update it with moveTo()/setPhase() and hand an Event with every
// touch that is down to Window::sendEvent(). The window records the hit view
// and the gesture recognisers that follow the touch.

#include <memory>
#include <vector>

#include "Orbis/UI/Geometry.hpp"

namespace orbis::ui {

class View;
class Window;
class GestureRecognizer;

enum class TouchPhase { began, moved, stationary, ended, cancelled };

class Touch {
public:
    Touch(Window* window, Point locationInWindow, double timestamp);

    TouchPhase phase() const { return phase_; }
    // The location in `view`'s coordinates (nullptr: the window's).
    Point location(const View* view) const;
    Point previousLocation(const View* view) const;
    // The view the touch began in (the window's hit test), while it exists.
    std::shared_ptr<View> view() const { return view_.lock(); }
    Window* window() const { return window_; }
    int tapCount() const { return tapCount_; }
    double timestamp() const { return timestamp_; }
    const std::vector<std::shared_ptr<GestureRecognizer>>& gestureRecognizers() const { return recognizers_; }

    // Input side.
    void setPhase(TouchPhase phase) { phase_ = phase; }
    void moveTo(Point locationInWindow, double timestamp);
    void setTapCount(int count) { tapCount_ = count; }

    // Window bookkeeping.
    void setView(const std::shared_ptr<View>& view) { view_ = view; }
    void setGestureRecognizers(std::vector<std::shared_ptr<GestureRecognizer>> recognizers) {
        recognizers_ = std::move(recognizers);
    }
    bool isWithheldFromView() const { return withheldFromView_; }
    void withholdFromView() { withheldFromView_ = true; }
    bool isDone() const { return phase_ == TouchPhase::ended || phase_ == TouchPhase::cancelled; }

private:
    Window* window_;
    Point location_;
    Point previous_;
    double timestamp_;
    TouchPhase phase_ = TouchPhase::began;
    int tapCount_ = 1;
    std::weak_ptr<View> view_;
    std::vector<std::shared_ptr<GestureRecognizer>> recognizers_;
    bool withheldFromView_ = false;
};

using TouchSet = std::vector<std::shared_ptr<Touch>>;

class Event {
public:
    Event(TouchSet touches, double timestamp) : touches_(std::move(touches)), timestamp_(timestamp) {}

    const TouchSet& allTouches() const { return touches_; }
    TouchSet touchesFor(const View& view) const;
    TouchSet touchesFor(const GestureRecognizer& recognizer) const;
    double timestamp() const { return timestamp_; }

private:
    TouchSet touches_;
    double timestamp_;
};

}  // namespace orbis::ui
