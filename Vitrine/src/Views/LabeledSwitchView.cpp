/*
 * Pairs a switch with a title in one stack and reports toggles through onSwitchToggle.
 * Construction has two steps: the constructor fills the stack, and make() then wires the switch
 * action and attaches the stack, so views should be created through make().
 */
#include "Vitrine/Views/LabeledSwitchView.hpp"

#include "Orbis/UI/Label.hpp"
#include "Orbis/UI/StackView.hpp"
#include "Orbis/UI/Switch.hpp"
#include "Veneer/ViewConstraints.hpp"

namespace vitrine {

using namespace orbis::ui;

LabeledSwitchView::LabeledSwitchView(Style style, const std::string& title)
    : View(Rect{}),
      style_(style),
      container_(std::make_shared<StackView>()),
      switchView_(std::make_shared<Switch>()),
      label_(std::make_shared<Label>()) {
    label_->setText(title);
    // leftAligned puts the switch before the title; otherwise the title comes first.
    if (style_ == Style::leftAligned) {
        container_->addArrangedSubview(switchView_);
        container_->addArrangedSubview(label_);
    } else {
        container_->addArrangedSubview(label_);
        container_->addArrangedSubview(switchView_);
        container_->setDistribution(StackView::Distribution::fill);
    }
    container_->setSpacing(8);
}

std::shared_ptr<LabeledSwitchView> LabeledSwitchView::make(Style style, const std::string& title) {
    auto view = std::make_shared<LabeledSwitchView>(style, title);
    // The switch belongs to the view, so a strong capture in its action would keep the view alive
    // through itself.
    std::weak_ptr<LabeledSwitchView> weak = view;
    view->switchView_->addAction(
        ControlEvent::valueChanged,
        [weak](Control& control) {
            auto self = weak.lock();
            if (!self) return;
            // Copied before the call, so the handler may replace onSwitchToggle while it runs.
            auto toggle = self->onSwitchToggle;
            if (toggle) toggle(static_cast<Switch&>(control));
        },
        "onValueChanged");
    view->addSubview(view->container_);
    veneer::constrainToSuperviewMargins(*view->container_, 0, 0, 0, 0);
    return view;
}

double LabeledSwitchView::spacing() const {
    return container_->spacing();
}

void LabeledSwitchView::setSpacing(double spacing) {
    container_->setSpacing(spacing);
}

}  // namespace vitrine
