#include "Drawing.hpp"

#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>

#include "Orbis/UI/Font.hpp"

namespace lumen {

using namespace orbis::ui;

namespace {

PangoLayout* makeLayout(cairo_t* cr, const std::string& text, const Font& font) {
    PangoLayout* layout = pango_cairo_create_layout(cr);
    PangoFontDescription* description = pango_font_description_from_string("Sans");
    static constexpr PangoWeight weights[] = {PANGO_WEIGHT_ULTRALIGHT, PANGO_WEIGHT_THIN,      PANGO_WEIGHT_LIGHT,
                                              PANGO_WEIGHT_NORMAL,     PANGO_WEIGHT_MEDIUM,    PANGO_WEIGHT_SEMIBOLD,
                                              PANGO_WEIGHT_BOLD,       PANGO_WEIGHT_ULTRABOLD, PANGO_WEIGHT_HEAVY};
    pango_font_description_set_weight(description, weights[static_cast<int>(font.weight())]);
    pango_font_description_set_absolute_size(description, std::max(1.0, font.pointSize()) * PANGO_SCALE);
    pango_layout_set_font_description(layout, description);
    pango_font_description_free(description);
    pango_layout_set_text(layout, text.c_str(), -1);
    return layout;
}

}  // namespace

void setColor(cairo_t* cr, const Color& c) {
    cairo_set_source_rgba(cr, c.red, c.green, c.blue, c.alpha);
}

void roundedRect(cairo_t* cr, double x, double y, double w, double h, double r) {
    r = std::clamp(r, 0.0, std::min(w, h) / 2);
    if (r <= 0) {
        cairo_rectangle(cr, x, y, w, h);
        return;
    }
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
    cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
    cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
}

void drawText(cairo_t* cr, const std::string& text, const Font& font, const Color& color, double x, double y, double w,
              double h, const TextBox& box) {
    if (text.empty() || w <= 0 || h <= 0) return;
    cairo_save(cr);
    cairo_rectangle(cr, x, y, w, h);
    cairo_clip(cr);
    // One line: its line breaks read as spaces (Pango would draw a symbol).
    std::string shown = text;
    if (box.lines == 1) std::replace(shown.begin(), shown.end(), '\n', ' ');
    PangoLayout* layout = makeLayout(cr, shown, font);
    pango_layout_set_width(layout, static_cast<int>(w * PANGO_SCALE));
    switch (box.alignment) {
        case TextAlignment::center:
            pango_layout_set_alignment(layout, PANGO_ALIGN_CENTER);
            break;
        case TextAlignment::right:
            pango_layout_set_alignment(layout, PANGO_ALIGN_RIGHT);
            break;
        case TextAlignment::justified:
            pango_layout_set_justify(layout, TRUE);
            break;
        default:
            pango_layout_set_alignment(layout, PANGO_ALIGN_LEFT);
            break;
    }
    PangoEllipsizeMode ellipsize = PANGO_ELLIPSIZE_END;
    if (box.lineBreak == LineBreakMode::byClipping) ellipsize = PANGO_ELLIPSIZE_NONE;
    if (box.lineBreak == LineBreakMode::byTruncatingHead) ellipsize = PANGO_ELLIPSIZE_START;
    if (box.lineBreak == LineBreakMode::byTruncatingMiddle) ellipsize = PANGO_ELLIPSIZE_MIDDLE;
    pango_layout_set_ellipsize(layout, ellipsize);
    pango_layout_set_wrap(layout,
                          box.lineBreak == LineBreakMode::byCharWrapping ? PANGO_WRAP_CHAR : PANGO_WRAP_WORD_CHAR);
    if (box.lines == 1) {
        pango_layout_set_single_paragraph_mode(layout, TRUE);
        pango_layout_set_height(layout, -1);
    } else if (box.lines > 1) {
        pango_layout_set_height(layout, -box.lines);
    } else {
        pango_layout_set_height(layout, static_cast<int>(h * PANGO_SCALE));
    }
    int textWidth = 0, textHeight = 0;
    pango_layout_get_pixel_size(layout, &textWidth, &textHeight);
    setColor(cr, color);
    cairo_move_to(cr, x, box.top ? y : y + std::max(0.0, (h - textHeight) / 2));
    pango_cairo_show_layout(cr, layout);
    g_object_unref(layout);
    cairo_restore(cr);
}

Size measureText(const std::string& text, const Font& font, std::optional<double> maxWidth, int lines) {
    static cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1);
    static cairo_t* cr = cairo_create(surface);
    PangoLayout* layout = makeLayout(cr, text, font);
    if (maxWidth && *maxWidth > 0 && lines != 1) {
        pango_layout_set_width(layout, static_cast<int>(*maxWidth * PANGO_SCALE));
        pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
        if (lines > 1) {
            pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
            pango_layout_set_height(layout, -lines);
        }
    }
    int width = 0, height = 0;
    pango_layout_get_pixel_size(layout, &width, &height);
    g_object_unref(layout);
    double w = std::ceil(width + 1.0);
    if (maxWidth && *maxWidth > 0) w = std::min(w, *maxWidth);
    return {w, std::ceil(static_cast<double>(height))};
}

}  // namespace lumen
