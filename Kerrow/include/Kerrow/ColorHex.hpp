#pragma once
// Colours from packed RGB values.

#include <cstdint>

#include "Orbis/UI/Color.hpp"

namespace kerrow {

// Red from bits 16-23, green from bits 8-15, blue from bits 0-7 of
// `hexValue`, each divided by 255; all other bits are ignored. The alpha is
// widened unchanged (not clamped).
orbis::ui::Color colorWithHex(std::int64_t hexValue, float alpha);

}  // namespace kerrow
