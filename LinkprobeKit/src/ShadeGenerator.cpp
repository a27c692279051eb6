/*
 * Draws gradients into RGBA pixels on the CPU. Each pixel's position is reduced to a number t
 * along an axis, and t is looked up between the colour stops of a ramp. A bilinear gradient looks
 * up two ramps at the same t and blends the two colours along a second axis. Axis points are
 * fractions of the image size, so one axis fits all sizes. Size and ramps are checked before any
 * pixel memory is reserved.
 */
#include "LinkprobeKit/ShadeGenerator.hpp"

#include <cmath>
#include <cstdint>

#include "Orbis/UI/Screen.hpp"

namespace linkprobekit {

namespace {

using orbis::ui::Color;
using orbis::ui::Point;

constexpr double twoPi = 6.283185307179586;

struct RGBA {
    std::uint8_t r = 0, g = 0, b = 0, a = 0;
    friend bool operator==(const RGBA&, const RGBA&) = default;
};

// A component in [0, 1] (NaN as 0) to 0...255, truncated.
std::uint8_t byteFromComponent(double component) {
    // Negated so that NaN, which fails every comparison, ends here and does not reach the cast,
    // where it would be undefined.
    if (!(component > 0)) return 0;
    if (component > 1) component = 1;
    // 0.5 gives 127.5 and thus 127; only 1 reaches 255.
    return static_cast<std::uint8_t>(component * 255);
}

RGBA rgbaFromColor(const Color& color) {
    return {byteFromComponent(color.red), byteFromComponent(color.green), byteFromComponent(color.blue),
            byteFromComponent(color.alpha)};
}

// Works in float because `high` may be below `low`: f = 0.25 from 200 to 100 gives -25 + 200 =
// 175. The limits keep the cast within a byte.
std::uint8_t blend(float f, std::uint8_t low, std::uint8_t high) {
    float product = f * (static_cast<float>(high) - static_cast<float>(low));
    float value = product + static_cast<float>(low);
    if (!(value > 0)) return 0;
    if (value >= 255) return 255;
    return static_cast<std::uint8_t>(value);
}

// The colour at t between the stops around it. Assumes locations.size() <= colors.size()
// and a non-empty colour list (checked by the caller).
RGBA interpolatedColor(float t, const std::vector<RGBA>& colors, const std::vector<float>& locations) {
    // Starts with the first colour at 0 and the last at 1, then moves each side to the nearest
    // stop around t. With stops 0, 0.5, 1 and t = 0.75, low becomes the stop at 0.5, high stays at
    // 1 and f is 0.5. All stops are scanned, so order does not matter for finding the nearest; of
    // equal locations the first one listed wins.
    RGBA lowColor = colors.front();
    float lowLocation = 0.0f;
    RGBA highColor = colors.back();
    float highLocation = 1.0f;
    for (std::size_t i = 0; i < locations.size(); ++i) {
        const float l = locations[i];
        if (lowLocation < l && l <= t) {
            lowColor = colors[i];
            lowLocation = l;
        }
        if (l < highLocation && l >= t) {
            highColor = colors[i];
            highLocation = l;
        }
    }
    // Both sides meet when t falls exactly on a stop, and the division would be 0 / 0.
    float f = lowLocation == highLocation ? 0.0f : (t - lowLocation) / (highLocation - lowLocation);
    if (!(f > 0)) f = 0;  // also a position that is not a number
    // Together with the lower limit this gives positions outside the stops the nearest end colour.
    if (f > 1) f = 1;
    return {blend(f, lowColor.r, highColor.r), blend(f, lowColor.g, highColor.g), blend(f, lowColor.b, highColor.b),
            blend(f, lowColor.a, highColor.a)};
}

struct Axis {
    Point start;
    Point end;
};

// Projects the pixel onto the axis: 0 at the start, 1 at the end, beyond that outside [0, 1]. On a
// 100 by 100 image with the axis from (0.5, 0) to (0.5, 1), row 25 gives 25 * 100 / 10000 = 0.25.
// If start and end coincide the result is 0 / 0, which interpolatedColor turns into the first
// colour.
double linearGradientStop(const Axis& axis, double px, double py, double w, double h) {
    const double dx = (axis.end.x - axis.start.x) * w;
    const double dy = (axis.end.y - axis.start.y) * h;
    return ((px - axis.start.x * w) * dx + (py - axis.start.y * h) * dy) / (dx * dx + dy * dy);
}

// Distance from the start in units of the axis length. With the default axis on 100 by 100 pixels
// the radius is 50, so pixel (75, 50) gives 0.5.
double radialGradientStop(const Axis& axis, double px, double py, double w, double h) {
    const double r = std::hypot((axis.end.x - axis.start.x) * w, (axis.end.y - axis.start.y) * h);
    return std::hypot(px - axis.start.x * w, py - axis.start.y * h) / r;
}

double conicalGradientStop(const Axis& axis, double px, double py, double w, double h) {
    const double a0 = std::atan2((axis.end.y - axis.start.y) * h, (axis.end.x - axis.start.x) * w);
    double a = std::atan2(py - axis.start.y * h, px - axis.start.x * w) - a0;
    // The difference of two atan2 results can be negative; a full turn brings it back into range.
    // Straight above the centre, with the axis pointing right, -pi/2 becomes 3pi/2 and t is 0.75,
    // as y grows downwards.
    if (a < 0) a += twoPi;
    return a / twoPi;
}

std::vector<float> uniformLocationsWithCount(std::size_t n) {
    std::vector<float> locations(n);
    for (std::size_t i = 0; i < n; ++i) {
        // Three colours give 0, 0.5 and 1. The NaN of a single colour fails every comparison in
        // interpolatedColor, which then uses that colour on both sides.
        locations[i] = static_cast<float>(i) / static_cast<float>(n - 1);  // 0 / 0 for one colour
    }
    return locations;
}

// Once makeRamp has returned it, a ramp has at least one colour and no more locations than
// colours. interpolatedColor indexes the colours by location without checking.
struct Ramp {
    std::vector<RGBA> colors;
    std::vector<float> locations;
};

// Absent colours: one clear colour; absent locations: evenly spaced. None
// when the ramp has no colours or more locations than colours.
std::optional<Ramp> makeRamp(const std::optional<std::vector<Color>>& colors,
                             const std::optional<std::vector<float>>& locations) {
    Ramp ramp;
    if (colors) {
        for (const auto& c : *colors) ramp.colors.push_back(rgbaFromColor(c));
    } else {
        ramp.colors.push_back(rgbaFromColor(Color::clear()));
    }
    if (ramp.colors.empty()) return std::nullopt;
    ramp.locations = locations ? *locations : uniformLocationsWithCount(ramp.colors.size());
    if (ramp.locations.size() > ramp.colors.size()) return std::nullopt;
    return ramp;
}

}  // namespace

std::optional<GradientType> gradientTypeFromRawValue(int rawValue) {
    // Checked before the cast, so that the switches in gradientImage meet known types only.
    if (rawValue < 0 || rawValue > 3) return std::nullopt;
    return static_cast<GradientType>(rawValue);
}

std::optional<orbis::ui::Image> ShadeGenerator::gradientImage(GradientType type, orbis::ui::Size size,
                                                              const std::vector<Color>& colors,
                                                              const Options& options) {
    const double scale = options.scale ? *options.scale : orbis::ui::Screen::main().scale();
    // Fractions of a pixel are dropped: 33 points at scale 1.5 are 49.5 and become 49 pixels.
    const double scaledWidth = std::trunc(scale * size.width);
    const double scaledHeight = std::trunc(scale * size.height);
    if (!std::isfinite(scaledWidth) || !std::isfinite(scaledHeight)) return std::nullopt;
    if (scaledWidth < 1 || scaledHeight < 1) return std::nullopt;
    // Multiplied as doubles, so a huge size is refused here before it could overflow the integer
    // arithmetic below.
    if (scaledWidth * scaledHeight > maximumPixelCount) return std::nullopt;

    auto first = makeRamp(colors, options.locations);
    if (!first) return std::nullopt;
    std::optional<Ramp> second;
    if (type == GradientType::bilinear) {
        second = makeRamp(options.colors2, options.locations2);
        if (!second) return std::nullopt;
    }

    Axis axis;
    // The second axis matters for bilinear only, where it runs top to bottom across the first one.
    Axis axis2{{0.5, 0.0}, {0.5, 1.0}};
    switch (type) {
        case GradientType::linear:
            axis = {{0.5, 0.0}, {0.5, 1.0}};
            break;
        case GradientType::radial:
        case GradientType::conical:
            axis = {{0.5, 0.5}, {1.0, 0.5}};
            break;
        case GradientType::bilinear:
            axis = {{0.0, 0.5}, {1.0, 0.5}};
            break;
    }
    // Each end can be replaced on its own; the other keeps its default.
    if (options.startPoint) axis.start = *options.startPoint;
    if (options.endPoint) axis.end = *options.endPoint;
    if (options.startPoint2) axis2.start = *options.startPoint2;
    if (options.endPoint2) axis2.end = *options.endPoint2;

    const auto width = static_cast<std::size_t>(scaledWidth);
    const auto height = static_cast<std::size_t>(scaledHeight);
    std::vector<std::uint8_t> bytes;
    // Four bytes per pixel, row by row from y = 0, so the buffer does not grow inside the loop.
    bytes.reserve(width * height * 4);
    for (std::size_t y = 0; y < height; ++y) {
        for (std::size_t x = 0; x < width; ++x) {
            // Positions are whole pixel coordinates, not pixel centres. With the default linear
            // axis the first row has t = 0 and the last of 100 rows 0.99.
            const double px = static_cast<double>(x), py = static_cast<double>(y);
            RGBA pixel;
            switch (type) {
                case GradientType::linear:
                    pixel = interpolatedColor(
                        static_cast<float>(linearGradientStop(axis, px, py, scaledWidth, scaledHeight)), first->colors,
                        first->locations);
                    break;
                case GradientType::radial:
                    pixel = interpolatedColor(
                        static_cast<float>(radialGradientStop(axis, px, py, scaledWidth, scaledHeight)), first->colors,
                        first->locations);
                    break;
                case GradientType::conical:
                    pixel = interpolatedColor(
                        static_cast<float>(conicalGradientStop(axis, px, py, scaledWidth, scaledHeight)), first->colors,
                        first->locations);
                    break;
                case GradientType::bilinear: {
                    const auto t1 = static_cast<float>(linearGradientStop(axis, px, py, scaledWidth, scaledHeight));
                    const RGBA c1 = interpolatedColor(t1, first->colors, first->locations);
                    const RGBA c2 = interpolatedColor(t1, second->colors, second->locations);
                    const auto t2 = static_cast<float>(linearGradientStop(axis2, px, py, scaledWidth, scaledHeight));
                    // The first ramp's colour stands at the start of the second axis, the second
                    // ramp's at its end.
                    pixel = interpolatedColor(t2, {c1, c2}, {0.0f, 1.0f});
                    break;
                }
            }
            bytes.insert(bytes.end(), {pixel.r, pixel.g, pixel.b, pixel.a});
        }
    }
    return orbis::ui::Image::fromPixels(width, height, std::move(bytes), 1);
}

}  // namespace linkprobekit
