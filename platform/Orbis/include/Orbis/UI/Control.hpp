#pragma once
// A control: a view that tracks a touch and sends control events (touch
// down, drag enter/exit, touch up inside/outside, value changed, editing
// events) to its actions.
//
// Tracking follows the first touch that begins in the control: touch down
// starts it (beginTracking); each move asks continueTracking, and when that
// answers false tracking ends and the touch sends no further events; lifting
// sends touch up inside or outside by whether the point lies in the bounds
// (half-open), together with primary action triggered when inside. A
// disabled control ignores touches and passes them to its superview.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Orbis/UI/OptionSet.hpp"
#include "Orbis/UI/Touch.hpp"
#include "Orbis/UI/View.hpp"

namespace orbis::ui {

enum class ControlEvent : std::uint32_t {
    touchDown = 1u << 0,
    touchDownRepeat = 1u << 1,
    touchDragInside = 1u << 2,
    touchDragOutside = 1u << 3,
    touchDragEnter = 1u << 4,
    touchDragExit = 1u << 5,
    touchUpInside = 1u << 6,
    touchUpOutside = 1u << 7,
    touchCancel = 1u << 8,
    valueChanged = 1u << 12,
    primaryActionTriggered = 1u << 13,
    editingDidBegin = 1u << 16,
    editingChanged = 1u << 17,
    editingDidEnd = 1u << 18,
    editingDidEndOnExit = 1u << 19,
};
using ControlEvents = OptionSet<ControlEvent>;

enum class ControlStateFlag : unsigned { highlighted = 1 << 0, disabled = 1 << 1, selected = 1 << 2 };
// The empty set is the normal state.
using ControlState = OptionSet<ControlStateFlag>;

enum class ContentHorizontalAlignment { center, left, right, fill, leading, trailing };
enum class ContentVerticalAlignment { center, top, bottom, fill };

class Control : public View {
public:
    using Action = std::function<void(Control& sender)>;
    using ActionId = std::size_t;

    using View::View;

    bool decode(const Coder& coder) override;
    bool setValue(const std::string& key, const AttributeValue& value) override;

    bool isEnabled() const { return enabled_; }
    virtual void setEnabled(bool enabled);
    bool isSelected() const { return selected_; }
    virtual void setSelected(bool selected);
    bool isHighlighted() const { return highlighted_; }
    virtual void setHighlighted(bool highlighted);
    ControlState state() const;
    bool isTracking() const { return tracking_; }
    bool isTouchInside() const { return touchInside_; }
    ContentHorizontalAlignment contentHorizontalAlignment() const { return horizontalAlignment_; }
    void setContentHorizontalAlignment(ContentHorizontalAlignment a) { horizontalAlignment_ = a; }
    ContentVerticalAlignment contentVerticalAlignment() const { return verticalAlignment_; }
    void setContentVerticalAlignment(ContentVerticalAlignment a) { verticalAlignment_ = a; }

    // Target-action. `name` labels an action (selector-style names).
    ActionId addAction(ControlEvents events, Action action, std::string name = {});
    // An action on an object held weakly: nothing runs once it is gone.
    template <class T>
    ActionId addTarget(const std::shared_ptr<T>& target, void (T::*method)(Control&), ControlEvents events,
                       std::string name = {}) {
        std::weak_ptr<T> weak = target;
        return addAction(
            events,
            [weak, method](Control& sender) {
                if (auto strong = weak.lock()) ((*strong).*method)(sender);
            },
            std::move(name));
    }
    void removeAction(ActionId id);
    void removeActions(ControlEvents events);
    // Names of the actions registered for `event`, in registration order.
    std::vector<std::string> actionNames(ControlEvent event) const;
    std::size_t actionCount(ControlEvent event) const;
    // Runs every action registered for any of `events`, in registration order.
    virtual void sendActions(ControlEvents events);

    // Tracking hooks.
    virtual bool beginTracking(const Touch& touch, const Event& event);
    virtual bool continueTracking(const Touch& touch, const Event& event);
    virtual void endTracking(const Touch* touch, const Event* event);
    virtual void cancelTracking(const Event* event);

    void touchesBegan(const TouchSet& touches, const Event& event) override;
    void touchesMoved(const TouchSet& touches, const Event& event) override;
    void touchesEnded(const TouchSet& touches, const Event& event) override;
    void touchesCancelled(const TouchSet& touches, const Event& event) override;

    AccessibilityTraits accessibilityTraits() const override;

private:
    struct Entry {
        ActionId id;
        ControlEvents events;
        Action action;
        std::string name;
    };

    bool enabled_ = true;
    bool selected_ = false;
    bool highlighted_ = false;
    bool tracking_ = false;
    bool touchInside_ = false;
    std::weak_ptr<Touch> trackedTouch_;
    ContentHorizontalAlignment horizontalAlignment_ = ContentHorizontalAlignment::center;
    ContentVerticalAlignment verticalAlignment_ = ContentVerticalAlignment::center;
    std::vector<Entry> actions_;
    ActionId nextActionId_ = 1;
};

}  // namespace orbis::ui
