#pragma once
// An alert or action sheet: a title, a message, text fields (alerts only) and
// actions in the order added, each with a style (default, cancel,
// destructive) and an optional handler. At most one action may have the
// cancel style.
//
// Its view holds a label for the title and the message, the text fields and
// one button per action titled with the action's title, so a test taps the
// button like a user. Choosing an action dismisses the alert (animated) and
// runs the handler once the alert is gone; later taps do nothing. Presented
// over the presenter (which stays on screen). An action sheet on a tablet is
// shown as a popover and needs an anchor (popoverPresentationController).

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Orbis/UI/Button.hpp"
#include "Orbis/UI/TextField.hpp"
#include "Orbis/UI/ViewController.hpp"

namespace orbis::ui {

class AlertAction {
public:
    // `default_` is the platform's default style.
    enum class Style { default_, cancel, destructive };
    using Handler = std::function<void(AlertAction&)>;

    AlertAction(std::optional<std::string> title, Style style, Handler handler = {})
        : title_(std::move(title)), style_(style), handler_(std::move(handler)) {}

    const std::optional<std::string>& title() const { return title_; }
    Style style() const { return style_; }
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled) { enabled_ = enabled; }
    bool hasHandler() const { return static_cast<bool>(handler_); }
    // Runs the handler (for the alert controller).
    void run() {
        if (handler_) handler_(*this);
    }

private:
    std::optional<std::string> title_;
    Style style_;
    Handler handler_;
    bool enabled_ = true;
};

class AlertController : public ViewController {
public:
    enum class Style { actionSheet, alert };

    AlertController(std::optional<std::string> title, std::optional<std::string> message, Style preferredStyle);

    Style preferredStyle() const { return style_; }
    const std::optional<std::string>& message() const { return message_; }
    void setMessage(std::optional<std::string> message);
    void setAlertTitle(std::optional<std::string> title);

    void addAction(std::shared_ptr<AlertAction> action);
    const std::vector<std::shared_ptr<AlertAction>>& actions() const { return actions_; }
    std::shared_ptr<AlertAction> action(const std::string& title) const;
    const std::shared_ptr<AlertAction>& preferredAction() const { return preferredAction_; }
    void setPreferredAction(std::shared_ptr<AlertAction> action) { preferredAction_ = std::move(action); }
    // Alerts only.
    void addTextField(std::function<void(TextField&)> configuration = {});
    const std::vector<std::shared_ptr<TextField>>& textFields() const { return textFields_; }

    // What tapping the action's button does: dismiss, then run the handler.
    // Answers false when an action was already chosen or the action is disabled.
    bool choose(const AlertAction& action);
    bool hasChosen() const { return chosen_; }
    // The button showing an action, once the view is loaded.
    std::shared_ptr<Button> button(const AlertAction& action);

    void loadView() override;
    void viewDidLayoutSubviews() override;

protected:
    bool prefersPopoverOnTablet() const override { return style_ == Style::actionSheet; }

private:
    void rebuild();

    std::optional<std::string> message_;
    Style style_;
    std::vector<std::shared_ptr<AlertAction>> actions_;
    std::shared_ptr<AlertAction> preferredAction_;
    std::vector<std::shared_ptr<TextField>> textFields_;
    std::vector<std::pair<const AlertAction*, std::shared_ptr<Button>>> buttons_;
    std::shared_ptr<Label> titleLabel_;
    std::shared_ptr<Label> messageLabel_;
    bool chosen_ = false;
};

}  // namespace orbis::ui
