/*
 * Keeps a control's state flags and its list of actions, and turns touches into control events for
 * those actions. One touch is followed at a time: touchesBegan takes it, touchesMoved reports its
 * drags, and touchesEnded or touchesCancelled closes it. When beginTracking or continueTracking
 * returns false, tracking stops and no more events are sent for that touch. While the control is
 * disabled, touches go to View's handling instead.
 */
#include "Orbis/UI/Control.hpp"

#include <algorithm>

namespace orbis::ui {

bool Control::decode(const Coder& coder) {
    if (!View::decode(coder)) return false;
    // Both values are read into locals first, so a failed read leaves both flags as they were.
    // View's part has been decoded by then.
    bool enabled = enabled_, selected = selected_;
    if (!coder.read("enabled", enabled) || !coder.read("selected", selected)) return false;
    enabled_ = enabled;
    selected_ = selected;
    return true;
}

bool Control::setValue(const std::string& key, const AttributeValue& value) {
    if (key == "enabled" || key == "isEnabled") {
        // A value of another type under a known key is refused here and not passed on to View.
        if (auto* b = std::get_if<bool>(&value)) return setEnabled(*b), true;
        return false;
    }
    if (key == "selected" || key == "isSelected") {
        if (auto* b = std::get_if<bool>(&value)) return setSelected(*b), true;
        return false;
    }
    return View::setValue(key, value);
}

void Control::setEnabled(bool enabled) {
    enabled_ = enabled;
    // Once disabled, the control hands its touches to View, so touchesEnded would no longer clear
    // these flags.
    if (!enabled) {
        highlighted_ = false;
        tracking_ = false;
    }
}

void Control::setSelected(bool selected) {
    selected_ = selected;
}

void Control::setHighlighted(bool highlighted) {
    highlighted_ = highlighted;
}

ControlState Control::state() const {
    ControlState s;
    if (highlighted_) s.insert(ControlStateFlag::highlighted);
    if (!enabled_) s.insert(ControlStateFlag::disabled);
    if (selected_) s.insert(ControlStateFlag::selected);
    return s;
}

Control::ActionId Control::addAction(ControlEvents events, Action action, std::string name) {
    // Ids come from a counter and not from the place in the list, so they still hold when other
    // entries are removed.
    ActionId id = nextActionId_++;
    actions_.push_back({id, events, std::move(action), std::move(name)});
    return id;
}

void Control::removeAction(ActionId id) {
    actions_.erase(std::remove_if(actions_.begin(), actions_.end(), [id](auto& e) { return e.id == id; }),
                   actions_.end());
}

void Control::removeActions(ControlEvents events) {
    // An entry registered for several events loses just these, and is erased once it has none
    // left.
    for (auto& entry : actions_) entry.events.remove(events);
    actions_.erase(std::remove_if(actions_.begin(), actions_.end(), [](auto& e) { return e.events.empty(); }),
                   actions_.end());
}

std::vector<std::string> Control::actionNames(ControlEvent event) const {
    std::vector<std::string> names;
    for (auto& entry : actions_) {
        if (entry.events.contains(event)) names.push_back(entry.name);
    }
    return names;
}

std::size_t Control::actionCount(ControlEvent event) const {
    return std::size_t(
        std::count_if(actions_.begin(), actions_.end(), [&](auto& e) { return e.events.contains(event); }));
}

void Control::sendActions(ControlEvents events) {
    // An action may change the list or release the control. The loop therefore runs over a copy,
    // and `keep` holds a shared control until the end. An action removed by an earlier one still
    // runs in this round.
    auto keep = weak_from_this().lock();
    auto actions = actions_;
    for (auto& entry : actions) {
        if (entry.events.intersects(events) && entry.action) entry.action(*this);
    }
}

bool Control::beginTracking(const Touch&, const Event&) {
    return true;
}
bool Control::continueTracking(const Touch&, const Event&) {
    return true;
}
void Control::endTracking(const Touch*, const Event*) {}
void Control::cancelTracking(const Event*) {}

void Control::touchesBegan(const TouchSet& touches, const Event& event) {
    if (!enabled_) return View::touchesBegan(touches, event);
    if (tracking_ || touches.empty()) return;
    auto touch = touches.front();
    trackedTouch_ = touch;
    touchInside_ = true;
    setHighlighted(true);
    ControlEvents down = ControlEvent::touchDown;
    if (touch->tapCount() > 1) down.insert(ControlEvent::touchDownRepeat);
    // Set before the actions run, so that one which disables the control can clear it;
    // beginTracking is then skipped and the highlight removed.
    tracking_ = true;
    sendActions(down);
    if (tracking_) tracking_ = beginTracking(*touch, event);
    if (!tracking_) setHighlighted(false);
}

void Control::touchesMoved(const TouchSet& touches, const Event& event) {
    if (!enabled_) return View::touchesMoved(touches, event);
    auto tracked = trackedTouch_.lock();
    if (!tracking_ || !tracked || std::find(touches.begin(), touches.end(), tracked) == touches.end()) return;
    bool inside = pointInside(tracked->location(this), &event);
    tracking_ = continueTracking(*tracked, event);
    if (!tracking_) {
        setHighlighted(false);
        return;
    }
    ControlEvents events = inside ? ControlEvent::touchDragInside : ControlEvent::touchDragOutside;
    // A touch crossing the boundary adds enter or exit to the drag event in one send, so an action
    // registered for both runs once.
    if (inside != touchInside_) events.insert(inside ? ControlEvent::touchDragEnter : ControlEvent::touchDragExit);
    touchInside_ = inside;
    setHighlighted(inside);
    sendActions(events);
}

void Control::touchesEnded(const TouchSet& touches, const Event& event) {
    if (!enabled_) return View::touchesEnded(touches, event);
    auto tracked = trackedTouch_.lock();
    if (!tracking_ || !tracked || std::find(touches.begin(), touches.end(), tracked) == touches.end()) return;
    // Cleared first, so that endTracking and the actions already find tracking over.
    tracking_ = false;
    bool inside = pointInside(tracked->location(this), &event);
    touchInside_ = inside;
    endTracking(tracked.get(), &event);
    setHighlighted(false);
    sendActions(inside ? ControlEvent::touchUpInside | ControlEvent::primaryActionTriggered
                       : ControlEvents(ControlEvent::touchUpOutside));
}

void Control::touchesCancelled(const TouchSet& touches, const Event& event) {
    if (!enabled_) return View::touchesCancelled(touches, event);
    // Any cancellation ends tracking; the set is not searched for the tracked touch.
    if (!tracking_) return;
    tracking_ = false;
    cancelTracking(&event);
    setHighlighted(false);
    sendActions(ControlEvent::touchCancel);
}

AccessibilityTraits Control::accessibilityTraits() const {
    AccessibilityTraits traits = View::accessibilityTraits();
    if (!enabled_) traits.insert(AccessibilityTrait::notEnabled);
    return traits;
}

}  // namespace orbis::ui
