/*
 * Holds the data behind bar buttons and navigation items and tells the views that show them to
 * refresh. A bar button item knows its view weakly and asks that view's parent for layout. A
 * navigation item's setters store the value and then call changed, which notifies the observer.
 */
#include "Orbis/UI/BarButtonItem.hpp"

#include "Orbis/UI/NavigationController.hpp"
#include "Orbis/UI/NavigationItem.hpp"
#include "Orbis/UI/View.hpp"

namespace orbis::ui {

namespace {
std::optional<std::string> systemTitle(SystemItem item) {
    switch (item) {
        case SystemItem::done:
            return "Done";
        case SystemItem::cancel:
            return "Cancel";
        case SystemItem::edit:
            return "Edit";
        case SystemItem::save:
            return "Save";
        case SystemItem::undo:
            return "Undo";
        case SystemItem::redo:
            return "Redo";
        case SystemItem::close:
            return "Close";
        // Items without a text get no title rather than an empty one.
        default:
            return std::nullopt;
    }
}
}  // namespace

BarButtonItem::BarButtonItem(SystemItem item, Action action) : systemItem_(item), action_(std::move(action)) {
    // The done item takes the matching style without the caller asking for it.
    if (item == SystemItem::done) style_ = BarButtonItemStyle::done;
}

BarButtonItem::BarButtonItem(std::string title, BarButtonItemStyle style, Action action)
    : title_(std::move(title)), style_(style), action_(std::move(action)) {}

BarButtonItem::BarButtonItem(Image image, BarButtonItemStyle style, Action action)
    : image_(std::move(image)), style_(style), action_(std::move(action)) {}

BarButtonItem::BarButtonItem(std::shared_ptr<View> customView) : customView_(std::move(customView)) {}

std::optional<std::string> BarButtonItem::title() const {
    // A title of its own wins over the system one.
    if (title_) return title_;
    if (systemItem_) return systemTitle(*systemItem_);
    return std::nullopt;
}

void BarButtonItem::setEnabled(bool enabled) {
    // Stored even when no view exists yet; sendAction checks it too.
    enabled_ = enabled;
    if (auto view = view_.lock()) {
        if (auto* bar = view->superview()) bar->setNeedsLayout();
    }
}

void BarButtonItem::setAction(Action action, std::string name) {
    action_ = std::move(action);
    actionName_ = std::move(name);
}

void BarButtonItem::sendAction() {
    if (!enabled_ || !action_) return;
    // The action may replace itself through setAction or release the last reference to this item,
    // so both the item and a copy of the function are held during the call.
    auto keep = weak_from_this().lock();
    auto action = action_;
    action(*this);
}

View* BarButtonItem::view() const {
    // The item owns a custom view but only weakly refers to one made for it, so the result may be
    // null.
    return customView_ ? customView_.get() : view_.lock().get();
}

// A BarView is asked to update its items, while another kind of view just gets a new layout. The
// cast of a null observer is null too, so nothing happens then. The observer is a plain pointer
// and has to be cleared before its view goes away.
void NavigationItem::changed() {
    if (auto* bar = dynamic_cast<BarView*>(observer_)) {
        bar->setNeedsItemUpdate();
    } else if (observer_) {
        observer_->setNeedsLayout();
    }
}

void NavigationItem::setTitle(std::optional<std::string> title) {
    title_ = std::move(title);
    changed();
}

void NavigationItem::setTitleView(std::shared_ptr<View> view) {
    titleView_ = std::move(view);
    changed();
}

void NavigationItem::setPrompt(std::optional<std::string> prompt) {
    prompt_ = std::move(prompt);
    changed();
}

void NavigationItem::setLeftBarButtonItem(std::shared_ptr<BarButtonItem> item, bool) {
    // Replaces the whole left list, not just its first entry; null leaves it empty. The second
    // argument is ignored.
    left_.clear();
    if (item) left_.push_back(std::move(item));
    changed();
}

void NavigationItem::setRightBarButtonItem(std::shared_ptr<BarButtonItem> item, bool) {
    right_.clear();
    if (item) right_.push_back(std::move(item));
    changed();
}

void NavigationItem::setLeftBarButtonItems(std::vector<std::shared_ptr<BarButtonItem>> items, bool) {
    // The list is taken as it is, so null entries are not filtered out as in the single-item
    // setter.
    left_ = std::move(items);
    changed();
}

void NavigationItem::setRightBarButtonItems(std::vector<std::shared_ptr<BarButtonItem>> items, bool) {
    right_ = std::move(items);
    changed();
}

void NavigationItem::setBackBarButtonItem(std::shared_ptr<BarButtonItem> item) {
    back_ = std::move(item);
    changed();
}

void NavigationItem::setBackButtonTitle(std::optional<std::string> title) {
    backButtonTitle_ = std::move(title);
    changed();
}

void NavigationItem::setHidesBackButton(bool hides, bool) {
    hidesBackButton_ = hides;
    changed();
}

}  // namespace orbis::ui
