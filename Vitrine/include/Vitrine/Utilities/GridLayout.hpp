#pragma once
// The layout of a video-wall position picker: tiles of a wall laid out in
// rows, 4:3 landscape unless a maximum cuts them, centred horizontally.
//
// Every answer is bounded: a wall counts at most maxGridSide columns and rows
// (negative counts are none), and no width, height or inset is negative or
// non-finite, whatever the view's width or the catalog says.

#include <cstdint>
#include <optional>

#include "Orbis/UI/Geometry.hpp"
#include "Vitrine/Models/GridGeometry.hpp"

namespace vitrine {

// The most columns (and rows) a picker lays out.
inline constexpr std::int64_t maxGridSide = 100;

struct GridLayoutSpacing {
    double interItemSpacing = 32;  // between tiles of a row
    double lineSpacing = 24;       // between rows
    orbis::ui::EdgeInsets sectionInset{24, 16, 24, 16};
};

// The count clamped to 0...maxGridSide.
std::int64_t boundedGridSide(std::int64_t count);
// Columns x rows of the bounded wall.
std::int64_t gridTileCount(const Dimension& dimensions);
// Whether a wall of this size gets a picker: both sides within 1...maxGridSide
// and two tiles or more.
bool showsGridPicker(const std::optional<Dimension>& gridSize);

// (width - insets - spacings) / columns, cut to maxCellSize's width; 0
// without columns or room.
double gridTileWidth(double collectionWidth, std::int64_t columns, const GridLayoutSpacing& spacing,
                     const std::optional<orbis::ui::Size>& maxCellSize);
// The tile width and 3/4 of it, the height cut to maxCellSize's height.
orbis::ui::Size gridTileSize(double tileWidth, const std::optional<orbis::ui::Size>& maxCellSize);
// The height that shows every row without scrolling.
double gridRequiredHeight(std::int64_t rows, double tileHeight, const GridLayoutSpacing& spacing);
// The section's insets: top and bottom from the spacing; left and right
// share what the row leaves of the width (never below 0).
orbis::ui::EdgeInsets gridSectionInsets(double collectionWidth, std::int64_t columns, double tileWidth,
                                        const GridLayoutSpacing& spacing);

}  // namespace vitrine
