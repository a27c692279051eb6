// The small controls and views: switch, activity indicator, progress view,
// scroll view and refresh control.
#include <algorithm>

#include "Orbis/UI/ActivityIndicatorView.hpp"
#include "Orbis/UI/PanGestureRecognizer.hpp"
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

// The base class handles the touch first. Going from tracking to not tracking shows that this call
// ended the tracked touch, and the switch toggles only if it was released inside. Enabled is
// tested afterwards because an action sent by the base class may have disabled the switch.
void Switch::touchesEnded(const TouchSet& touches, const Event& event) {
    bool wasTracking = isTracking();
    Control::touchesEnded(touches, event);
    if (wasTracking && !isTracking() && isTouchInside() && isEnabled()) {
        setOn(!on_, true);
        // Sent here and not from setOn, so a change made in code sends no event.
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
    // Turning the option off does not show an indicator that is already hidden.
    if (hides && !animating_) setHidden(true);
}

Size ActivityIndicatorView::intrinsicContentSize() const {
    return style_ == Style::large ? Size{37, 37} : Size{20, 20};
}

void ProgressView::setProgress(float progress, bool) {
    progress_ = std::clamp(progress, 0.0f, 1.0f);
}

ScrollView::ScrollView() {
    setUpScrolling();
}

ScrollView::ScrollView(Rect frame) : View(frame) {
    setUpScrolling();
}

void ScrollView::setUpScrolling() {
    setClipsToBounds(true);
    // One finger: gestures of more fingers (the status menu's) stay theirs.
    pan_ = std::make_shared<PanGestureRecognizer>([this](GestureRecognizer&) { handlePan(); });
    pan_->setMaximumNumberOfTouches(1);
    addGestureRecognizer(pan_);
}

void ScrollView::setScrollEnabled(bool enabled) {
    scrollEnabled_ = enabled;
    pan_->setEnabled(enabled);
}

void ScrollView::handlePan() {
    // Each change is worked out from the offset at the start and the whole translation, so no
    // rounding or clamping adds up between steps.
    if (pan_->state() == GestureRecognizer::State::began) panStartOffset_ = contentOffset();
    if (pan_->state() != GestureRecognizer::State::began && pan_->state() != GestureRecognizer::State::changed) return;
    // Window coordinates: this view's own move with its content.
    const Point moved = pan_->translation(nullptr);
    // The content follows the finger, so the offset moves the other way: from 100, a translation
    // of -30 gives 130.
    setContentOffset(clampedOffset({panStartOffset_.x - moved.x, panStartOffset_.y - moved.y}));
}

Point ScrollView::clampedOffset(Point offset) const {
    const Size visible = bounds().size;
    const double minX = -contentInset_.left, minY = -contentInset_.top;
    // Content 1000 wide with a right inset of 20 in a view 600 wide can scroll to 420. For content
    // smaller than the view, the outer max keeps the upper limit from falling below the lower one,
    // which std::clamp requires.
    const double maxX = std::max(minX, contentSize_.width + contentInset_.right - visible.width);
    const double maxY = std::max(minY, contentSize_.height + contentInset_.bottom - visible.height);
    return {std::clamp(offset.x, minX, maxX), std::clamp(offset.y, minY, maxY)};
}

bool ScrollView::canScroll() const {
    const Point none{-1e12, -1e12}, all{1e12, 1e12};
    // Clamping two points far outside gives both ends of the range; if they agree on both axes,
    // there is nowhere to scroll.
    const Point low = clampedOffset(none), high = clampedOffset(all);
    return low.x != high.x || low.y != high.y;
}

bool ScrollView::scrollBy(Point delta) {
    if (!scrollEnabled_) return false;
    const Point from = contentOffset();
    const Point to = clampedOffset({from.x + delta.x, from.y + delta.y});
    if (to.x == from.x && to.y == from.y) return false;
    setContentOffset(to);
    return true;
}

void ScrollView::setContentSize(Size size) {
    contentSize_ = size;
    const Point offset = contentOffset();
    const Point end = clampedOffset({1e12, 1e12});
    // Shrinking content pulls the offset back to the new end: going from a height of 1000 to 700
    // in a view 600 high, without insets, takes an offset of 400 to 100. Negative offsets are left
    // alone.
    const double lastX = std::max(end.x, 0.0), lastY = std::max(end.y, 0.0);
    if (offset.x > lastX || offset.y > lastY) setContentOffset({std::min(offset.x, lastX), std::min(offset.y, lastY)});
}

void ScrollView::setContentOffset(Point offset, bool) {
    // The offset is stored as the bounds origin and is not clamped here, so callers that want the
    // limits go through clampedOffset.
    Rect b = bounds();
    b.origin = offset;
    setBounds(b);
}

void ScrollView::setRefreshControl(std::shared_ptr<RefreshControl> control) {
    if (refreshControl_) refreshControl_->removeFromSuperview();
    refreshControl_ = std::move(control);
    if (refreshControl_) {
        // Placed just above the content's origin, it comes into view when the offset goes below
        // zero.
        refreshControl_->setFrame({0, -60, bounds().width(), 60});
        insertSubview(refreshControl_, 0);
    }
}

RefreshControl::RefreshControl() : Control(Rect{0, 0, 0, 60}) {}

void RefreshControl::pull() {
    if (refreshing_ || !isEnabled()) return;
    // Set before the event is sent, so a pull made from within an action is ignored.
    refreshing_ = true;
    sendActions(ControlEvent::valueChanged);
}

}  // namespace orbis::ui
