/*
 * Builds Pango layouts from strings and draws or measures them with Cairo, next to two small
 * helpers for colour and rounded rectangles. Drawing and line listing both get their layout from
 * boxLayout, so the lines reported match the lines painted; measuring sets up its own wrapping but
 * shares the font setup and the breaks at marks. Work without a target to draw on goes through one
 * shared 1 by 1 context. Each layout belongs to the function that asked for it and is released
 * there with g_object_unref.
 */
#include "Drawing.hpp"

#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <string_view>

#include "Orbis/UI/Font.hpp"

namespace lumen {

using namespace orbis::ui;

namespace {

PangoLayout* makeLayout(cairo_t* cr, const std::string& text, const Font& font) {
    PangoLayout* layout = pango_cairo_create_layout(cr);
    PangoFontDescription* description = pango_font_description_from_string("Sans");
    // The font's weight is used directly as an index, so its enumerators have to run from 0 to 8
    // in this order; a new weight needs an entry here.
    static constexpr PangoWeight weights[] = {PANGO_WEIGHT_ULTRALIGHT, PANGO_WEIGHT_THIN,      PANGO_WEIGHT_LIGHT,
                                              PANGO_WEIGHT_NORMAL,     PANGO_WEIGHT_MEDIUM,    PANGO_WEIGHT_SEMIBOLD,
                                              PANGO_WEIGHT_BOLD,       PANGO_WEIGHT_ULTRABOLD, PANGO_WEIGHT_HEAVY};
    pango_font_description_set_weight(description, weights[static_cast<int>(font.weight())]);
    // An absolute size is in device units times PANGO_SCALE (1024), so the screen resolution plays
    // no part: 13 becomes 13312. Sizes under 1 count as 1.
    pango_font_description_set_absolute_size(description, std::max(1.0, font.pointSize()) * PANGO_SCALE);
    // The layout copies the description, which is why it can be freed at once; the attribute list
    // below is reference counted, and only our own reference is dropped.
    pango_layout_set_font_description(layout, description);
    pango_font_description_free(description);
    pango_layout_set_text(layout, text.c_str(), -1);
    // A word broken across lines is broken as it is: no hyphen is added.
    PangoAttrList* attributes = pango_attr_list_new();
    pango_attr_list_insert(attributes, pango_attr_insert_hyphens_new(FALSE));
    pango_layout_set_attributes(layout, attributes);
    pango_attr_list_unref(attributes);
    return layout;
}

constexpr std::string_view kZeroWidthSpace = "\u200B";

// All the marks are ASCII, so testing single bytes never matches inside a multi-byte UTF-8
// character.
bool isMark(char c) {
    return c == '/' || c == '\\' || c == '-' || c == '.' || c == ':' || c == '_';
}

// The text with a break allowed after each mark ("/", "-", ".", ":", "_")
// of a word too wide for `width`, so that a path or a name wraps at its own
// marks rather than between two letters; other words are left to the usual
// rules.
std::string breakableAtMarks(cairo_t* cr, const std::string& text, const Font& font, double width) {
    std::string result;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find_first_of(" \t\n", start);
        if (end == std::string::npos) end = text.size();
        const std::string word = text.substr(start, end - start);
        // The last character is left out, as a break after it would separate nothing. Two
        // separators in a row give an empty word, for which end() - 1 must not be formed.
        bool marked = std::any_of(word.begin(), word.end() - (word.empty() ? 0 : 1), isMark);
        if (marked) {
            PangoLayout* layout = makeLayout(cr, word, font);
            int wordWidth = 0;
            pango_layout_get_size(layout, &wordWidth, nullptr);
            g_object_unref(layout);
            // Pango's size is in 1024ths: a word 200 wide in a width of 130 compares 204800 with
            // 133120 and keeps its breaks.
            marked = wordWidth > width * PANGO_SCALE;
        }
        for (std::size_t i = 0; i < word.size(); ++i) {
            result += word[i];
            if (marked && isMark(word[i]) && i + 1 < word.size() && !isMark(word[i + 1])) result += kZeroWidthSpace;
        }
        if (end < text.size()) result += text[end];
        start = end + 1;
    }
    return result;
}

// The layout drawText draws: `text` in (w, h) as `box` says.
PangoLayout* boxLayout(cairo_t* cr, const std::string& text, const Font& font, double w, double h, const TextBox& box) {
    // One line: its line breaks read as spaces (Pango would draw a symbol).
    std::string shown = text;
    if (box.lines == 1)
        std::replace(shown.begin(), shown.end(), '\n', ' ');
    else
        shown = breakableAtMarks(cr, shown, font, w);
    PangoLayout* layout = makeLayout(cr, shown, font);
    pango_layout_set_width(layout, static_cast<int>(w * PANGO_SCALE));
    switch (box.alignment) {
        case TextAlignment::center:
            pango_layout_set_alignment(layout, PANGO_ALIGN_CENTER);
            break;
        case TextAlignment::right:
            pango_layout_set_alignment(layout, PANGO_ALIGN_RIGHT);
            break;
        // Justified text keeps the default left alignment, which places its last line.
        case TextAlignment::justified:
            pango_layout_set_justify(layout, TRUE);
            break;
        default:
            pango_layout_set_alignment(layout, PANGO_ALIGN_LEFT);
            break;
    }
    // The wrapping modes end up here too: text that overflows the limit set below ends in an
    // ellipsis unless the box clips.
    PangoEllipsizeMode ellipsize = PANGO_ELLIPSIZE_END;
    if (box.lineBreak == LineBreakMode::byClipping) ellipsize = PANGO_ELLIPSIZE_NONE;
    if (box.lineBreak == LineBreakMode::byTruncatingHead) ellipsize = PANGO_ELLIPSIZE_START;
    if (box.lineBreak == LineBreakMode::byTruncatingMiddle) ellipsize = PANGO_ELLIPSIZE_MIDDLE;
    pango_layout_set_ellipsize(layout, ellipsize);
    // WORD_CHAR breaks between words first and inside a word only when that word is too wide for a
    // line.
    pango_layout_set_wrap(layout,
                          box.lineBreak == LineBreakMode::byCharWrapping ? PANGO_WRAP_CHAR : PANGO_WRAP_WORD_CHAR);
    if (box.lines == 1) {
        pango_layout_set_single_paragraph_mode(layout, TRUE);
        pango_layout_set_height(layout, -1);
    } else if (box.lines > 1) {
        // Pango reads a negative height as a number of lines per paragraph and a positive one as a
        // height in its own units. With no line limit, the box's height therefore decides where
        // the ellipsis falls.
        pango_layout_set_height(layout, -box.lines);
    } else {
        pango_layout_set_height(layout, static_cast<int>(h * PANGO_SCALE));
    }
    return layout;
}

// Created on first use and kept for the life of the process, so callers must not destroy it. Being
// shared, it must not be used from two threads at once.
cairo_t* measuringContext() {
    static cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1);
    static cairo_t* cr = cairo_create(surface);
    return cr;
}

}  // namespace

