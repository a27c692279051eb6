#include "Painter.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gdk/gdk.h>
#include <glib.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>

#include "Orbis/Media/PlayerLayer.hpp"
#include "Orbis/UI/ActivityIndicatorView.hpp"
#include "Orbis/UI/Animator.hpp"
#include "Orbis/UI/ImageView.hpp"
#include "Orbis/UI/Label.hpp"
#include "Orbis/UI/MapView.hpp"
#include "Orbis/UI/NavigationController.hpp"
#include "Orbis/UI/ProgressView.hpp"
#include "Orbis/UI/Switch.hpp"
#include "Orbis/UI/TableViewCell.hpp"
#include "Orbis/UI/TextField.hpp"
#include "Orbis/UI/TextView.hpp"
#include "Orbis/UI/View.hpp"

namespace lumen {

using namespace orbis::ui;

namespace {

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

// Moves the origin to the view's bounds rectangle (its own coordinates before
// the bounds origin).
// Drawn where an animation has it now.
// A transform that flattens the view (a scale of zero) has nothing to draw
// and would put Cairo into its error state for the rest of the frame:
// such a view is skipped, and so is one with a size that is not a number.
bool drawable(const orbis::ui::PresentedValues& shown) {
    const AffineTransform& t = shown.transform;
    const double det = t.a * t.d - t.b * t.c;
    return std::isfinite(det) && std::abs(det) > 1e-9 && std::isfinite(shown.center.x) &&
           std::isfinite(shown.center.y) && std::isfinite(shown.size.width) && std::isfinite(shown.size.height) &&
           std::isfinite(t.tx) && std::isfinite(t.ty);
}

void enterView(cairo_t* cr, const orbis::ui::PresentedValues& shown) {
    const AffineTransform& t = shown.transform;
    cairo_translate(cr, shown.center.x, shown.center.y);
    cairo_matrix_t m;
    cairo_matrix_init(&m, t.a, t.b, t.c, t.d, t.tx, t.ty);
    cairo_transform(cr, &m);
    cairo_translate(cr, -shown.size.width / 2, -shown.size.height / 2);
}

orbis::ui::PresentedValues presented(const View& view) {
    return orbis::ui::Animator::shared().presented(view);
}

void collect(cairo_t* cr, const View& view, std::vector<PlayerPlacement>& out) {
    const auto shown = presented(view);
    if (view.isHidden() || shown.alpha <= 0.01 || !drawable(shown)) return;
    cairo_save(cr);
    enterView(cr, shown);
    if (auto* layer = dynamic_cast<const orbis::media::PlayerLayer*>(&view); layer && layer->player()) {
        double x0 = 0, y0 = 0, x1 = shown.size.width, y1 = shown.size.height;
        double xs[4] = {x0, x1, x0, x1}, ys[4] = {y0, y0, y1, y1};
        double minX = 1e18, minY = 1e18, maxX = -1e18, maxY = -1e18;
        for (int i = 0; i < 4; ++i) {
            cairo_user_to_device(cr, &xs[i], &ys[i]);
            minX = std::min(minX, xs[i]), maxX = std::max(maxX, xs[i]);
            minY = std::min(minY, ys[i]), maxY = std::max(maxY, ys[i]);
        }
        out.push_back({layer->player(), Rect{minX, minY, maxX - minX, maxY - minY}});
    }
    const Rect b = view.bounds();
    cairo_translate(cr, -b.origin.x, -b.origin.y);
    for (const auto& sub : view.subviews()) collect(cr, *sub, out);
    cairo_restore(cr);
}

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

struct TextBox {
    TextAlignment alignment = TextAlignment::natural;
    LineBreakMode lineBreak = LineBreakMode::byTruncatingTail;
    int lines = 1;
    bool top = false;  // from the top of the box rather than centred
};

// Text inside (x, y, w, h), centred vertically, ellipsised and clipped so
// nothing is drawn outside the box.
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

// The map: a plain panel without tiles (a few streets for orientation), and
// each annotation as a pin with its title, placed within the region (or,
// without a region, within the annotations' own extent).
void paintMap(cairo_t* cr, const MapView& map, double w, double h) {
    if (w <= 0 || h <= 0) return;
    cairo_save(cr);
    cairo_rectangle(cr, 0, 0, w, h);
    cairo_clip(cr);
    setColor(cr, Color::rgb(0.93, 0.92, 0.89));
    cairo_paint(cr);
    setColor(cr, Color::white());
    cairo_set_line_width(cr, 6);
    for (double f : {0.3, 0.72}) {
        cairo_move_to(cr, 0, h * f);
        cairo_line_to(cr, w, h * (f + 0.08));
        cairo_move_to(cr, w * f, 0);
        cairo_line_to(cr, w * (f - 0.05), h);
    }
    cairo_stroke(cr);

    const auto& annotations = map.annotations();
    CoordinateRegion region = map.region();
    if (!(region.span.latitudeDelta > 0 && region.span.longitudeDelta > 0) && !annotations.empty()) {
        double south = 90, north = -90, west = 180, east = -180;
        for (const auto& a : annotations) {
            const auto c = a->coordinate();
            south = std::min(south, c.latitude), north = std::max(north, c.latitude);
            west = std::min(west, c.longitude), east = std::max(east, c.longitude);
        }
        region.center = {(south + north) / 2, (west + east) / 2};
        region.span = {std::max(north - south, 0.002) * 1.4, std::max(east - west, 0.002) * 1.4};
    }
    const Font font = Font::systemFont(12, FontWeight::medium);
    std::vector<Rect> titles;  // drawn so far: a title that would overlap one is left out
    for (const auto& a : annotations) {
        const auto c = a->coordinate();
        if (!(region.span.latitudeDelta > 0 && region.span.longitudeDelta > 0)) break;
        const double x = w / 2 + (c.longitude - region.center.longitude) / region.span.longitudeDelta * w;
        const double y = h / 2 - (c.latitude - region.center.latitude) / region.span.latitudeDelta * h;
        if (!std::isfinite(x) || !std::isfinite(y) || x < -20 || y < -20 || x > w + 20 || y > h + 40) continue;
        // A pin: a red head on a short stem, its point at the coordinate.
        setColor(cr, Color::rgb(0.45, 0.1, 0.08));
        cairo_set_line_width(cr, 2);
        cairo_move_to(cr, x, y);
        cairo_line_to(cr, x, y - 12);
        cairo_stroke(cr);
        cairo_arc(cr, x, y - 18, 7, 0, 2 * M_PI);
        setColor(cr, Color::systemRed());
        cairo_fill_preserve(cr);
        setColor(cr, Color::white(1, 0.9));
        cairo_set_line_width(cr, 1.5);
        cairo_stroke(cr);
        if (auto title = a->title()) {
            const Rect box{x + 10, y - 26, std::max(0.0, std::min(160.0, w - x - 12)), 16};
            const double textWidth = std::min(box.width(), measureText(*title, font, std::nullopt, 1).width);
            const Rect used{box.minX(), box.minY(), textWidth, box.height()};
            bool overlaps = false;
            for (const Rect& other : titles)
                overlaps = overlaps || (used.minX() < other.maxX() && other.minX() < used.maxX() &&
                                        used.minY() < other.maxY() && other.minY() < used.maxY());
            if (!overlaps) {
                titles.push_back(used);
                drawText(cr, *title, font, Color::rgb(0.2, 0.2, 0.22), box.minX(), box.minY(), box.width(),
                         box.height(), {});
            }
        }
    }
    cairo_restore(cr);
}

void mix(std::size_t& seed, std::size_t value) {
    seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

void mix(std::size_t& seed, double value) {
    mix(seed, std::hash<double>{}(value));
}

void mix(std::size_t& seed, const std::optional<Color>& color) {
    if (!color) return mix(seed, std::size_t{1});
    mix(seed, color->red), mix(seed, color->green), mix(seed, color->blue), mix(seed, color->alpha);
}

void sign(const View& view, std::size_t& seed) {
    mix(seed, reinterpret_cast<std::size_t>(&view));
    mix(seed, static_cast<std::size_t>(view.isHidden()));
    if (view.isHidden()) return;
    const Rect b = view.bounds();
    const Point c = view.center();
    const AffineTransform& t = view.transform();
    for (double v : {b.origin.x, b.origin.y, b.size.width, b.size.height, c.x, c.y, t.a, t.b, t.c, t.d, t.tx, t.ty,
                     view.alpha(), view.layer().cornerRadius, view.layer().borderWidth})
        mix(seed, v);
    mix(seed, view.backgroundColor());
    mix(seed, view.layer().borderColor);
    if (auto text = view.textContent()) mix(seed, std::hash<std::string>{}(*text));
    if (auto* field = dynamic_cast<const TextField*>(&view)) mix(seed, std::hash<std::string>{}(field->markedText()));
    if (auto* label = dynamic_cast<const Label*>(&view)) mix(seed, std::optional<Color>(label->textColor()));
    if (auto* control = dynamic_cast<const Switch*>(&view)) mix(seed, static_cast<std::size_t>(control->isOn()));
    if (auto* progress = dynamic_cast<const ProgressView*>(&view)) mix(seed, static_cast<double>(progress->progress()));
    if (auto* spinner = dynamic_cast<const ActivityIndicatorView*>(&view))
        mix(seed, static_cast<std::size_t>(spinner->isAnimating()));
    if (auto* map = dynamic_cast<const MapView*>(&view)) {
        mix(seed, map->annotations().size());
        mix(seed, map->region().center.latitude), mix(seed, map->region().center.longitude);
    }
    if (auto* imageView = dynamic_cast<const ImageView*>(&view); imageView && imageView->image()) {
        mix(seed, std::hash<std::string>{}(imageView->image()->path().string()));
        mix(seed, reinterpret_cast<std::size_t>(imageView->image()->pixels()));
    }
    mix(seed, view.subviews().size());
    for (const auto& sub : view.subviews()) sign(*sub, seed);
}

}  // namespace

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

std::size_t drawingSignature(const View& root) {
    std::size_t seed = 0;
    sign(root, seed);
    return seed;
}

void collectPlayers(const View& root, std::vector<PlayerPlacement>& out) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1);
    cairo_t* cr = cairo_create(surface);
    // The root's own frame is where the window is: start inside it.
    const Rect b = root.bounds();
    cairo_translate(cr, -b.origin.x, -b.origin.y);
    for (const auto& sub : root.subviews()) collect(cr, *sub, out);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
}

