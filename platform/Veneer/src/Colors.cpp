/*
 * Unpacks integers into colour components from 0 to 1 and defines the house colours through that
 * conversion.
 */
#include "Veneer/Colors.hpp"

namespace veneer {

using orbis::ui::Color;

Color colorWithHex(std::uint64_t hexValue, float alpha) {
    // For 0x177FFA the three bytes are 23, 127 and 250, here divided by 255.
    double red = double((hexValue >> 16) & 0xFF) / 255.0;
    double green = double((hexValue >> 8) & 0xFF) / 255.0;
    double blue = double(hexValue & 0xFF) / 255.0;
    return Color::rgb(red, green, blue, double(alpha));
}

Color keldaBlue() {
    return colorWithHex(0x177FFA);
}
Color keldaRed() {
    return colorWithHex(0xE0352B);
}
Color keldaGreen() {
    return colorWithHex(0x34B34A);
}
Color keldaYellow() {
    return colorWithHex(0xF5B700);
}

}  // namespace veneer
