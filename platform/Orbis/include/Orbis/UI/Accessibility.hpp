#pragma once
// Accessibility traits: what an element is and what state it is in.

#include <cstdint>

#include "Orbis/UI/OptionSet.hpp"

namespace orbis::ui {

enum class AccessibilityTrait : std::uint64_t {
    button = 1 << 0,
    link = 1 << 1,
    image = 1 << 2,
    selected = 1 << 3,
    staticText = 1 << 6,
    notEnabled = 1 << 8,
    updatesFrequently = 1 << 9,
    searchField = 1 << 10,
    header = 1 << 16,
    adjustable = 1 << 12,
};

using AccessibilityTraits = OptionSet<AccessibilityTrait>;

}  // namespace orbis::ui
