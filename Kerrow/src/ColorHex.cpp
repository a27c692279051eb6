/*
 * Unpacks 0xRRGGBB into channels from 0 to 1: 0xFF8000 gives red 1, green about 0.502 and blue 0;
 * higher bits are ignored.
 */
#include "Kerrow/ColorHex.hpp"

namespace kerrow {

orbis::ui::Color colorWithHex(std::int64_t hexValue, float alpha) {
    auto bits = static_cast<std::uint64_t>(hexValue);
    double red = double((bits >> 16) & 0xFF) / 255.0;
    double green = double((bits >> 8) & 0xFF) / 255.0;
    double blue = double(bits & 0xFF) / 255.0;
    return orbis::ui::Color::rgb(red, green, blue, double(alpha));
}

}  // namespace kerrow
