// The small controls and views: switch, activity indicator, progress view,
// scroll view and refresh control.
#include <algorithm>

#include "Orbis/UI/ActivityIndicatorView.hpp"
#include "Orbis/UI/ProgressView.hpp"
#include "Orbis/UI/RefreshControl.hpp"
#include "Orbis/UI/ScrollView.hpp"
#include "Orbis/UI/Switch.hpp"

namespace orbis::ui {

Switch::Switch() : Control(Rect{0, 0, 51, 31}) {
    setIsAccessibilityElement(true);
    setAccessibilityTraits(AccessibilityTrait::button);
    setAccessibilityValue(std::string("0"));
}

void Switch::setOn(bool on, bool) {
    on_ = on;
    setAccessibilityValue(std::string(on ? "1" : "0"));
}

void Switch::touchesEnded(const TouchSet& touches, const Event& event) {
    bool wasTracking = isTracking();
    Control::touchesEnded(touches, event);
    if (wasTracking && !isTracking() && isTouchInside() && isEnabled()) {
        setOn(!on_, true);
        sendActions(ControlEvent::valueChanged);
    }
}

ActivityIndicatorView::ActivityIndicatorView(Style style) : style_(style) {
    setFrame({{0, 0}, intrinsicContentSize()});
    setUserInteractionEnabled(false);
    setHidden(true);
}

void ActivityIndicatorView::setStyle(Style style) {
    style_ = style;
    invalidateIntrinsicContentSize();
}

void ActivityIndicatorView::startAnimating() {
    animating_ = true;
    if (hidesWhenStopped_) setHidden(false);
}

void ActivityIndicatorView::stopAnimating() {
    animating_ = false;
    if (hidesWhenStopped_) setHidden(true);
}

void ActivityIndicatorView::setHidesWhenStopped(bool hides) {
    hidesWhenStopped_ = hides;
    if (hides && !animating_) setHidden(true);
}

Size ActivityIndicatorView::intrinsicContentSize() const {
    return style_ == Style::large ? Size{37, 37} : Size{20, 20};
}

void ProgressView::setProgress(float progress, bool) {
    progress_ = std::clamp(progress, 0.0f, 1.0f);
}

void ScrollView::setContentOffset(Point offset, bool) {
    Rect b = bounds();
    b.origin = offset;
    setBounds(b);
}

void ScrollView::setRefreshControl(std::shared_ptr<RefreshControl> control) {
    if (refreshControl_) refreshControl_->removeFromSuperview();
    refreshControl_ = std::move(control);
    if (refreshControl_) {
        refreshControl_->setFrame({0, -60, bounds().width(), 60});
        insertSubview(refreshControl_, 0);
    }
}

RefreshControl::RefreshControl() : Control(Rect{0, 0, 0, 60}) {}

void RefreshControl::pull() {
    if (refreshing_ || !isEnabled()) return;
    refreshing_ = true;
    sendActions(ControlEvent::valueChanged);
}

}  // namespace orbis::ui
