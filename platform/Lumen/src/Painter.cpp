/*
 * Walks a view tree for three purposes: painting it, finding where videos show, and hashing its
 * state to notice changes. Painting and the search for videos share the same visibility test and
 * the same coordinate steps, using the values an animation shows now, so a video's rectangle stays
 * in line with the hole painted for it. The hash reads the model's values instead. In both of
 * those walks the root is entered at its bounds origin, without its own centre, transform or
 * alpha.
 */
#include "Painter.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <typeinfo>

#include "Drawing.hpp"
#include "Orbis/Media/PlayerLayer.hpp"
#include "Orbis/UI/Animator.hpp"
#include "Orbis/UI/NavigationController.hpp"
#include "Orbis/UI/View.hpp"

namespace lumen {

using namespace orbis::ui;

namespace {

// Moves the origin to the view's bounds rectangle (its own coordinates before
// the bounds origin).
// Drawn where an animation has it now.
// A transform that flattens the view (a scale of zero) has nothing to draw
// and would put Cairo into its error state for the rest of the frame:
// such a view is skipped, and so is one with a size that is not a number.
bool drawable(const orbis::ui::PresentedValues& shown) {
    const AffineTransform& t = shown.transform;
    // The determinant is the factor by which areas grow: half size both ways gives 0.25, a quarter
    // turn 1, a scale of zero 0. The absolute value lets mirrored views, whose determinant is
    // negative, through.
    const double det = t.a * t.d - t.b * t.c;
    return std::isfinite(det) && std::abs(det) > 1e-9 && std::isfinite(shown.center.x) &&
           std::isfinite(shown.center.y) && std::isfinite(shown.size.width) && std::isfinite(shown.size.height) &&
           std::isfinite(t.tx) && std::isfinite(t.ty);
}

// The steps apply from the last to the first: half the size is taken off, the transform acts
// around the centre, then the centre is placed in the superview. A 200 by 20 view centred at (400,
// 410) without a transform starts at (300, 400). Callers save the context and check drawable
// first; the bounds origin is left to them.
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
    // Has to match the test in paintView, or a video would be placed where no hole is painted.
    // Leaving here skips the whole subtree.
    if (view.isHidden() || shown.alpha <= 0.01 || !drawable(shown)) return;
    cairo_save(cr);
    enterView(cr, shown);
    if (auto* layer = dynamic_cast<const orbis::media::PlayerLayer*>(&view); layer && layer->player()) {
        double x0 = 0, y0 = 0, x1 = shown.size.width, y1 = shown.size.height;
        // A turned rectangle is no longer upright, so all four corners are mapped and their
        // bounding box is taken: 200 by 20 turned a quarter around (400, 410) gives (390, 310)
        // sized 20 by 200.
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
    // Only subviews move with the bounds origin: with an origin of y = 300, a subview at 350 shows
    // at 50.
    cairo_translate(cr, -b.origin.x, -b.origin.y);
    for (const auto& sub : view.subviews()) collect(cr, *sub, out);
    cairo_restore(cr);
}

void sign(const View& view, std::size_t& seed) {
    mixSignature(seed, reinterpret_cast<std::size_t>(&view));
    mixSignature(seed, static_cast<std::size_t>(view.isHidden()));
    // Nothing under a hidden view is drawn, so changes in there leave the digest as it is.
    if (view.isHidden()) return;
    const Rect b = view.bounds();
    const Point c = view.center();
    const AffineTransform& t = view.transform();
    // A new property that painting reads should be mixed in as well, or changing it silently would
    // not be noticed.
    for (double v : {b.origin.x, b.origin.y, b.size.width, b.size.height, c.x, c.y, t.a, t.b, t.c, t.d, t.tx, t.ty,
                     view.alpha(), view.layer().cornerRadius, view.layer().borderWidth})
        mixSignature(seed, v);
    mixSignature(seed, view.backgroundColor());
    mixSignature(seed, view.layer().borderColor);
    if (auto text = view.textContent()) mixSignature(seed, std::hash<std::string>{}(*text));
    if (const ContentPainter* painter = findContentPainter(view)) painter->sign(seed, view);
    mixSignature(seed, view.subviews().size());
    for (const auto& sub : view.subviews()) sign(*sub, seed);
}

}  // namespace

std::size_t drawingSignature(const View& root) {
    std::size_t seed = 0;
    sign(root, seed);
    return seed;
}

void collectPlayers(const View& root, std::vector<PlayerPlacement>& out) {
    // Serves only for its transformation matrix; nothing is drawn on it. Results are appended to
    // `out`, which is not cleared.
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1);
    cairo_t* cr = cairo_create(surface);
    // The root's own frame is where the window is: start inside it.
    const Rect b = root.bounds();
    cairo_translate(cr, -b.origin.x, -b.origin.y);
    for (const auto& sub : root.subviews()) collect(cr, *sub, out);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
}

void Painter::paint(cairo_t* cr, const View& root, int width, int height) {
    // Reset before the walk, so that isAnimating answers for this frame alone.
    animating_ = false;
    pixbufs_.beginFrame();
    cairo_save(cr);
    cairo_rectangle(cr, 0, 0, width, height);
    cairo_clip(cr);
    const Rect b = root.bounds();
    if (root.backgroundColor()) {
        setColor(cr, *root.backgroundColor());
        cairo_paint(cr);
    }
    // Comes after the background, which fills the window whatever the bounds origin is.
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
    // The view and its subviews are drawn into a group and blended once at the end. Fading each
    // separately would let a view's background show through its own subviews.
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
        // Erases what is already there, including the backgrounds of views further back; whatever
        // is painted later still covers the video. The save and restore keep the operator from
        // reaching later drawing.
        cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
        roundedRect(cr, 0, 0, w, h, layer.cornerRadius);
        cairo_fill(cr);
        cairo_restore(cr);
    }
    paintContent(cr, view, w, h);
    if (layer.borderWidth > 0 && layer.borderColor) {
        // A stroke is centred on its path, so moving in by half its width keeps it within the
        // view: a border of 4 on 200 by 100 with radius 20 follows a 196 by 96 path with radius
        // 18.
        const double inset = layer.borderWidth / 2;
        roundedRect(cr, inset, inset, w - layer.borderWidth, h - layer.borderWidth,
                    std::max(0.0, layer.cornerRadius - inset));
        setColor(cr, *layer.borderColor);
        cairo_set_line_width(cr, layer.borderWidth);
        cairo_stroke(cr);
    }
    // Set only after the view's own content and border, so it limits the subviews alone.
    if (view.clipsToBounds()) {
        roundedRect(cr, 0, 0, w, h, layer.cornerRadius);
        cairo_clip(cr);
    }
    cairo_translate(cr, -b.origin.x, -b.origin.y);
    for (const auto& sub : view.subviews()) paintView(cr, *sub);

    if (translucent) {
        // Popping the group also restores the state saved when it was pushed, so the clip and the
        // shift for the subviews no longer apply when the result is painted.
        cairo_pop_group_to_source(cr);
        cairo_paint_with_alpha(cr, shown.alpha);
    }
    cairo_restore(cr);
}

void Painter::paintContent(cairo_t* cr, const View& view, double w, double h) {
    // Keyed by the view's dynamic class, so the search runs once per class and a null result is
    // remembered too. What findContentPainter returns must therefore depend on the class and not
    // on the single view.
    auto [known, added] = contentPainters_.try_emplace(typeid(view), nullptr);
    if (added) known->second = findContentPainter(view);
    if (!known->second) return;
    Canvas canvas{cr, w, h, pixbufs_, animating_};
    known->second->paint(canvas, view);
}

}  // namespace lumen
