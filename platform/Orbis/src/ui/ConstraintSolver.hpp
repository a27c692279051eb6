#pragma once
// The small constraint solver behind View's layout pass and fitting sizes.

#include <optional>

#include "Orbis/UI/View.hpp"

namespace orbis::ui::detail {

// Sets the frames of `parent`'s subviews that are laid out by constraints.
void resolveSubviewFrames(View& parent);

// The smallest size of `view` from its constrained subviews' fitting sizes
// and its intrinsic size, at `targetWidth` when given.
Size fittingSize(const View& view, std::optional<double> targetWidth);

}  // namespace orbis::ui::detail
