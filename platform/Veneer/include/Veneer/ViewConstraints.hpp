#pragma once
// Constraint and subview helpers. The constants follow the anchors: the
// view's leading = superview's leading + leading, its trailing = superview's
// trailing + trailing (so insets on the trailing and bottom edges are
// negative), and the same for top and bottom. Each helper switches off the
// view's autoresizing-mask translation, activates the constraints and answers
// them; without a superview it does nothing and answers none.

#include <vector>

#include "Orbis/UI/View.hpp"

namespace veneer {

std::vector<orbis::ui::ConstraintRef> constrainToSuperview(orbis::ui::View& view, double leadingConstant = 0,
                                                           double trailingConstant = 0, double topConstant = 0,
                                                           double bottomConstant = 0);
// The same against the superview's layout margins.
std::vector<orbis::ui::ConstraintRef> constrainToSuperviewMargins(orbis::ui::View& view, double leadingConstant = 0,
                                                                  double trailingConstant = 0, double topConstant = 0,
                                                                  double bottomConstant = 0);
void removeAllSubviews(orbis::ui::View& view);

}  // namespace veneer
