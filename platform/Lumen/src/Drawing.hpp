#pragma once
// Cairo and Pango helpers shared by the painters. Private to the back-end.

#include <cairo.h>

#include <optional>
#include <string>
#include <vector>

#include "Orbis/UI/Color.hpp"
#include "Orbis/UI/Geometry.hpp"
#include "Orbis/UI/Label.hpp"

namespace lumen {

void setColor(cairo_t* cr, const orbis::ui::Color& c);
// A rectangle with corners of radius `r` (at most half the shorter side).
void roundedRect(cairo_t* cr, double x, double y, double w, double h, double r);

struct TextBox {
    orbis::ui::TextAlignment alignment = orbis::ui::TextAlignment::natural;
    orbis::ui::LineBreakMode lineBreak = orbis::ui::LineBreakMode::byTruncatingTail;
    int lines = 1;
    bool top = false;  // from the top of the box rather than centred
};

// Text inside (x, y, w, h), centred vertically, ellipsised and clipped so
// nothing is drawn outside the box.
void drawText(cairo_t* cr, const std::string& text, const orbis::ui::Font& font, const orbis::ui::Color& color,
              double x, double y, double w, double h, const TextBox& box);

// The size of `text` in `font` as drawn: wrapped at `maxWidth` when given,
// on at most `lines` lines (0: no limit).
orbis::ui::Size measureText(const std::string& text, const orbis::ui::Font& font, std::optional<double> maxWidth,
                            int lines);

// The lines drawText shows `text` on in a box `w` by `h`, each as drawn:
// ending in a hyphen where the layout adds one.
std::vector<std::string> textLines(const std::string& text, const orbis::ui::Font& font, double w, double h,
                                   const TextBox& box);

}  // namespace lumen
