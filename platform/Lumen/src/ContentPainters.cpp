/*
 * Draws what is particular to each kind of view with cairo, and mixes into a signature the values
 * that drawing depends on. Each kind has a paint() and a sign() overload; painterOf() bundles the
 * two with a type test, and findContentPainter() returns the first entry of the table that matches
 * a view. Painters get a Canvas with the cairo context, the view's size and the image cache, and
 * draw with the view's top left corner as origin. The cache keeps images from files for its whole
 * life, but images made from pixels only until the next beginFrame().
 */
#include "ContentPainters.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gdk/gdk.h>
#include <glib.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include "Drawing.hpp"
#include "Orbis/UI/ActivityIndicatorView.hpp"
#include "Orbis/UI/Image.hpp"
#include "Orbis/UI/ImageView.hpp"
#include "Orbis/UI/Label.hpp"
#include "Orbis/UI/MapView.hpp"
#include "Orbis/UI/ProgressView.hpp"
#include "Orbis/UI/Switch.hpp"
#include "Orbis/UI/TableViewCell.hpp"
#include "Orbis/UI/TextField.hpp"
#include "Orbis/UI/TextView.hpp"

namespace lumen {

using namespace orbis::ui;

PixbufCache::~PixbufCache() {
    // Releases the images made from pixels; the loop below then does the same for those from
    // files.
    beginFrame();
    for (auto& [_, pixbuf] : files_)
        if (pixbuf) g_object_unref(pixbuf);
}

// These entries are keyed by the address of the pixel storage, which another image may reuse once
// the first is gone. Dropping them between frames keeps a stale picture from being found under a
// reused address.
void PixbufCache::beginFrame() {
    for (auto& [_, pixbuf] : pixels_)
        if (pixbuf) g_object_unref(pixbuf);
    pixels_.clear();
}

// The result belongs to the cache and must not be released by the caller. It is null when the
// image has neither pixels nor a path, or couldn't be turned into a pixbuf.
GdkPixbuf* PixbufCache::pixbufFor(const Image& image) {
    if (auto* rows = image.pixels()) {
        // The entry goes in as null first, so a failure is remembered as well and not tried again
        // while the entry lasts.
        auto [it, added] = pixels_.try_emplace(rows, nullptr);
        if (added) {
            const Size size = image.size();
            // The size is in points and the storage in pixels: 20 points at scale 2 make 40
            // pixels, and a row of 160 bytes.
            const int pw = static_cast<int>(std::lround(size.width * image.scale()));
            const int ph = static_cast<int>(std::lround(size.height * image.scale()));
            // The storage must hold the full picture, as the copy below reads that many bytes. The
            // cast comes first so that the product is computed in std::size_t and not in int.
            if (pw > 0 && ph > 0 && rows->size() >= static_cast<std::size_t>(pw) * ph * 4) {
                // The bytes are copied, and the pixbuf keeps its own reference to the copy, so it
                // doesn't depend on the image staying alive.
                GBytes* bytes = g_bytes_new(rows->data(), static_cast<gsize>(pw) * ph * 4);
                it->second = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, pw, ph, pw * 4);
                g_bytes_unref(bytes);
            }
        }
        return it->second;
    }
    if (image.path().empty()) return nullptr;
    auto [it, added] = files_.try_emplace(image.path().string(), nullptr);
    // Loaded once per path: a file that changes later, or appears after a failed load, isn't read
    // again by this cache.
    if (added) it->second = gdk_pixbuf_new_from_file(image.path().c_str(), nullptr);
    return it->second;
}

