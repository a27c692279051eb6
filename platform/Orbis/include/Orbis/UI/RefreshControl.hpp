#pragma once
// Pull to refresh: pulling a scroll view down starts refreshing and sends
// value changed; the owner calls endRefreshing() when done. beginRefreshing()
// in code shows the spinner without sending anything.

#include <optional>
#include <string>

#include "Orbis/UI/Control.hpp"

namespace orbis::ui {

class RefreshControl : public Control {
public:
    RefreshControl();

    bool isRefreshing() const { return refreshing_; }
    void beginRefreshing() { refreshing_ = true; }
    void endRefreshing() { refreshing_ = false; }
    const std::optional<std::string>& attributedTitle() const { return title_; }
    void setAttributedTitle(std::optional<std::string> title) { title_ = std::move(title); }
    // What a user's pull does: starts refreshing and sends value changed,
    // unless it refreshes already.
    void pull();

private:
    bool refreshing_ = false;
    std::optional<std::string> title_;
};

}  // namespace orbis::ui
