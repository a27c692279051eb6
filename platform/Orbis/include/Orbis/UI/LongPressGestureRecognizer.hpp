#pragma once
// Recognises a press held still: exactly `numberOfTouchesRequired` fingers
// down for `minimumPressDuration` (on Clock::current(), via a main run-loop
// timer) without moving more than `allowableMovement`. Continuous: it begins
// when the duration has passed, changes as the fingers move and ends when they
// lift. More fingers than required, movement or lifting early make it fail.

#include <memory>

#include "Orbis/DispatchQueue.hpp"
#include "Orbis/UI/GestureRecognizer.hpp"

namespace orbis {
class Timer;
}

namespace orbis::ui {

class LongPressGestureRecognizer : public GestureRecognizer {
public:
    using GestureRecognizer::GestureRecognizer;
    ~LongPressGestureRecognizer() override;

    Seconds minimumPressDuration() const { return minimumPressDuration_; }
    void setMinimumPressDuration(Seconds duration) { minimumPressDuration_ = duration; }
    int numberOfTouchesRequired() const { return touchesRequired_; }
    void setNumberOfTouchesRequired(int touches) { touchesRequired_ = touches; }
    double allowableMovement() const { return allowableMovement_; }
    void setAllowableMovement(double points) { allowableMovement_ = points; }

    void touchesBegan(const TouchSet& touches, const Event& event) override;
    void touchesMoved(const TouchSet& touches, const Event& event) override;
    void touchesEnded(const TouchSet& touches, const Event& event) override;
    void touchesCancelled(const TouchSet& touches, const Event& event) override;
    void reset() override;

private:
    void pressed();
    void stopTimer();

    Seconds minimumPressDuration_{0.5};
    int touchesRequired_ = 1;
    double allowableMovement_ = 10;
    std::shared_ptr<Timer> timer_;
    std::vector<Point> startLocations_;
};

}  // namespace orbis::ui