// The result depends on the order of the calls as well as on the values, so the same fields have
// to be mixed in the same order each time for two signatures to be comparable.
void mixSignature(std::size_t& seed, std::size_t value) {
    seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

void mixSignature(std::size_t& seed, double value) {
    mixSignature(seed, std::hash<double>{}(value));
}

void mixSignature(std::size_t& seed, const std::optional<Color>& color) {
    // A missing colour still changes the seed. The type is spelled out because a plain 1 would fit
    // the integer and the floating-point overload equally well.
    if (!color) return mixSignature(seed, std::size_t{1});
    mixSignature(seed, color->red), mixSignature(seed, color->green), mixSignature(seed, color->blue),
        mixSignature(seed, color->alpha);
}

namespace {

void paint(Canvas& c, const Label& label) {
    if (label.text())
        drawText(c.cr, *label.text(), label.font(), label.textColor(), 0, 0, c.w, c.h,
                 {label.textAlignment(), label.lineBreakMode(), label.numberOfLines()});
}

// Scales the image by its content mode, centres it and clips it to the view. A 200 x 100 image in
// a 100 x 100 view has the ratios 0.5 and 1: fitting takes 0.5 and leaves 25 free above and below,
// filling takes 1 and cuts 50 off each side.
void paint(Canvas& c, const ImageView& imageView) {
    if (!imageView.image()) return;
    GdkPixbuf* pixbuf = c.pixbufs.pixbufFor(*imageView.image());
    if (!pixbuf) return;
    cairo_t* cr = c.cr;
    const double w = c.w, h = c.h;
    const double iw = gdk_pixbuf_get_width(pixbuf), ih = gdk_pixbuf_get_height(pixbuf);
    double sx = w / iw, sy = h / ih;
    switch (imageView.contentMode()) {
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
            const Size size = imageView.image()->size();
            // The pixbuf is measured in pixels, so a 40 pixel one for a 20 point image is scaled
            // by 0.5.
            sx = size.width > 0 ? size.width / iw : 1;
            sy = size.height > 0 ? size.height / ih : 1;
        }
    }
    // An empty view gives a scale of 0, which cairo can't invert and which would put the context
    // into a lasting error state. Written as a negation so that NaN is caught too.
    if (!(sx > 0 && sy > 0 && std::isfinite(sx) && std::isfinite(sy))) return;
    cairo_save(cr);
    cairo_rectangle(cr, 0, 0, w, h);
    cairo_clip(cr);
    // Moved before scaling, so the offset is in view units; it is negative where the image is
    // larger than the view.
    cairo_translate(cr, (w - iw * sx) / 2, (h - ih * sy) / 2);
    cairo_scale(cr, sx, sy);
    gdk_cairo_set_source_pixbuf(cr, pixbuf, 0, 0);
    cairo_paint(cr);
    cairo_restore(cr);
}

// The inset counts on both sides: a 100 x 50 view leaves 90 x 34 for the text.
void paint(Canvas& c, const TextView& textView) {
    // Wrapped from the top, inside the standard inset.
    drawText(c.cr, textView.text(), textView.font(), textView.textColor().value_or(Color::black()), 5, 8, c.w - 10,
             c.h - 16, {textView.textAlignment(), LineBreakMode::byWordWrapping, 0, true});
}

// The map: a plain panel without tiles (a few streets for orientation), and
// each annotation as a pin with its title, placed within the region (or,
// without a region, within the annotations' own extent).
void paint(Canvas& c, const MapView& map) {
    cairo_t* cr = c.cr;
    const double w = c.w, h = c.h;
    if (w <= 0 || h <= 0) return;
    cairo_save(cr);
    cairo_rectangle(cr, 0, 0, w, h);
    cairo_clip(cr);
    setColor(cr, Color::rgb(0.93, 0.92, 0.89));
    cairo_paint(cr);
    setColor(cr, Color::white());
    cairo_set_line_width(cr, 6);
    // Two slightly tilted lines each way, placed by fractions of the size: the first runs from 30%
    // of the height at the left to 38% at the right.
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
        // The bounds start inside out, so the first annotation replaces all four.
        double south = 90, north = -90, west = 180, east = -180;
        for (const auto& a : annotations) {
            const auto c = a->coordinate();
            south = std::min(south, c.latitude), north = std::max(north, c.latitude);
            west = std::min(west, c.longitude), east = std::max(east, c.longitude);
        }
        region.center = {(south + north) / 2, (west + east) / 2};
        // The factor leaves a margin: pins at latitudes 50 and 51 get a span of 1.4 and stand
        // about 14% of the height in from the edges. The minimum of 0.002 keeps the span above
        // zero for a single pin, which the divisions below need.
        region.span = {std::max(north - south, 0.002) * 1.4, std::max(east - west, 0.002) * 1.4};
    }
    const Font font = Font::systemFont(12, FontWeight::medium);
    std::vector<Rect> titles;  // drawn so far: a title that would overlap one is left out
    for (const auto& a : annotations) {
        const auto c = a->coordinate();
        if (!(region.span.latitudeDelta > 0 && region.span.longitudeDelta > 0)) break;
        // The region's centre falls on the middle of the view and half its span on the edge.
        // Latitude is subtracted because it grows northwards while y grows downwards.
        const double x = w / 2 + (c.longitude - region.center.longitude) / region.span.longitudeDelta * w;
        const double y = h / 2 - (c.latitude - region.center.latitude) / region.span.latitudeDelta * h;
        // A pin reaches 25 above its coordinate, so one just below the view can still show its
        // head; hence the wider margin at the bottom.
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
            // Starts beside the pin's head and is at most 160 wide, or whatever ends 2 before the
            // view's right edge. A pin close to that edge gets a width of 0 rather than a negative
            // one.
            const Rect box{x + 10, y - 26, std::max(0.0, std::min(160.0, w - x - 12)), 16};
            // The measured width is compared rather than the whole box, so a short title doesn't
            // keep its neighbours from being drawn.
            const double textWidth = std::min(box.width(), measureText(*title, font, std::nullopt, 1).width);
            const Rect used{box.minX(), box.minY(), textWidth, box.height()};
            bool overlaps = false;
            // Titles that merely touch don't count as overlapping. Earlier annotations win, and
            // one that loses its title still has its pin.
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

void paint(Canvas& c, const TextField& field) {
    cairo_t* cr = c.cr;
    const double w = c.w, h = c.h;
    if (field.borderStyle() == TextField::BorderStyle::roundedRect ||
        field.borderStyle() == TextField::BorderStyle::bezel) {
        // Half a unit in from the edge, a line of width 1 covers whole units instead of straddling
        // two.
        roundedRect(cr, 0.5, 0.5, w - 1, h - 1, 5);
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_fill_preserve(cr);
        cairo_set_source_rgba(cr, 0, 0, 0, 0.2);
        cairo_set_line_width(cr, 1);
        cairo_stroke(cr);
    } else if (field.borderStyle() == TextField::BorderStyle::line) {
        cairo_rectangle(cr, 0.5, 0.5, w - 1, h - 1);
        cairo_set_source_rgb(cr, 0, 0, 0);
        cairo_set_line_width(cr, 1);
        cairo_stroke(cr);
    }
    // With neither text nor composed text, whatever textContent() gives is drawn in grey instead
    // of the field's own colour.
    const bool empty = field.text().empty() && field.markedText().empty();
    const Color color = empty ? Color::white(0.55) : field.textColor();
    // Text being composed follows the text; the start is cut rather than the end.
    std::optional<std::string> text = field.textContent();
    // With no text yet, textContent() is dropped here, so the composed text is not appended to the
    // grey one.
    if (!field.markedText().empty()) text = (field.text().empty() ? "" : *text) + field.markedText();
    if (text)
        drawText(cr, *text, field.font(), color, 8, 0, w - 16, h,
                 {TextAlignment::left,
                  field.markedText().empty() ? LineBreakMode::byTruncatingTail : LineBreakMode::byTruncatingHead, 1});
}

void paint(Canvas& c, const Switch& control) {
    cairo_t* cr = c.cr;
    // Drawn at most 51 x 31, from the left edge and centred vertically, however large the view is.
    const double th = std::min(c.h, 31.0), tw = std::min(c.w, 51.0);
    const double y = (c.h - th) / 2;
    roundedRect(cr, 0, y, tw, th, th / 2);
    if (control.isOn())
        setColor(cr, control.onTintColor().value_or(Color::systemGreen()));
    else
        cairo_set_source_rgb(cr, 0.9, 0.9, 0.92);
    cairo_fill(cr);
    const double knob = th - 4;
    // The knob keeps 2 clear of the track on each side. At full size it is 27 across and starts at
    // 2 when off and at 22 when on.
    const double kx = control.isOn() ? tw - 2 - knob : 2;
    cairo_arc(cr, kx + knob / 2, y + 2 + knob / 2, knob / 2, 0, 2 * M_PI);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_fill_preserve(cr);
    cairo_set_source_rgba(cr, 0, 0, 0, 0.12);
    cairo_set_line_width(cr, 0.5);
    cairo_stroke(cr);
}

void paint(Canvas& c, const ActivityIndicatorView& spinner) {
    if (!spinner.isAnimating() && spinner.hidesWhenStopped()) return;
    // Set but never cleared here, so an animating spinner painted earlier still counts. The
    // signature doesn't change from step to step, so this flag is what tells that the picture
    // moves with time.
    c.animating = c.animating || spinner.isAnimating();
    cairo_t* cr = c.cr;
    const double radius = std::min(c.w, c.h) / 2;
    // The clock counts microseconds, so a step lasts a twelfth of a second and a turn one second.
    // Taking the step from the clock keeps the speed independent of how often frames are drawn.
    const int step = spinner.isAnimating() ? static_cast<int>(g_get_monotonic_time() / 83333) % 12 : 0;
    const Color color = spinner.color().value_or(Color::gray());
    cairo_save(cr);
    cairo_translate(cr, c.w / 2, c.h / 2);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_width(cr, std::max(1.5, radius / 5));
    for (int i = 0; i < 12; ++i) {
        const double angle = (i - step) * M_PI / 6;
        // Spoke 1 is fully opaque and each following one fainter, down to about 0.32 at spoke 11
        // and 0.25 at spoke 0; subtracting the step from the angle turns the whole pattern.
        const double fade = 0.25 + 0.75 * ((12 - i) % 12) / 11.0;
        cairo_set_source_rgba(cr, color.red, color.green, color.blue, color.alpha * fade);
        cairo_move_to(cr, std::cos(angle) * radius * 0.5, std::sin(angle) * radius * 0.5);
        cairo_line_to(cr, std::cos(angle) * radius * 0.95, std::sin(angle) * radius * 0.95);
        cairo_stroke(cr);
    }
    cairo_restore(cr);
}

void paint(Canvas& c, const ProgressView& progress) {
    cairo_t* cr = c.cr;
    // The bar is at most 4 thick and centred in the view.
    const double th = std::min(c.h, 4.0), y = (c.h - th) / 2;
    roundedRect(cr, 0, y, c.w, th, th / 2);
    setColor(cr, progress.trackTintColor().value_or(Color::white(0.88)));
    cairo_fill(cr);
    // Progress outside 0 to 1 is clamped, so the bar never runs past its track; 0.25 of a 200 wide
    // view fills 50.
    roundedRect(cr, 0, y, c.w * std::clamp(static_cast<double>(progress.progress()), 0.0, 1.0), th, th / 2);
    setColor(cr, progress.progressTintColor().value_or(progress.tintColor()));
    cairo_fill(cr);
}

// A separator under the row and the accessory at its end.
void paint(Canvas& c, const TableViewCell& cell) {
    cairo_t* cr = c.cr;
    const double w = c.w, h = c.h;
    // Starts 16 in from the left and lies along the bottom edge; a row narrower than that gets a
    // width of 0.
    cairo_rectangle(cr, 16, h - 0.5, std::max(0.0, w - 16), 0.5);
    cairo_set_source_rgba(cr, 0.24, 0.24, 0.26, 0.29);
    cairo_fill(cr);
    // Centre of the accessory, 20 in from the right end. The shapes below are placed around it.
    const double cx = w - 20, cy = h / 2;
    switch (cell.accessoryType()) {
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
            setColor(cr, cell.tintColor());
            cairo_set_line_width(cr, 2);
            cairo_stroke(cr);
            break;
        case CellAccessoryType::detailButton:
        case CellAccessoryType::detailDisclosureButton:
            cairo_arc(cr, cx, cy, 9, 0, 2 * M_PI);
            setColor(cr, cell.tintColor());
            cairo_set_line_width(cr, 1.5);
            cairo_stroke(cr);
            // The box has the circle's 18 x 18 bounds, so the centred letter sits in its middle.
            drawText(cr, "i", Font::systemFont(13, FontWeight::semibold), cell.tintColor(), cx - 9, cy - 9, 18, 18,
                     {TextAlignment::center, LineBreakMode::byClipping, 1});
            break;
        case CellAccessoryType::none:
            break;
    }
}

// What each kind's content depends on besides what every view has (its text
// content among that).

void sign(std::size_t& seed, const Label& label) {
    mixSignature(seed, std::optional<Color>(label.textColor()));
}

void sign(std::size_t& seed, const ImageView& imageView) {
    if (!imageView.image()) return;
    mixSignature(seed, std::hash<std::string>{}(imageView.image()->path().string()));
    // The address stands for the pixels, so signing costs the same however large the image is.
    mixSignature(seed, reinterpret_cast<std::size_t>(imageView.image()->pixels()));
}

void sign(std::size_t&, const TextView&) {}  // its text and colours only

void sign(std::size_t& seed, const MapView& map) {
    mixSignature(seed, map.annotations().size());
    mixSignature(seed, map.region().center.latitude), mixSignature(seed, map.region().center.longitude);
}

// paint() draws composed text after the field's own, so a change in it alone has to change the
// signature.
void sign(std::size_t& seed, const TextField& field) {
    mixSignature(seed, std::hash<std::string>{}(field.markedText()));
}

void sign(std::size_t& seed, const Switch& control) {
    mixSignature(seed, static_cast<std::size_t>(control.isOn()));
}

// The current step is left out on purpose of the signature: it changes with the clock and not with
// the view.
void sign(std::size_t& seed, const ActivityIndicatorView& spinner) {
    mixSignature(seed, static_cast<std::size_t>(spinner.isAnimating()));
}

void sign(std::size_t& seed, const ProgressView& progress) {
    mixSignature(seed, static_cast<double>(progress.progress()));
}

void sign(std::size_t&, const TableViewCell&) {}  // a separator and an accessory

// Overload resolution on Kind picks the paint() and sign() to call, so a new kind needs both,
// declared above, and an entry in the table. Those two cast by reference, which throws for a view
// of another kind, so they may only be called once matches has said yes.
template <class Kind>
constexpr ContentPainter painterOf() {
    return {[](const View& view) { return dynamic_cast<const Kind*>(&view) != nullptr; },
            [](Canvas& canvas, const View& view) { paint(canvas, dynamic_cast<const Kind&>(view)); },
            [](std::size_t& seed, const View& view) { sign(seed, dynamic_cast<const Kind&>(view)); }};
}

// The first kind a view is of draws it.
constexpr ContentPainter painters[] = {
    painterOf<Label>(),
    painterOf<ImageView>(),
    painterOf<TextView>(),
    painterOf<MapView>(),
    painterOf<TextField>(),
    painterOf<Switch>(),
    painterOf<ActivityIndicatorView>(),
    painterOf<ProgressView>(),
    painterOf<TableViewCell>(),
};

}  // namespace

// The result points into a constant table and stays valid for the whole run. Subclasses match as
// well, since the test is a dynamic_cast. Null means that no kind in the table fits and there is
// no content to draw here.
const ContentPainter* findContentPainter(const View& view) {
    for (const ContentPainter& painter : painters) {
        if (painter.matches(view)) return &painter;
    }
    return nullptr;
}

}  // namespace lumen
