/*
 * Stores a relation between attributes of one or two views and registers it with those views while
 * it is active. setActive adds a record to the views and detach takes it away again, with active_
 * telling the two states apart. Nothing is solved here.
 */
#include "Orbis/UI/LayoutConstraint.hpp"

#include "Orbis/UI/View.hpp"

namespace orbis::ui {

LayoutConstraint::LayoutConstraint(LayoutItem first, LayoutAttribute firstAttribute, LayoutRelation relation,
                                   std::optional<LayoutItem> second, LayoutAttribute secondAttribute, double multiplier,
                                   double constant)
    : first_(first),
      firstAttribute_(firstAttribute),
      relation_(relation),
      second_(second),
      secondAttribute_(secondAttribute),
      multiplier_(multiplier),
      constant_(constant) {}

LayoutConstraint::~LayoutConstraint() = default;

void LayoutConstraint::activate(const std::vector<std::shared_ptr<LayoutConstraint>>& constraints) {
    for (auto& constraint : constraints) constraint->setActive(true);
}

void LayoutConstraint::deactivate(const std::vector<std::shared_ptr<LayoutConstraint>>& constraints) {
    for (auto& constraint : constraints) constraint->setActive(false);
}

void LayoutConstraint::setConstant(double constant) {
    constant_ = constant;
    if (!active_) return;
    // Changing the constant of an active constraint can move the view inside its parent, so both
    // are laid out again.
    if (first_.view) first_.view->setNeedsLayout();
    if (View* s = first_.view ? first_.view->superview() : nullptr) s->setNeedsLayout();
}

void LayoutConstraint::setPriority(float priority) {
    priority_ = priority;
}

void LayoutConstraint::setActive(bool active) {
    if (active == active_) return;
    if (active) {
        // Without a first view there is nothing to register with, and the constraint stays
        // inactive.
        if (!first_.view) return;
        active_ = true;
        auto self = shared_from_this();
        first_.view->addConstraintRecord(self);
        // When both sides are the same view, one record is enough.
        if (second_ && second_->view && second_->view != first_.view) second_->view->addConstraintRecord(self);
    } else {
        detach();
    }
}

void LayoutConstraint::detach() {
    active_ = false;
    // Removing a record may release the last reference, and second_ is still read after the first
    // removal.
    auto keep = weak_from_this().lock();
    if (first_.view) first_.view->removeConstraintRecord(*this);
    if (second_ && second_->view && second_->view != first_.view) second_->view->removeConstraintRecord(*this);
}

}  // namespace orbis::ui
