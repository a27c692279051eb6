#pragma once
// Recognises a drag: between the minimum and maximum number of fingers moving
// more than 10 points. Continuous; translation() is measured from where the
// fingers were when it began.

#include <limits>

#include "Orbis/UI/GestureRecognizer.hpp"

namespace orbis::ui {

class PanGestureRecognizer : public GestureRecognizer {
public:
    using GestureRecognizer::GestureRecognizer;

    int minimumNumberOfTouches() const { return minimumTouches_; }
    void setMinimumNumberOfTouches(int touches) { minimumTouches_ = touches; }
    int maximumNumberOfTouches() const { return maximumTouches_; }
    void setMaximumNumberOfTouches(int touches) { maximumTouches_ = touches; }
    Point translation(const View* view) const;
    void setTranslation(Point translation, const View* view);

    void touchesBegan(const TouchSet& touches, const Event& event) override;
    void touchesMoved(const TouchSet& touches, const Event& event) override;
    void touchesEnded(const TouchSet& touches, const Event& event) override;
    void touchesCancelled(const TouchSet& touches, const Event& event) override;
    void reset() override;

    static constexpr double hysteresis = 10;

private:
    int minimumTouches_ = 1;
    int maximumTouches_ = std::numeric_limits<int>::max();
    Point start_;
    bool tracking_ = false;
};

}  // namespace orbis::ui
