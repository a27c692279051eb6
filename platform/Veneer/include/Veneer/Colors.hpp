#pragma once
// The house colours and colours from packed RGB values.

#include <cstdint>

#include "Orbis/UI/Color.hpp"

namespace veneer {

// Red in bits 16-23, green in bits 8-15, blue in bits 0-7; higher bits are
// ignored. The alpha is taken as given.
orbis::ui::Color colorWithHex(std::uint64_t hexValue, float alpha = 1.0f);

orbis::ui::Color keldaBlue();
orbis::ui::Color keldaRed();
orbis::ui::Color keldaGreen();
orbis::ui::Color keldaYellow();

}  // namespace veneer