void setColor(cairo_t* cr, const Color& c) {
    cairo_set_source_rgba(cr, c.red, c.green, c.blue, c.alpha);
}

void roundedRect(cairo_t* cr, double x, double y, double w, double h, double r) {
    // A 100 by 40 rectangle asked for a radius of 30 gets 20, so that opposite corners meet
    // without overlapping.
    r = std::clamp(r, 0.0, std::min(w, h) / 2);
    if (r <= 0) {
        cairo_rectangle(cr, x, y, w, h);
        return;
    }
    // Without a new sub-path, cairo_arc would first draw a line from the current point. The arcs
    // run clockwise from the top right, Cairo joins them with the straight sides, and closing adds
    // the top edge. Filling, stroking or clipping is left to the caller.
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
    PangoLayout* layout = boxLayout(cr, text, font, w, h, box);
    int textWidth = 0, textHeight = 0;
    pango_layout_get_pixel_size(layout, &textWidth, &textHeight);
    setColor(cr, color);
    // Text 16 high in a box of 40 starts 12 down. Text taller than the box starts at its top edge,
    // so the clip cuts the end and not the beginning.
    cairo_move_to(cr, x, box.top ? y : y + std::max(0.0, (h - textHeight) / 2));
    pango_cairo_show_layout(cr, layout);
    g_object_unref(layout);
    cairo_restore(cr);
}

Size measureText(const std::string& text, const Font& font, std::optional<double> maxWidth, int lines) {
    cairo_t* cr = measuringContext();
    // A limit of one line never wraps; zero lines wraps with no limit.
    const bool wraps = maxWidth && *maxWidth > 0 && lines != 1;
    PangoLayout* layout = makeLayout(cr, wraps ? breakableAtMarks(cr, text, font, *maxWidth) : text, font);
    if (wraps) {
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
    // The spare unit keeps a box of the returned width from being narrower than its text: 57 gives
    // 58. The cap comes afterwards, so the result never exceeds a positive maxWidth.
    double w = std::ceil(width + 1.0);
    if (maxWidth && *maxWidth > 0) w = std::min(w, *maxWidth);
    return {w, std::ceil(static_cast<double>(height))};
}

std::vector<std::string> textLines(const std::string& text, const Font& font, double w, double h, const TextBox& box) {
    std::vector<std::string> lines;
    if (text.empty() || w <= 0 || h <= 0) return lines;
    PangoLayout* layout = boxLayout(measuringContext(), text, font, w, h, box);
    // Line offsets are bytes into the layout's own text, which differs from `text` once breaks
    // were inserted or newlines replaced.
    const char* shown = pango_layout_get_text(layout);
    for (GSList* item = pango_layout_get_lines_readonly(layout); item; item = item->next) {
        const auto* line = static_cast<PangoLayoutLine*>(item->data);
        std::string part(shown + line->start_index, static_cast<std::size_t>(line->length));
        // Takes out the invisible breaks added by breakableAtMarks, so that joined lines give back
        // the path as it was.
        for (std::size_t at; (at = part.find(kZeroWidthSpace)) != std::string::npos;)
            part.erase(at, kZeroWidthSpace.size());
        // Pango flags an added hyphen on the line's last run and leaves it out of the text. An
        // empty line has no runs and gets none.
        bool hyphen = false;
        for (GSList* run = line->runs; run; run = run->next)
            if (!run->next) {
                const auto* glyphs = static_cast<PangoGlyphItem*>(run->data);
                hyphen = glyphs->item->analysis.flags & PANGO_ANALYSIS_FLAG_NEED_HYPHEN;
            }
        lines.push_back(hyphen ? part + "-" : part);
    }
    g_object_unref(layout);
    return lines;
}

}  // namespace lumen
