/*
 * Builds an alert or sheet from a title, message, text fields and actions, and lets one action be
 * chosen. The setters and add methods all call rebuild, which discards the old panel and makes a
 * new one; before the view is loaded it does nothing, and loadView calls it to catch up. Layout
 * then stacks the stored labels, fields and buttons. A tap goes to choose, which dismisses the
 * alert and runs the action from the dismissal callback.
 */
#include "Orbis/UI/AlertController.hpp"

#include <algorithm>
#include <stdexcept>

#include "Orbis/UI/Screen.hpp"

namespace orbis::ui {

AlertController::AlertController(std::optional<std::string> title, std::optional<std::string> message,
                                 Style preferredStyle)
    : message_(std::move(message)), style_(preferredStyle) {
    setTitle(std::move(title));
    setModalPresentationStyle(ModalPresentationStyle::overFullScreen);
}

void AlertController::setMessage(std::optional<std::string> message) {
    message_ = std::move(message);
    rebuild();
}

void AlertController::setAlertTitle(std::optional<std::string> title) {
    setTitle(std::move(title));
    rebuild();
}

void AlertController::addAction(std::shared_ptr<AlertAction> action) {
    if (!action) return;
    // The check comes before the push, so a refused second cancel action leaves the alert
    // unchanged.
    if (action->style() == AlertAction::Style::cancel && std::any_of(actions_.begin(), actions_.end(), [](auto& a) {
            return a->style() == AlertAction::Style::cancel;
        })) {
        throw std::logic_error("An alert can only have one action with the cancel style");
    }
    actions_.push_back(std::move(action));
    rebuild();
}

std::shared_ptr<AlertAction> AlertController::action(const std::string& title) const {
    for (auto& a : actions_) {
        // With duplicate titles the action added first is returned.
        if (a->title() == title) return a;
    }
    return nullptr;
}

void AlertController::addTextField(std::function<void(TextField&)> configuration) {
    if (style_ != Style::alert) throw std::logic_error("Text fields can only be added to an alert");
    auto field = std::make_shared<TextField>();
    field->setBorderStyle(TextField::BorderStyle::roundedRect);
    // Runs after the default border is set, so the caller can override it, and before the field is
    // stored, so a throwing configuration adds nothing.
    if (configuration) configuration(*field);
    textFields_.push_back(std::move(field));
    rebuild();
}

// Returns false and changes nothing if a choice was already made, the action is disabled, or it is
// not one of this alert's own. Actions are matched by address, so an equal title is not enough.
bool AlertController::choose(const AlertAction& chosen) {
    if (chosen_ || !chosen.isEnabled()) return false;
    auto it = std::find_if(actions_.begin(), actions_.end(), [&](auto& a) { return a.get() == &chosen; });
    if (it == actions_.end()) return false;
    // Set before dismissing, so a second tap during the dismissal is refused.
    chosen_ = true;
    auto action = *it;
    auto self = shared_from_this();
    // The callback owns both the alert and the action, so neither can go away before the action
    // has run.
    dismiss(true, [self, action] { action->run(); });
    return true;
}

std::shared_ptr<Button> AlertController::button(const AlertAction& action) {
    // Buttons exist only once the view is loaded. The next rebuild replaces them, so callers
    // should not hold on to the result.
    loadViewIfNeeded();
    for (auto& [a, b] : buttons_) {
        if (a == &action) return b;
    }
    return nullptr;
}

void AlertController::loadView() {
    auto root = std::make_shared<View>(Screen::main().bounds());
    root->setBackgroundColor(Color::black().withAlpha(0.2));
    // The view must be set first, because rebuild returns early without one.
    setView(root);
    rebuild();
}

void AlertController::rebuild() {
    auto root = viewIfLoaded();
    if (!root) return;
    // A copy, since removing views changes the root's own list during the loop.
    auto old = root->subviews();
    for (auto& v : old) v->removeFromSuperview();
    buttons_.clear();
    auto panel = std::make_shared<View>();
    panel->setBackgroundColor(Color::systemBackground());
    panel->layer().cornerRadius = 14;
    root->addSubview(panel);
    titleLabel_ = std::make_shared<Label>();
    titleLabel_->setText(title());
    titleLabel_->setFont(Font::preferredFont(TextStyle::headline));
    titleLabel_->setTextAlignment(TextAlignment::center);
    titleLabel_->setNumberOfLines(0);
    messageLabel_ = std::make_shared<Label>();
    messageLabel_->setText(message_);
    messageLabel_->setFont(Font::preferredFont(TextStyle::footnote));
    messageLabel_->setTextAlignment(TextAlignment::center);
    messageLabel_->setNumberOfLines(0);
    panel->addSubview(titleLabel_);
    panel->addSubview(messageLabel_);
    // The same field objects move to the new panel, so their contents survive a rebuild, unlike
    // the labels and buttons.
    for (auto& field : textFields_) panel->addSubview(field);
    for (auto& action : actions_) {
        auto b = std::make_shared<Button>(ButtonType::system);
        b->setTitle(action->title());
        b->setEnabled(action->isEnabled());
        if (action->style() == AlertAction::Style::destructive) b->setTitleColor(Color::systemRed());
        // The alert owns its buttons, so a strong pointer in the handler would form a cycle.
        std::weak_ptr<AlertController> weakSelf = std::static_pointer_cast<AlertController>(shared_from_this());
        std::weak_ptr<AlertAction> weakAction = action;
        b->addAction(ControlEvent::touchUpInside, [weakSelf, weakAction](Control&) {
            auto self = weakSelf.lock();
            auto a = weakAction.lock();
            if (self && a) self->choose(*a);
        });
        panel->addSubview(b);
        buttons_.emplace_back(action.get(), b);
    }
    root->setNeedsLayout();
}

void AlertController::viewDidLayoutSubviews() {
    auto root = viewIfLoaded();
    if (!root || root->subviews().empty()) return;
    auto panel = root->subviews().front();
    double width = 270;
    double y = 20;
    for (auto& label : {titleLabel_, messageLabel_}) {
        Size size = label->sizeThatFits({width - 32, 0});
        label->setFrame({16, y, width - 32, size.height});
        // An empty label adds no gap: a title 20 high and no message take y from 20 to 44, and the
        // 12 below makes 56.
        y += size.height + (size.height > 0 ? 4 : 0);
    }
    y += 12;
    for (auto& field : textFields_) {
        field->setFrame({16, y, width - 32, 30});
        y += 38;
    }
    for (auto& [action, b] : buttons_) {
        b->setFrame({0, y, width, 44});
        y += 44;
    }
    Rect b = root->bounds();
    double x = (b.width() - width) / 2;
    // An alert is centred and a sheet sits 8 above the bottom: in a root 800 high, a panel of 100
    // gets a top of 350 or 692.
    double top = style_ == Style::alert ? (b.height() - y) / 2 : b.height() - y - 8;
    // A panel taller than the root starts at its top edge, not above it.
    panel->setFrame({x, std::max(0.0, top), width, y});
}

}  // namespace orbis::ui
