/*
 * Holds the bar content of one controller as data and draws nothing itself. The getters hand out
 * const references or copies, so changes go through the setters, which gives the item a place to
 * tell its observing bar. The left and right items are lists, with the single-item getters as a
 * view of their first entries.
 */
#pragma once
// What a controller shows in a navigation bar while it is on top: a title (or
// title view), bar button items left and right, and how its back button looks.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Orbis/UI/BarButtonItem.hpp"

namespace orbis::ui {

// A forward declaration is enough, as views are held here just by shared or raw pointer.
class View;

class NavigationItem {
public:
    NavigationItem() = default;
    // An item is known by its address: bars refer to it by pointer and it carries an observer. A
    // copy would point at a bar that is not showing it. Deleting the copies also leaves the class
    // without moves.
    NavigationItem(const NavigationItem&) = delete;
    NavigationItem& operator=(const NavigationItem&) = delete;

    const std::optional<std::string>& title() const { return title_; }
    void setTitle(std::optional<std::string> title);
    const std::shared_ptr<View>& titleView() const { return titleView_; }
    void setTitleView(std::shared_ptr<View> view);
    const std::optional<std::string>& prompt() const { return prompt_; }
    void setPrompt(std::optional<std::string> prompt);

    const std::vector<std::shared_ptr<BarButtonItem>>& leftBarButtonItems() const { return left_; }
    const std::vector<std::shared_ptr<BarButtonItem>>& rightBarButtonItems() const { return right_; }
    // The first of the list, or null when it is empty: with items A and B this answers A, and B is
    // reachable through the list alone.
    std::shared_ptr<BarButtonItem> leftBarButtonItem() const { return left_.empty() ? nullptr : left_.front(); }
    std::shared_ptr<BarButtonItem> rightBarButtonItem() const { return right_.empty() ? nullptr : right_.front(); }
    void setLeftBarButtonItem(std::shared_ptr<BarButtonItem> item, bool animated = false);
    void setRightBarButtonItem(std::shared_ptr<BarButtonItem> item, bool animated = false);
    void setLeftBarButtonItems(std::vector<std::shared_ptr<BarButtonItem>> items, bool animated = false);
    void setRightBarButtonItems(std::vector<std::shared_ptr<BarButtonItem>> items, bool animated = false);

    const std::shared_ptr<BarButtonItem>& backBarButtonItem() const { return back_; }
    void setBackBarButtonItem(std::shared_ptr<BarButtonItem> item);
    const std::optional<std::string>& backButtonTitle() const { return backButtonTitle_; }
    void setBackButtonTitle(std::optional<std::string> title);
    bool hidesBackButton() const { return hidesBackButton_; }
    void setHidesBackButton(bool hides, bool animated = false);

    // The bar showing this item, told of every change (non-owning).
    void setObserver(View* bar) { observer_ = bar; }
    View* observer() const { return observer_; }

private:
    void changed();

    std::optional<std::string> title_;
    std::shared_ptr<View> titleView_;
    std::optional<std::string> prompt_;
    std::vector<std::shared_ptr<BarButtonItem>> left_;
    std::vector<std::shared_ptr<BarButtonItem>> right_;
    // Used, like the back button title, for the button that leads back to this item while the
    // controller above it is on top.
    std::shared_ptr<BarButtonItem> back_;
    std::optional<std::string> backButtonTitle_;
    bool hidesBackButton_ = false;
    // Null while no bar observes the item. As the pointer owns nothing, it must be reset before
    // the bar it names is destroyed.
    View* observer_ = nullptr;
};

}  // namespace orbis::ui
