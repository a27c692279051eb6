#pragma once
// Draws a gradient into an RGBA bitmap in memory, one pixel at a time:
// linear, radial, conical (angular) or bilinear (two colour ramps blended
// along a second axis). Points are unit coordinates (0,0 top left, 1,1
// bottom right); pixels are 8-bit R, G, B, A, colours not multiplied by
// alpha, the top row first.

#include <optional>
#include <vector>

#include "Orbis/UI/Color.hpp"
#include "Orbis/UI/Geometry.hpp"
#include "Orbis/UI/Image.hpp"

namespace linkprobekit {

enum class GradientType : int { linear = 0, radial = 1, conical = 2, bilinear = 3 };

// None outside 0...3.
std::optional<GradientType> gradientTypeFromRawValue(int rawValue);

class ShadeGenerator {
public:
    struct Options {
        std::optional<std::vector<orbis::ui::Color>> colors2;
        std::optional<std::vector<float>> locations;
        std::optional<std::vector<float>> locations2;
        std::optional<orbis::ui::Point> startPoint;
        std::optional<orbis::ui::Point> endPoint;
        std::optional<orbis::ui::Point> startPoint2;
        std::optional<orbis::ui::Point> endPoint2;
        // Pixels per point; the main screen's scale when absent.
        std::optional<double> scale;
    };

    // Pixels: truncated scale x size. None when no image can be made: a size
    // or scale that is not finite, less than one pixel either way, more
    // pixels than the limit, or no colours.
    static std::optional<orbis::ui::Image> gradientImage(GradientType type, orbis::ui::Size size,
                                                         const std::vector<orbis::ui::Color>& colors,
                                                         const Options& options = {});

    // The largest image made, in pixels (64 Mi pixels, 256 MiB).
    static constexpr double maximumPixelCount = 64.0 * 1024 * 1024;
};

}  // namespace linkprobekit
