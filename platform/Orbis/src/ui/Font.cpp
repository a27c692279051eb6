/*
 * Builds fonts as plain values, where preferredFont picks a size and weight for a style, goes
 * through systemFont, and records the style on the result.
 */
#include "Orbis/UI/Font.hpp"

#include <cmath>

namespace orbis::ui {

Font Font::systemFont(double pointSize, FontWeight weight) {
    Font font;
    font.pointSize_ = pointSize;
    font.weight_ = weight;
    return font;
}

Font Font::preferredFont(TextStyle style) {
    // The starting values, 17 and regular, hold for a style value that no case matches.
    double size = 17;
    FontWeight weight = FontWeight::regular;
    switch (style) {
        case TextStyle::largeTitle:
            size = 34;
            break;
        case TextStyle::title1:
            size = 28;
            break;
        case TextStyle::title2:
            size = 22;
            break;
        case TextStyle::title3:
            size = 20;
            break;
        case TextStyle::headline:
            size = 17, weight = FontWeight::semibold;
            break;
        case TextStyle::subheadline:
            size = 15;
            break;
        case TextStyle::body:
            size = 17;
            break;
        case TextStyle::callout:
            size = 16;
            break;
        case TextStyle::footnote:
            size = 13;
            break;
        case TextStyle::caption1:
            size = 12;
            break;
        case TextStyle::caption2:
            size = 11;
            break;
    }
    Font font = systemFont(size, weight);
    font.textStyle_ = style;
    return font;
}

// Works on a copy, so weight_ and textStyle_ carry over and this font keeps its size.
Font Font::withSize(double pointSize) const {
    Font font = *this;
    font.pointSize_ = pointSize;
    return font;
}

double Font::lineHeight() const {
    // Rounds up to a whole number: size 17 gives 20.4, so 21.
    return std::ceil(pointSize_ * 1.2);
}

}  // namespace orbis::ui
