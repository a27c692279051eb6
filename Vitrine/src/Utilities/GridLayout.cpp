/*
 * Computes tile sizes, margins and total height for a grid of tiles. Side counts are clamped to 0
 * through maxGridSide, and lengths that come out negative or not finite become 0, so odd input
 * yields an empty layout. The width from gridTileWidth can go on to gridTileSize for the height
 * and to gridSectionInsets for centring.
 */
#include "Vitrine/Utilities/GridLayout.hpp"

#include <algorithm>
#include <cmath>

namespace vitrine {

namespace {

double nonNegative(double value) {
    return std::isfinite(value) && value > 0 ? value : 0;
}

}  // namespace

std::int64_t boundedGridSide(std::int64_t count) {
    return std::clamp<std::int64_t>(count, 0, maxGridSide);
}

std::int64_t gridTileCount(const Dimension& dimensions) {
    return boundedGridSide(dimensions.x) * boundedGridSide(dimensions.y);
}

bool showsGridPicker(const std::optional<Dimension>& gridSize) {
    if (!gridSize) return false;
    auto within = [](std::int64_t side) { return side >= 1 && side <= maxGridSide; };
    // Both sides are checked before multiplying, which keeps the product from overflowing. A 1 by
    // 1 grid offers no choice, so it gets no picker.
    return within(gridSize->x) && within(gridSize->y) && gridSize->x * gridSize->y >= 2;
}

double gridTileWidth(double collectionWidth, std::int64_t columns, const GridLayoutSpacing& spacing,
                     const std::optional<orbis::ui::Size>& maxCellSize) {
    std::int64_t bounded = boundedGridSide(columns);
    if (bounded == 0) return 0;
    double n = static_cast<double>(bounded);
    // For a width of 1000, insets of 20, 3 columns and spacing 15: (1000 - 40 - 30) / 3 = 310.
    double width = nonNegative((collectionWidth - spacing.sectionInset.left - spacing.sectionInset.right -
                                (n - 1) * spacing.interItemSpacing) /
                               n);
    if (maxCellSize && maxCellSize->width < width) width = nonNegative(maxCellSize->width);
    return width;
}

orbis::ui::Size gridTileSize(double tileWidth, const std::optional<orbis::ui::Size>& maxCellSize) {
    double width = nonNegative(tileWidth);
    double height = width * 0.75;
    if (maxCellSize && maxCellSize->height < height) height = nonNegative(maxCellSize->height);
    return {width, height};
}

double gridRequiredHeight(std::int64_t rows, double tileHeight, const GridLayoutSpacing& spacing) {
    double n = static_cast<double>(boundedGridSide(rows));
    double lines = n > 0 ? (n - 1) * spacing.lineSpacing : 0;
    return nonNegative(spacing.sectionInset.top + spacing.sectionInset.bottom + lines + n * nonNegative(tileHeight));
}

orbis::ui::EdgeInsets gridSectionInsets(double collectionWidth, std::int64_t columns, double tileWidth,
                                        const GridLayoutSpacing& spacing) {
    double n = static_cast<double>(boundedGridSide(columns));
    double spacings = n > 0 ? (n - 1) * spacing.interItemSpacing : 0;
    // Splits the leftover evenly: with tiles capped at 200 in that example, (1000 - 600 - 30) / 2
    // = 185 a side.
    double side = nonNegative((collectionWidth - n * nonNegative(tileWidth) - spacings) / 2);
    return {spacing.sectionInset.top, side, spacing.sectionInset.bottom, side};
}

}  // namespace vitrine