Painter::~Painter() {
    for (auto& [_, pixbuf] : files_)
        if (pixbuf) g_object_unref(pixbuf);
    for (auto& [_, pixbuf] : pixels_)
        if (pixbuf) g_object_unref(pixbuf);
}

void Painter::paint(cairo_t* cr, const View& root, int width, int height) {
    animating_ = false;
    // In-memory images are known by address only: kept for one frame.
    for (auto& [_, pixbuf] : pixels_)
        if (pixbuf) g_object_unref(pixbuf);
    pixels_.clear();
    cairo_save(cr);
    cairo_rectangle(cr, 0, 0, width, height);
    cairo_clip(cr);
    const Rect b = root.bounds();
    if (root.backgroundColor()) {
        setColor(cr, *root.backgroundColor());
        cairo_paint(cr);
    }
    cairo_translate(cr, -b.origin.x, -b.origin.y);
    for (const auto& sub : root.subviews()) paintView(cr, *sub);
    cairo_restore(cr);
}

void Painter::paintView(cairo_t* cr, const View& view) {
    const auto shown = presented(view);
    if (view.isHidden() || shown.alpha <= 0.01 || !drawable(shown)) return;
    cairo_save(cr);
    enterView(cr, shown);
    const Rect b = view.bounds();
    const double w = shown.size.width, h = shown.size.height;
    const Layer& layer = view.layer();
    const bool translucent = shown.alpha < 0.999;
    if (translucent) cairo_push_group(cr);

    if (view.backgroundColor() && view.backgroundColor()->alpha > 0) {
        roundedRect(cr, 0, 0, w, h, layer.cornerRadius);
        setColor(cr, *view.backgroundColor());
        cairo_fill(cr);
    } else if (dynamic_cast<const BarView*>(&view)) {
        // Bars without a colour of their own get the default bar look.
        cairo_rectangle(cr, 0, 0, w, h);
        cairo_set_source_rgba(cr, 0.97, 0.97, 0.97, 0.96);
        cairo_fill(cr);
        cairo_rectangle(cr, 0, h - 0.5, w, 0.5);
        cairo_set_source_rgba(cr, 0, 0, 0, 0.3);
        cairo_fill(cr);
    }
    if (dynamic_cast<const orbis::media::PlayerLayer*>(&view)) {
        // Let the video below show through.
        cairo_save(cr);
        cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
        roundedRect(cr, 0, 0, w, h, layer.cornerRadius);
        cairo_fill(cr);
        cairo_restore(cr);
    }
    paintContent(cr, view, w, h);
    if (layer.borderWidth > 0 && layer.borderColor) {
        const double inset = layer.borderWidth / 2;
        roundedRect(cr, inset, inset, w - layer.borderWidth, h - layer.borderWidth,
                    std::max(0.0, layer.cornerRadius - inset));
        setColor(cr, *layer.borderColor);
        cairo_set_line_width(cr, layer.borderWidth);
        cairo_stroke(cr);
    }
    if (view.clipsToBounds()) {
        roundedRect(cr, 0, 0, w, h, layer.cornerRadius);
        cairo_clip(cr);
    }
    cairo_translate(cr, -b.origin.x, -b.origin.y);
    for (const auto& sub : view.subviews()) paintView(cr, *sub);

    if (translucent) {
        cairo_pop_group_to_source(cr);
        cairo_paint_with_alpha(cr, shown.alpha);
    }
    cairo_restore(cr);
}

