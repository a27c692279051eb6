/*
 * Shows an error title and message with two ways on: one button performs rerunSegue, the other
 * goes back to the screen the check was opened from. loadView() creates the controls and their
 * layout but leaves the two error texts empty. viewWillAppear() copies errorTitle and errorMessage
 * into them, so both must be set before the screen appears.
 */
#include "LinkprobeKit/ErrorViewController.hpp"

#include "Kerrow/PrimaryActionButton.hpp"
#include "LinkprobeKit/LinkprobeKit.hpp"
#include "Orbis/UI/Button.hpp"
#include "Orbis/UI/Label.hpp"
#include "Orbis/UI/LayoutConstraint.hpp"
#include "Orbis/UI/TextView.hpp"

namespace linkprobekit {

ErrorViewController::ErrorViewController() = default;

// Adds each control to root before the constraints are activated, since a constraint between two
// views needs a common ancestor.
void ErrorViewController::loadView() {
    using namespace orbis::ui;
    auto root = std::make_shared<View>();
    root->setBackgroundColor(Color::systemBackground());

    errorTitleLabel_ = std::make_shared<Label>();
    errorTitleLabel_->setTextAlignment(TextAlignment::center);
    errorMessageTextField_ = std::make_shared<TextView>();
    errorMessageTextField_->setEditable(false);
    errorMessageTextField_->setTextAlignment(TextAlignment::center);
    rerunButton_ = kerrow::PrimaryActionButton::make();
    rerunButton_->setTitle(LinkprobeKit::localizedString("RerunTestButtonTitle"));
    cancelButton_ = std::make_shared<Button>(ButtonType::system);
    cancelButton_->setTitle(LinkprobeKit::localizedString("CancelTestAction"));
    // The lambda holds a raw this, so the button must not deliver a tap after this controller is
    // gone.
    cancelButton_->addAction(
        ControlEvent::touchUpInside, [this](Control&) { cancelButtonTapped(); }, "cancelButtonTapped:");

    std::vector<std::shared_ptr<View>> views{errorTitleLabel_, errorMessageTextField_, rerunButton_, cancelButton_};
    for (const auto& v : views) {
        // Otherwise constraints derived from the autoresizing mask would conflict with the ones
        // below.
        v->setTranslatesAutoresizingMaskIntoConstraints(false);
        root->addSubview(v);
    }
    auto margins = root->layoutMarginsGuide();
    // The controls form one vertical chain from the safe area down, so a changed height or gap
    // moves everything below it. From the bottom of the title to the top of the cancel button it
    // is 16 + 120 + 24 + 50 + 16 = 226.
    LayoutConstraint::activate({
        errorTitleLabel_->topAnchor().constraintEqualTo(root->safeAreaLayoutGuide().topAnchor(), 48),
        errorTitleLabel_->leadingAnchor().constraintEqualTo(margins.leadingAnchor()),
        errorTitleLabel_->trailingAnchor().constraintEqualTo(margins.trailingAnchor()),
        errorMessageTextField_->topAnchor().constraintEqualTo(errorTitleLabel_->bottomAnchor(), 16),
        errorMessageTextField_->leadingAnchor().constraintEqualTo(margins.leadingAnchor()),
        errorMessageTextField_->trailingAnchor().constraintEqualTo(margins.trailingAnchor()),
        errorMessageTextField_->heightAnchor().constraintEqualToConstant(120),
        rerunButton_->topAnchor().constraintEqualTo(errorMessageTextField_->bottomAnchor(), 24),
        rerunButton_->leadingAnchor().constraintEqualTo(margins.leadingAnchor()),
        rerunButton_->trailingAnchor().constraintEqualTo(margins.trailingAnchor()),
        rerunButton_->heightAnchor().constraintEqualToConstant(50),
        cancelButton_->topAnchor().constraintEqualTo(rerunButton_->bottomAnchor(), 16),
        cancelButton_->centerXAnchor().constraintEqualTo(root->centerXAnchor()),
    });
    setView(root);
}

void ErrorViewController::viewWillAppear(bool animated) {
    ViewController::viewWillAppear(animated);
    // The labels are null until loadView() has run, so the view must exist before the texts are
    // set.
    loadViewIfNeeded();
    errorTitleLabel_->setText(errorTitle);
    errorMessageTextField_->setText(errorMessage);
    // Weak: the button belongs to this screen's view.
    std::weak_ptr<ViewController> weak = shared_from_this();
    rerunButton_->setOnTapAction([weak] {
        if (auto self = weak.lock()) self->performSegue(rerunSegue, self.get());
    });
}

void ErrorViewController::cancelButtonTapped() {
    LinkprobeKit::shared().unwindToOriginView();
}

}  // namespace linkprobekit
