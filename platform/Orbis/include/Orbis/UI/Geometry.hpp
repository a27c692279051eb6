/*
 * Plain value types for layout arithmetic, with no shared state. Rect combines a Point origin with
 * a Size and derives its edges and centre on each call, so nothing needs refreshing after a field
 * changes. Rect methods return new rectangles and never clamp or normalise sizes. AffineTransform
 * holds six coefficients that apply() uses on a point and concatenating() combines.
 */
#pragma once
// Points, sizes, rectangles, edge insets and affine transforms in points
// (double precision). Rectangles follow the platform's rules: contains() is
// half-open (a point on the maximum edges is outside).

#include <cmath>

namespace orbis::ui {

struct Point {
    double x = 0;
    double y = 0;
    friend bool operator==(const Point&, const Point&) = default;
};

struct Size {
    double width = 0;
    double height = 0;
    friend bool operator==(const Size&, const Size&) = default;
};

struct EdgeInsets {
    double top = 0;
    double left = 0;
    double bottom = 0;
    double right = 0;
    static constexpr EdgeInsets all(double inset) { return {inset, inset, inset, inset}; }
    friend bool operator==(const EdgeInsets&, const EdgeInsets&) = default;
};

struct Rect {
    Point origin;
    Size size;

    constexpr Rect() = default;
    constexpr Rect(Point o, Size s) : origin(o), size(s) {}
    constexpr Rect(double x, double y, double width, double height) : origin{x, y}, size{width, height} {}

    double minX() const { return origin.x; }
    double minY() const { return origin.y; }
    double maxX() const { return origin.x + size.width; }
    double maxY() const { return origin.y + size.height; }
    double midX() const { return origin.x + size.width / 2; }
    double midY() const { return origin.y + size.height / 2; }
    double width() const { return size.width; }
    double height() const { return size.height; }
    Point center() const { return {midX(), midY()}; }
    // A negative size counts as empty too, which makes contains() and intersects() false for it.
    bool isEmpty() const { return size.width <= 0 || size.height <= 0; }

    // Half-open: minX <= x < maxX and minY <= y < maxY.
    bool contains(Point p) const {
        return !isEmpty() && p.x >= minX() && p.x < maxX() && p.y >= minY() && p.y < maxY();
    }
    // Strict comparisons mean that rectangles sharing only an edge do not intersect: x spans 0 to
    // 10 and 10 to 20 give false.
    bool intersects(const Rect& r) const {
        return !isEmpty() && !r.isEmpty() && r.minX() < maxX() && minX() < r.maxX() && r.minY() < maxY() &&
               minY() < r.maxY();
    }
    // Sizes may go negative: a width of 10 with left and right insets of 6 becomes -2, which
    // isEmpty() reports. Negative insets enlarge the rectangle.
    Rect inset(const EdgeInsets& e) const {
        return {origin.x + e.left, origin.y + e.top, size.width - e.left - e.right, size.height - e.top - e.bottom};
    }
    Rect offsetBy(double dx, double dy) const { return {origin.x + dx, origin.y + dy, size.width, size.height}; }

    friend bool operator==(const Rect&, const Rect&) = default;
};

// The transform of a view about its centre: [a b; c d] and a translation.
struct AffineTransform {
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;

    static constexpr AffineTransform identity() { return {}; }
    static AffineTransform rotation(double radians) {
        double cs = std::cos(radians), sn = std::sin(radians);
        return {cs, sn, -sn, cs, 0, 0};
    }
    static constexpr AffineTransform scale(double sx, double sy) { return {sx, 0, 0, sy, 0, 0}; }
    static constexpr AffineTransform translation(double x, double y) { return {1, 0, 0, 1, x, y}; }

    // Exact comparison: rotation() by a full turn is not identity, because the computed sine is
    // not exactly zero.
    bool isIdentity() const { return *this == identity(); }
    // The rotation angle this transform applies, in radians.
    double angle() const { return std::atan2(b, a); }
    Point apply(Point p) const { return {a * p.x + c * p.y + tx, b * p.x + d * p.y + ty}; }
    // Applies this transform first, then `t`, so order matters. translation(10, 0) followed by
    // scale(2, 2) takes x = 1 to 22; the reverse order takes it to 12.
    AffineTransform concatenating(const AffineTransform& t) const {
        return {a * t.a + b * t.c, a * t.b + b * t.d,          c * t.a + d * t.c,
                c * t.b + d * t.d, tx * t.a + ty * t.c + t.tx, tx * t.b + ty * t.d + t.ty};
    }

    friend bool operator==(const AffineTransform&, const AffineTransform&) = default;
};

}  // namespace orbis::ui
