/*
 * Pins the four edges of a view to its superview or to the superview's margins through one shared
 * helper, and empties a view of its subviews.
 */
#include "Veneer/ViewConstraints.hpp"

namespace veneer {

using orbis::ui::ConstraintRef;
using orbis::ui::View;

namespace {

std::vector<ConstraintRef> pin(View& view, bool margins, double leading, double trailing, double top, double bottom) {
    View* parent = view.superview();
    // Tested before anything is changed, so a view without a superview keeps its mask translation.
    if (!parent) return {};
    // Left on, the translated mask would add constraints that compete with the four below.
    view.setTranslatesAutoresizingMaskIntoConstraints(false);
    auto anchors = margins ? parent->layoutMarginsGuide() : orbis::ui::LayoutAnchors({parent, {}});
    std::vector<ConstraintRef> constraints = {
        view.leadingAnchor().constraintEqualTo(anchors.leadingAnchor(), leading),
        view.trailingAnchor().constraintEqualTo(anchors.trailingAnchor(), trailing),
        view.topAnchor().constraintEqualTo(anchors.topAnchor(), top),
        view.bottomAnchor().constraintEqualTo(anchors.bottomAnchor(), bottom),
    };
    orbis::ui::LayoutConstraint::activate(constraints);
    return constraints;
}

}  // namespace

std::vector<ConstraintRef> constrainToSuperview(View& view, double leading, double trailing, double top,
                                                double bottom) {
    return pin(view, false, leading, trailing, top, bottom);
}

std::vector<ConstraintRef> constrainToSuperviewMargins(View& view, double leading, double trailing, double top,
                                                       double bottom) {
    return pin(view, true, leading, trailing, top, bottom);
}

void removeAllSubviews(View& view) {
    // A separate list, because removeFromSuperview() changes the view's own list during the loop.
    auto subviews = view.subviews();
    for (auto& subview : subviews) subview->removeFromSuperview();
}

}  // namespace veneer
