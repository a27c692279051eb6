#pragma once
// A view whose content may be larger than its bounds: content size, offset,
// insets and scrolling switches, and an optional refresh control. The model
// does not scroll by itself; setContentOffset records where the content is.

#include <memory>

#include "Orbis/UI/View.hpp"

namespace orbis::ui {

class RefreshControl;

class ScrollView : public View {
public:
    enum class KeyboardDismissMode { none, onDrag, interactive };

    using View::View;

    Size contentSize() const { return contentSize_; }
    void setContentSize(Size size) { contentSize_ = size; }
    Point contentOffset() const { return bounds().origin; }
    void setContentOffset(Point offset, bool animated = false);
    EdgeInsets contentInset() const { return contentInset_; }
    void setContentInset(EdgeInsets insets) { contentInset_ = insets; }
    EdgeInsets scrollIndicatorInsets() const { return indicatorInsets_; }
    void setScrollIndicatorInsets(EdgeInsets insets) { indicatorInsets_ = insets; }
    bool isScrollEnabled() const { return scrollEnabled_; }
    void setScrollEnabled(bool enabled) { scrollEnabled_ = enabled; }
    bool alwaysBounceVertical() const { return alwaysBounceVertical_; }
    void setAlwaysBounceVertical(bool bounce) { alwaysBounceVertical_ = bounce; }
    bool showsVerticalScrollIndicator() const { return showsVerticalIndicator_; }
    void setShowsVerticalScrollIndicator(bool shows) { showsVerticalIndicator_ = shows; }
    KeyboardDismissMode keyboardDismissMode() const { return keyboardDismissMode_; }
    void setKeyboardDismissMode(KeyboardDismissMode mode) { keyboardDismissMode_ = mode; }

    const std::shared_ptr<RefreshControl>& refreshControl() const { return refreshControl_; }
    void setRefreshControl(std::shared_ptr<RefreshControl> control);

private:
    Size contentSize_;
    EdgeInsets contentInset_;
    EdgeInsets indicatorInsets_;
    bool scrollEnabled_ = true;
    bool alwaysBounceVertical_ = false;
    bool showsVerticalIndicator_ = true;
    KeyboardDismissMode keyboardDismissMode_ = KeyboardDismissMode::none;
    std::shared_ptr<RefreshControl> refreshControl_;
};

}  // namespace orbis::ui
