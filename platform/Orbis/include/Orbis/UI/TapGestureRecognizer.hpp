#pragma once
// Recognises taps: the required number of fingers touching down and lifting
// without moving more than 10 points, `numberOfTapsRequired` times in a row
// (the touch's tap count).

#include <utility>
#include <vector>

#include "Orbis/UI/GestureRecognizer.hpp"

namespace orbis::ui {

class TapGestureRecognizer : public GestureRecognizer {
public:
    using GestureRecognizer::GestureRecognizer;

    int numberOfTapsRequired() const { return tapsRequired_; }
    void setNumberOfTapsRequired(int taps) { tapsRequired_ = taps; }
    int numberOfTouchesRequired() const { return touchesRequired_; }
    void setNumberOfTouchesRequired(int touches) { touchesRequired_ = touches; }

    void touchesBegan(const TouchSet& touches, const Event& event) override;
    void touchesMoved(const TouchSet& touches, const Event& event) override;
    void touchesEnded(const TouchSet& touches, const Event& event) override;
    void touchesCancelled(const TouchSet& touches, const Event& event) override;
    void reset() override;
    bool isDiscrete() const override { return true; }

    static constexpr double allowableMovement = 10;

private:
    int tapsRequired_ = 1;
    int touchesRequired_ = 1;
    std::size_t maxTouchesSeen_ = 0;
    std::vector<std::pair<const Touch*, Point>> starts_;
};

}  // namespace orbis::ui
