/*
 * Checks gradient images pixel by pixel, along with the inputs for which no image is made. One
 * table draws each gradient at a scale of 1 and compares a single pixel with a value worked out by
 * hand; a second test covers rounding of sizes, scaling and refused input. The expected values pin
 * down exact arithmetic: positions are taken from a pixel's index rather than its middle, and
 * colour bytes are truncated, not rounded. A change to either rule breaks many rows at once.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>

#include "LinkprobeKit/ShadeGenerator.hpp"

namespace {

using linkprobekit::GradientType;
using linkprobekit::ShadeGenerator;
using orbis::ui::Color;
using Pixel = std::array<int, 4>;

constexpr Color red = Color::rgb(1, 0, 0);
constexpr Color blue = Color::rgb(0, 0, 1);
constexpr Color black = Color::rgb(0, 0, 0);
constexpr Color white = Color::rgb(1, 1, 1);

// Reads four bytes, red, green, blue and alpha, from rows stored without padding. In an image 4
// pixels wide, (2, 1) starts at byte (1 * 4 + 2) * 4 = 24. The caller must have checked that
// pixels() is not null and keep x and y inside the image, as nothing is checked here.
Pixel pixelAt(const orbis::ui::Image& image, std::size_t x, std::size_t y) {
    const auto& bytes = *image.pixels();
    const std::size_t i = (y * image.pixelWidth() + x) * 4;
    return {bytes[i], bytes[i + 1], bytes[i + 2], bytes[i + 3]};
}

// One row of the table: what to draw, which pixel to look at and the bytes expected there. x and y
// count pixels from the top left; they match points because the table uses a scale of 1.
struct PixelCase {
    const char* what;
    GradientType type;
    orbis::ui::Size size;
    std::vector<Color> colors;
    ShadeGenerator::Options options;
    std::size_t x, y;
    Pixel expected;
};

TEST(ShadeGenerator, PixelsAtChosenPoints) {
    ShadeGenerator::Options one;
    one.scale = 1;
    // Changes a copy of the base options, so one row's settings cannot leak into another's.
    auto with = [&](auto change) {
        auto o = one;
        change(o);
        return o;
    };
    // Stops at 0.2 and 0.8 on a 10-pixel column. Row 1 is at 0.1 and row 9 at 0.9, outside the
    // stops, so they take the end colours. Row 5 gives (0.5 - 0.2) / 0.6 = 0.5, which is 127.
    const auto between = with([](auto& o) { o.locations = std::vector<float>{0.2f, 0.8f}; });
    // A linear row sits at y / height: row 1 of 3 is a third, giving red 170 and blue 85. The 4 by
    // 4 radial has its centre at (2, 2) and radius 2, so the corner, 2.83 away, takes the last
    // colour. Conical positions grow from the right through below: a quarter turn is 63.75, cut to
    // 63. Colour bytes are not multiplied by alpha: 0.2 with alpha 0.8 stays 51.
    const std::vector<PixelCase> cases = {
        {"linear row 0 is the first colour", GradientType::linear, {1, 3}, {red, blue}, one, 0, 0, {255, 0, 0, 255}},
        {"linear row 1 is a third of the way", GradientType::linear, {1, 3}, {red, blue}, one, 0, 1, {170, 0, 85, 255}},
        {"linear row 2 is two thirds", GradientType::linear, {1, 3}, {red, blue}, one, 0, 2, {85, 0, 170, 255}},
        {"linear halfway truncates 127.5",
         GradientType::linear,
         {1, 2},
         {black, white},
         one,
         0,
         1,
         {127, 127, 127, 255}},
        {"linear along a custom axis",
         GradientType::linear,
         {4, 1},
         {black, white},
         with([](auto& o) {
             // Turns the axis sideways, where the default runs from top to bottom. Column 2 of 4
             // is then halfway, 127.
             o.startPoint = orbis::ui::Point{0, 0.5};
             o.endPoint = orbis::ui::Point{1, 0.5};
         }),
         2,
         0,
         {127, 127, 127, 255}},
        {"radial centre is the first colour", GradientType::radial, {4, 4}, {red, blue}, one, 2, 2, {255, 0, 0, 255}},
        {"radial 2 px left is the last", GradientType::radial, {4, 4}, {red, blue}, one, 0, 2, {0, 0, 255, 255}},
        {"radial corner beyond the radius is the last",
         GradientType::radial,
         {4, 4},
         {red, blue},
         one,
         0,
         0,
         {0, 0, 255, 255}},
        {"radial 1 px above is halfway", GradientType::radial, {4, 4}, {black, white}, one, 2, 1, {127, 127, 127, 255}},
        {"conical right of the centre is t 0",
         GradientType::conical,
         {4, 4},
         {black, white},
         one,
         3,
         2,
         {0, 0, 0, 255}},
        {"conical below the centre is t 0.25",
         GradientType::conical,
         {4, 4},
         {black, white},
         one,
         2,
         3,
         {63, 63, 63, 255}},
        {"conical left of the centre is t 0.5",
         GradientType::conical,
         {4, 4},
         {black, white},
         one,
         1,
         2,
         {127, 127, 127, 255}},
        {"single colour everywhere",
         GradientType::radial,
         {3, 3},
         {Color::rgb(0.2, 0.4, 0.6, 0.8)},
         one,
         0,
         0,
         {51, 102, 153, 204}},
        {"locations: before the first stop",
         GradientType::linear,
         {1, 10},
         {black, white},
         between,
         0,
         1,
         {0, 0, 0, 255}},
        {"locations: after the last stop",
         GradientType::linear,
         {1, 10},
         {black, white},
         between,
         0,
         9,
         {255, 255, 255, 255}},
        {"locations: halfway between the stops",
         GradientType::linear,
         {1, 10},
         {black, white},
         between,
         0,
         5,
         {127, 127, 127, 255}},
        {"bilinear top row starts red", GradientType::bilinear, {4, 4}, {red, blue}, one, 0, 0, {255, 0, 0, 255}},
        {"bilinear top row runs towards blue",
         GradientType::bilinear,
         {4, 4},
         {red, blue},
         one,
         2,
         0,
         {127, 0, 127, 255}},
        {"bilinear row 2 is half way to clear",
         GradientType::bilinear,
         {4, 4},
         {red, blue},
         one,
         0,
         2,
         {127, 0, 0, 127}},
        {"bilinear second ramp given",
         GradientType::bilinear,
         {2, 2},
         {black, black},
         with([](auto& o) {
             // With a second ramp, rows blend from the first ramp to it, so row 1 of 2 is halfway
             // from black to white. Without one, the rows above fade to clear, and alpha falls
             // along with the colour.
             o.colors2 = std::vector<Color>{white, white};
         }),
         0,
         1,
         {127, 127, 127, 255}},
        {"components outside 0...1 are clamped",
         GradientType::linear,
         {1, 1},
         {Color::rgb(2, -1, 0.5, 7)},
         one,
         0,
         0,
         {255, 0, 127, 255}},
        {"a component that is not a number is 0",
         GradientType::linear,
         {1, 1},
         {Color::rgb(std::nan(""), 1, 1)},
         one,
         0,
         0,
         {0, 255, 255, 255}},
        {"a zero-length axis paints the first colour",
         GradientType::linear,
         {2, 2},
         {red, blue},
         with([](auto& o) {
             // Start and end coincide, so there is no length to divide by when a pixel is
             // projected onto the axis. The first colour must fill the image instead of a value
             // that is not a number reaching the bytes.
             o.startPoint = orbis::ui::Point{0.5, 0.5};
             o.endPoint = orbis::ui::Point{0.5, 0.5};
         }),
         1,
         1,
         {255, 0, 0, 255}},
    };
    for (const auto& c : cases) {
        auto image = ShadeGenerator::gradientImage(c.type, c.size, c.colors, c.options);
        // Stops before the image is dereferenced below; the text names the failing row.
        ASSERT_TRUE(image) << c.what;
        ASSERT_NE(image->pixels(), nullptr) << c.what;
        EXPECT_EQ(pixelAt(*image, c.x, c.y), c.expected) << c.what;
    }
}

TEST(ShadeGenerator, SizesAndImagesThatCannotBeMade) {
    ShadeGenerator::Options one;
    one.scale = 1;
    // Fractions of a pixel are cut off: 10.7 by 5.2 becomes 10 by 5, which is 200 bytes.
    auto image = ShadeGenerator::gradientImage(GradientType::linear, {10.7, 5.2}, {red, blue}, one);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->pixelWidth(), 10u);
    EXPECT_EQ(image->pixelHeight(), 5u);
    EXPECT_EQ(image->pixels()->size(), 10u * 5 * 4);

    ShadeGenerator::Options three;
    three.scale = 3;
    // The scale multiplies the size in points, so 2 by 1 at 3 gives 6 by 3 pixels. A single colour
    // is enough for a gradient.
    image = ShadeGenerator::gradientImage(GradientType::radial, {2, 1}, {red}, three);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->pixelWidth(), 6u);
    EXPECT_EQ(image->pixelHeight(), 3u);

    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct NoImage {
        const char* what;
        orbis::ui::Size size;
        double scale;
        std::vector<Color> colors;
    };
    // Each row must be refused before memory is asked for. Comparisons with NaN are false, so a
    // plain test for "less than one" would let it through. A million squared is 4e12 bytes, and
    // 1e300 does not fit an integer, where the conversion itself would be undefined.
    const std::vector<NoImage> none = {
        {"zero width", {0, 5}, 1, {red}},
        {"below one pixel", {0.9, 5}, 1, {red}},
        {"negative height", {5, -3}, 1, {red}},
        {"infinite width", {inf, 5}, 1, {red}},
        {"width not a number", {nan, 5}, 1, {red}},
        {"scale not a number", {5, 5}, nan, {red}},
        {"too many pixels to allocate", {1e6, 1e6}, 1, {red}},
        {"beyond a 64-bit count", {1e300, 1e300}, 1, {red}},
        {"no colours", {5, 5}, 1, {}},
    };
    for (const auto& c : none) {
        ShadeGenerator::Options o;
        o.scale = c.scale;
        EXPECT_FALSE(ShadeGenerator::gradientImage(GradientType::linear, c.size, c.colors, o)) << c.what;
    }
    ShadeGenerator::Options tooManyLocations = one;
    // Locations pair up with colours one to one, so three for two colours gives no image.
    tooManyLocations.locations = std::vector<float>{0, 0.5f, 1};
    EXPECT_FALSE(ShadeGenerator::gradientImage(GradientType::linear, {2, 2}, {red, blue}, tooManyLocations));
    ShadeGenerator::Options emptySecondRamp = one;
    // A second ramp that is present but empty is refused, unlike an absent one, which falls back
    // to clear.
    emptySecondRamp.colors2 = std::vector<Color>{};
    EXPECT_FALSE(ShadeGenerator::gradientImage(GradientType::bilinear, {2, 2}, {red, blue}, emptySecondRamp));
}

// Raw values run from 0 to 3; the neighbours on both sides, -1 and 4, give an empty result rather
// than a cast to a type that does not exist.
TEST(ShadeGenerator, GradientTypeFromRawValue) {
    EXPECT_EQ(linkprobekit::gradientTypeFromRawValue(0), GradientType::linear);
    EXPECT_EQ(linkprobekit::gradientTypeFromRawValue(3), GradientType::bilinear);
    EXPECT_FALSE(linkprobekit::gradientTypeFromRawValue(4));
    EXPECT_FALSE(linkprobekit::gradientTypeFromRawValue(-1));
}

}  // namespace