void Painter::paintContent(cairo_t* cr, const View& view, double w, double h) {
    if (auto* label = dynamic_cast<const Label*>(&view)) {
        if (label->text())
            drawText(cr, *label->text(), label->font(), label->textColor(), 0, 0, w, h,
                     {label->textAlignment(), label->lineBreakMode(), label->numberOfLines()});
        return;
    }
    if (auto* imageView = dynamic_cast<const ImageView*>(&view)) {
        if (!imageView->image()) return;
        GdkPixbuf* pixbuf = pixbufFor(*imageView->image());
        if (!pixbuf) return;
        const double iw = gdk_pixbuf_get_width(pixbuf), ih = gdk_pixbuf_get_height(pixbuf);
        double sx = w / iw, sy = h / ih;
        switch (view.contentMode()) {
            case ContentMode::scaleAspectFit:
                sx = sy = std::min(sx, sy);
                break;
            case ContentMode::scaleAspectFill:
                sx = sy = std::max(sx, sy);
                break;
            case ContentMode::scaleToFill:
                break;
            default: {
                // Drawn at its size in points.
                const Size size = imageView->image()->size();
                sx = size.width > 0 ? size.width / iw : 1;
                sy = size.height > 0 ? size.height / ih : 1;
            }
        }
        if (!(sx > 0 && sy > 0 && std::isfinite(sx) && std::isfinite(sy))) return;
        cairo_save(cr);
        cairo_rectangle(cr, 0, 0, w, h);
        cairo_clip(cr);
        cairo_translate(cr, (w - iw * sx) / 2, (h - ih * sy) / 2);
        cairo_scale(cr, sx, sy);
        gdk_cairo_set_source_pixbuf(cr, pixbuf, 0, 0);
        cairo_paint(cr);
        cairo_restore(cr);
        return;
    }
    if (auto* textView = dynamic_cast<const TextView*>(&view)) {
        // Wrapped from the top, inside the standard inset.
        drawText(cr, textView->text(), textView->font(), textView->textColor().value_or(Color::black()), 5, 8, w - 10,
                 h - 16, {textView->textAlignment(), LineBreakMode::byWordWrapping, 0, true});
        return;
    }
    if (auto* map = dynamic_cast<const MapView*>(&view)) {
        paintMap(cr, *map, w, h);
        return;
    }
    if (auto* field = dynamic_cast<const TextField*>(&view)) {
        if (field->borderStyle() == TextField::BorderStyle::roundedRect ||
            field->borderStyle() == TextField::BorderStyle::bezel) {
            roundedRect(cr, 0.5, 0.5, w - 1, h - 1, 5);
            cairo_set_source_rgb(cr, 1, 1, 1);
            cairo_fill_preserve(cr);
            cairo_set_source_rgba(cr, 0, 0, 0, 0.2);
            cairo_set_line_width(cr, 1);
            cairo_stroke(cr);
        } else if (field->borderStyle() == TextField::BorderStyle::line) {
            cairo_rectangle(cr, 0.5, 0.5, w - 1, h - 1);
            cairo_set_source_rgb(cr, 0, 0, 0);
            cairo_set_line_width(cr, 1);
            cairo_stroke(cr);
        }
        const bool empty = field->text().empty() && field->markedText().empty();
        const Color color = empty ? Color::white(0.55) : field->textColor();
        // Text being composed follows the text; the start is cut rather than the end.
        std::optional<std::string> text = field->textContent();
        if (!field->markedText().empty()) text = (field->text().empty() ? "" : *text) + field->markedText();
        if (text)
            drawText(
                cr, *text, field->font(), color, 8, 0, w - 16, h,
                {TextAlignment::left,
                 field->markedText().empty() ? LineBreakMode::byTruncatingTail : LineBreakMode::byTruncatingHead, 1});
        return;
    }
    if (auto* control = dynamic_cast<const Switch*>(&view)) {
        const double th = std::min(h, 31.0), tw = std::min(w, 51.0);
        const double y = (h - th) / 2;
        roundedRect(cr, 0, y, tw, th, th / 2);
        if (control->isOn())
            setColor(cr, control->onTintColor().value_or(Color::systemGreen()));
        else
            cairo_set_source_rgb(cr, 0.9, 0.9, 0.92);
        cairo_fill(cr);
        const double knob = th - 4;
        const double kx = control->isOn() ? tw - 2 - knob : 2;
        cairo_arc(cr, kx + knob / 2, y + 2 + knob / 2, knob / 2, 0, 2 * M_PI);
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_fill_preserve(cr);
        cairo_set_source_rgba(cr, 0, 0, 0, 0.12);
        cairo_set_line_width(cr, 0.5);
        cairo_stroke(cr);
        return;
    }
    if (auto* spinner = dynamic_cast<const ActivityIndicatorView*>(&view)) {
        if (!spinner->isAnimating() && spinner->hidesWhenStopped()) return;
        animating_ = animating_ || spinner->isAnimating();
        const double radius = std::min(w, h) / 2;
        const int step = spinner->isAnimating() ? static_cast<int>(g_get_monotonic_time() / 83333) % 12 : 0;
        const Color color = spinner->color().value_or(Color::gray());
        cairo_save(cr);
        cairo_translate(cr, w / 2, h / 2);
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
        cairo_set_line_width(cr, std::max(1.5, radius / 5));
        for (int i = 0; i < 12; ++i) {
            const double angle = (i - step) * M_PI / 6;
            const double fade = 0.25 + 0.75 * ((12 - i) % 12) / 11.0;
            cairo_set_source_rgba(cr, color.red, color.green, color.blue, color.alpha * fade);
            cairo_move_to(cr, std::cos(angle) * radius * 0.5, std::sin(angle) * radius * 0.5);
            cairo_line_to(cr, std::cos(angle) * radius * 0.95, std::sin(angle) * radius * 0.95);
            cairo_stroke(cr);
        }
        cairo_restore(cr);
        return;
    }
    if (auto* progress = dynamic_cast<const ProgressView*>(&view)) {
        const double th = std::min(h, 4.0), y = (h - th) / 2;
        roundedRect(cr, 0, y, w, th, th / 2);
        setColor(cr, progress->trackTintColor().value_or(Color::white(0.88)));
        cairo_fill(cr);
        roundedRect(cr, 0, y, w * std::clamp(static_cast<double>(progress->progress()), 0.0, 1.0), th, th / 2);
        setColor(cr, progress->progressTintColor().value_or(view.tintColor()));
        cairo_fill(cr);
        return;
    }
    if (auto* cell = dynamic_cast<const TableViewCell*>(&view)) {
        // A separator under the row and the accessory at its end.
        cairo_rectangle(cr, 16, h - 0.5, std::max(0.0, w - 16), 0.5);
        cairo_set_source_rgba(cr, 0.24, 0.24, 0.26, 0.29);
        cairo_fill(cr);
        const double cx = w - 20, cy = h / 2;
        switch (cell->accessoryType()) {
            case CellAccessoryType::disclosureIndicator:
                cairo_move_to(cr, cx - 3, cy - 6);
                cairo_line_to(cr, cx + 3, cy);
                cairo_line_to(cr, cx - 3, cy + 6);
                cairo_set_source_rgba(cr, 0.24, 0.24, 0.26, 0.45);
                cairo_set_line_width(cr, 2);
                cairo_stroke(cr);
                break;
            case CellAccessoryType::checkmark:
                cairo_move_to(cr, cx - 7, cy);
                cairo_line_to(cr, cx - 2, cy + 5);
                cairo_line_to(cr, cx + 6, cy - 6);
                setColor(cr, view.tintColor());
                cairo_set_line_width(cr, 2);
                cairo_stroke(cr);
                break;
            case CellAccessoryType::detailButton:
            case CellAccessoryType::detailDisclosureButton:
                cairo_arc(cr, cx, cy, 9, 0, 2 * M_PI);
                setColor(cr, view.tintColor());
                cairo_set_line_width(cr, 1.5);
                cairo_stroke(cr);
                drawText(cr, "i", Font::systemFont(13, FontWeight::semibold), view.tintColor(), cx - 9, cy - 9, 18, 18,
                         {TextAlignment::center, LineBreakMode::byClipping, 1});
                break;
            case CellAccessoryType::none:
                break;
        }
    }
}

GdkPixbuf* Painter::pixbufFor(const Image& image) {
    if (auto* rows = image.pixels()) {
        auto [it, added] = pixels_.try_emplace(rows, nullptr);
        if (added) {
            const Size size = image.size();
            const int pw = static_cast<int>(std::lround(size.width * image.scale()));
            const int ph = static_cast<int>(std::lround(size.height * image.scale()));
            if (pw > 0 && ph > 0 && rows->size() >= static_cast<std::size_t>(pw) * ph * 4) {
                GBytes* bytes = g_bytes_new(rows->data(), static_cast<gsize>(pw) * ph * 4);
                it->second = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, pw, ph, pw * 4);
                g_bytes_unref(bytes);
            }
        }
        return it->second;
    }
    if (image.path().empty()) return nullptr;
    auto [it, added] = files_.try_emplace(image.path().string(), nullptr);
    if (added) it->second = gdk_pixbuf_new_from_file(image.path().c_str(), nullptr);
    return it->second;
}

}  // namespace lumen
