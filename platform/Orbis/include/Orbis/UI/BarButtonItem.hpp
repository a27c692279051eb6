#pragma once
// An item of a navigation bar or toolbar: a system item (Done, Cancel, the
// share "action" look, spaces, ...), a title or an image, or a custom view,
// with an action. The bar shows it as a button; view() is that button while
// the item is shown, so a popover can point at it and a test can tap it.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Orbis/UI/Image.hpp"

namespace orbis::ui {

class View;

enum class SystemItem {
    done,
    cancel,
    edit,
    save,
    add,
    flexibleSpace,
    fixedSpace,
    compose,
    reply,
    action,
    organize,
    bookmarks,
    search,
    refresh,
    stop,
    camera,
    trash,
    play,
    pause,
    rewind,
    fastForward,
    undo,
    redo,
    close,
};

enum class BarButtonItemStyle { plain, done };

class BarButtonItem : public std::enable_shared_from_this<BarButtonItem> {
public:
    using Action = std::function<void(BarButtonItem&)>;

    explicit BarButtonItem(SystemItem item, Action action = {});
    BarButtonItem(std::string title, BarButtonItemStyle style, Action action = {});
    BarButtonItem(Image image, BarButtonItemStyle style, Action action = {});
    explicit BarButtonItem(std::shared_ptr<View> customView);

    const std::optional<SystemItem>& systemItem() const { return systemItem_; }
    bool isSpace() const { return systemItem_ == SystemItem::flexibleSpace || systemItem_ == SystemItem::fixedSpace; }
    // The title shown: the given one, or the system item's ("Done", "Cancel", ...).
    std::optional<std::string> title() const;
    void setTitle(std::optional<std::string> title) { title_ = std::move(title); }
    const std::optional<Image>& image() const { return image_; }
    BarButtonItemStyle style() const { return style_; }
    void setStyle(BarButtonItemStyle style) { style_ = style; }
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled);
    double width() const { return width_; }
    void setWidth(double width) { width_ = width; }
    const std::shared_ptr<View>& customView() const { return customView_; }

    void setAction(Action action, std::string name = {});
    // An action on an object held weakly.
    template <class T>
    void setTarget(const std::shared_ptr<T>& target, void (T::*method)(BarButtonItem&), std::string name = {}) {
        std::weak_ptr<T> weak = target;
        setAction(
            [weak, method](BarButtonItem& item) {
                if (auto strong = weak.lock()) ((*strong).*method)(item);
            },
            std::move(name));
    }
    bool hasAction() const { return static_cast<bool>(action_); }
    const std::string& actionName() const { return actionName_; }
    // What a tap does: runs the action when the item is enabled.
    void sendAction();

    View* view() const;
    void setView(const std::shared_ptr<View>& view) { view_ = view; }

private:
    std::optional<SystemItem> systemItem_;
    std::optional<std::string> title_;
    std::optional<Image> image_;
    BarButtonItemStyle style_ = BarButtonItemStyle::plain;
    bool enabled_ = true;
    double width_ = 0;
    std::shared_ptr<View> customView_;
    Action action_;
    std::string actionName_;
    std::weak_ptr<View> view_;
};

}  // namespace orbis::ui
