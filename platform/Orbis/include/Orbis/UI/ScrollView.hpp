#pragma once
// A view whose content may be larger than its bounds: content size, offset,
// insets and scrolling switches, and an optional refresh control. A drag of
// one finger anywhere over it (its pan recogniser) moves the content with the
// finger, and scrollBy() moves it by a wheel's or touchpad's amount; both
// stay within the content and its insets. It clips its content to its bounds.

#include <memory>

#include "Orbis/UI/View.hpp"

namespace orbis::ui {

class PanGestureRecognizer;
class RefreshControl;

class ScrollView : public View {
public:
    enum class KeyboardDismissMode { none, onDrag, interactive };

    ScrollView();
    explicit ScrollView(Rect frame);

    Size contentSize() const { return contentSize_; }
    // A smaller content pulls an offset past its new end back to it.
    void setContentSize(Size size);
    Point contentOffset() const { return bounds().origin; }
    void setContentOffset(Point offset, bool animated = false);
    EdgeInsets contentInset() const { return contentInset_; }
    void setContentInset(EdgeInsets insets) { contentInset_ = insets; }
    EdgeInsets scrollIndicatorInsets() const { return indicatorInsets_; }
    void setScrollIndicatorInsets(EdgeInsets insets) { indicatorInsets_ = insets; }
    bool isScrollEnabled() const { return scrollEnabled_; }
    void setScrollEnabled(bool enabled);
    // Moves the content by `delta` (positive: towards its end), kept within
    // the content; answers whether it moved.
    bool scrollBy(Point delta);
    // Whether the content is larger than the bounds along either axis.
    bool canScroll() const;
    const std::shared_ptr<PanGestureRecognizer>& panGestureRecognizer() const { return pan_; }
    bool alwaysBounceVertical() const { return alwaysBounceVertical_; }
    void setAlwaysBounceVertical(bool bounce) { alwaysBounceVertical_ = bounce; }
    bool showsVerticalScrollIndicator() const { return showsVerticalIndicator_; }
    void setShowsVerticalScrollIndicator(bool shows) { showsVerticalIndicator_ = shows; }
    KeyboardDismissMode keyboardDismissMode() const { return keyboardDismissMode_; }
    void setKeyboardDismissMode(KeyboardDismissMode mode) { keyboardDismissMode_ = mode; }

    const std::shared_ptr<RefreshControl>& refreshControl() const { return refreshControl_; }
    void setRefreshControl(std::shared_ptr<RefreshControl> control);

private:
    void setUpScrolling();
    void handlePan();
    Point clampedOffset(Point offset) const;

    Size contentSize_;
    EdgeInsets contentInset_;
    EdgeInsets indicatorInsets_;
    bool scrollEnabled_ = true;
    bool alwaysBounceVertical_ = false;
    bool showsVerticalIndicator_ = true;
    KeyboardDismissMode keyboardDismissMode_ = KeyboardDismissMode::none;
    std::shared_ptr<RefreshControl> refreshControl_;
    std::shared_ptr<PanGestureRecognizer> pan_;
    Point panStartOffset_;
};

}  // namespace orbis::ui
