/*
 * Presents a grid of selectable tiles and keeps one chosen coordinate in step with the collection
 * view's own selection. Taps arrive as item numbers, are turned into coordinates, stored through
 * setSelectedCell and then reported to the delegate. Item numbers run row by row, and the
 * conversions in both directions must agree on the column count. Tile size, insets and required
 * height are worked out from dimensions_, the view's width and the layout's spacing, unless a
 * fixed cellSize_ is set.
 */
#include "Vitrine/ViewControllers/GridCollectionViewController.hpp"

#include "Veneer/Colors.hpp"
#include "Veneer/TableViewRegistration.hpp"
#include "Vitrine/Utilities/GridLayout.hpp"

namespace vitrine {

using orbis::ui::CollectionView;
using orbis::ui::CollectionViewFlowLayout;
using orbis::ui::EdgeInsets;
using orbis::ui::IndexPath;
using orbis::ui::Size;

// MARK: - Tile

GridSelectorCell::GridSelectorCell(orbis::ui::Rect frame) : CollectionViewCell(frame) {
    // Gives a new tile its colours at once, before any call to setSelected.
    updateAppearance();
}

// The base class must store the flag first, because updateAppearance reads it back through
// isSelected.
void GridSelectorCell::setSelected(bool selected) {
    CollectionViewCell::setSelected(selected);
    updateAppearance();
}

void GridSelectorCell::updateAppearance() {
    auto& layer = contentView()->layer();
    layer.cornerRadius = 8;
    layer.borderWidth = 2;
    bool selected = isSelected();
    contentView()->setBackgroundColor(veneer::colorWithHex(selected ? 0x2092F1 : 0xE3E3E3, 1));
    layer.borderColor = veneer::colorWithHex(selected ? 0x2468B7 : 0xC1C1C1, 1);
}

// MARK: - Picker

namespace {

// Reads the spacing from the live layout instead of the constants, so later changes to the layout
// reach the size calculations.
GridLayoutSpacing spacingOf(const CollectionViewFlowLayout& layout) {
    return {layout.minimumInteritemSpacing, layout.minimumLineSpacing, layout.sectionInset};
}

}  // namespace

GridCollectionViewController::GridCollectionViewController(Dimension dimensions)
    : CollectionViewController(std::make_shared<CollectionViewFlowLayout>()), dimensions_(dimensions) {
    setupCollectionView();
}

// Runs from the constructor and again from viewDidLoad. The layout values can be set at either
// time, but cell registration and background need the collection view, so they wait until the view
// is loaded.
void GridCollectionViewController::setupCollectionView() {
    auto& layout = *collectionViewLayout();
    layout.minimumInteritemSpacing = minInterItemSpacing;
    layout.minimumLineSpacing = minLineSpacing;
    layout.scrollDirection = CollectionViewFlowLayout::ScrollDirection::vertical;
    layout.sectionInset = edgeInsets;
    if (!isViewLoaded()) return;
    veneer::registerCell<GridSelectorCell>(*collectionView());
    collectionView()->setBackgroundColor(orbis::ui::Color::white());
}

void GridCollectionViewController::viewDidLoad() {
    CollectionViewController::viewDidLoad();
    setupCollectionView();
}

// Stores the new choice and moves the highlight without telling the delegate. Passing no
// coordinate clears the selection.
void GridCollectionViewController::setSelectedCell(std::optional<Coordinate> coordinate) {
    // Must be worked out before the move below overwrites the old choice. The raw values are
    // compared only when both sides hold a coordinate, so neither dereference meets an empty
    // optional.
    bool changed = coordinate.has_value() != selectedCell_.has_value() ||
                   (coordinate && coordinate->rawValue() != selectedCell_->rawValue());
    selectedCell_ = std::move(coordinate);
    if (!changed || !isViewLoaded()) return;
    // The highlight is the chosen tile alone: the collection's own selection follows it.
    auto collection = collectionView();
    // The paths are held in a local list because deselecting items changes the collection's
    // selection during the loop.
    std::vector<IndexPath> previous = collection->indexPathsForSelectedItems();
    for (const IndexPath& path : previous) collection->deselectItem(path, false);
    if (selectedCell_) {
        std::int64_t columns = boundedGridSide(dimensions_.x);
        std::int64_t rows = boundedGridSide(dimensions_.y);
        // A coordinate outside the grid stays stored but selects no item. Inside it, the item
        // number is y * columns + x: with 4 columns, x 1 and y 2 give item 9.
        if (selectedCell_->x >= 0 && selectedCell_->x < columns && selectedCell_->y >= 0 && selectedCell_->y < rows)
            collection->selectItem({0, static_cast<int>(selectedCell_->y * columns + selectedCell_->x)}, false);
    }
    // Sends the tiles through cellForItemAt again so that their colours match the new choice.
    collection->reloadData();
}

// Reverses the numbering in setSelectedCell: with 4 columns, item 7 gives x 3 and y 1. Items
// outside the grid yield nothing, and the zero check guards the division.
std::optional<Coordinate> GridCollectionViewController::coordinate(int item) const {
    std::int64_t columns = boundedGridSide(dimensions_.x);
    if (item < 0 || item >= gridTileCount(dimensions_) || columns == 0) return std::nullopt;
    return Coordinate{item % columns, item / columns};
}

// A fixed cellSize_ wins. Otherwise the width depends on the view's frame, and before loading the
// answer is 0, so that asking for a size does not force the view to load.
double GridCollectionViewController::calculatedItemWidth() {
    if (cellSize_) return cellSize_->width;
    if (!isViewLoaded()) return 0;
    return gridTileWidth(collectionView()->frame().size.width, dimensions_.x, spacingOf(*collectionViewLayout()),
                         maxCellSize_);
}

Size GridCollectionViewController::calculatedItemSize() {
    if (cellSize_) return *cellSize_;
    return gridTileSize(calculatedItemWidth(), maxCellSize_);
}

// Without a fixed cellSize_, the result rests on the current view width, so ask again after the
// view loads or its width changes.
double GridCollectionViewController::requiredHeight() {
    double tileHeight = cellSize_ ? cellSize_->height : calculatedItemSize().height;
    return gridRequiredHeight(dimensions_.y, tileHeight, spacingOf(*collectionViewLayout()));
}

int GridCollectionViewController::numberOfItemsInSection(CollectionView&, int) {
    return static_cast<int>(gridTileCount(dimensions_));
}

std::shared_ptr<orbis::ui::CollectionViewCell> GridCollectionViewController::cellForItemAt(CollectionView& collection,
                                                                                           IndexPath indexPath) {
    auto cell = veneer::dequeueReusableCell<GridSelectorCell>(collection, indexPath);
    // With no chosen coordinate, the cell keeps the selected state the collection gave it.
    // Otherwise the flag is set both ways, so a reused cell drops an old highlight.
    if (selectedCell_) {
        auto tile = coordinate(indexPath.item());
        cell->setSelected(tile && tile->rawValue() == selectedCell_->rawValue());
    }
    return cell;
}

// The choice is stored before the delegate is called, so a listener that reads it back sees the
// new tile. Tapping the chosen tile again still notifies the delegate.
void GridCollectionViewController::didSelectItemAt(CollectionView&, IndexPath indexPath) {
    auto tile = coordinate(indexPath.item());
    if (!tile) return;
    setSelectedCell(*tile);
    if (auto listener = delegate()) listener->didSelect(*this, *tile);
}

std::optional<Size> GridCollectionViewController::sizeForItemAt(CollectionView&, CollectionViewFlowLayout&, IndexPath) {
    return calculatedItemSize();
}

std::optional<EdgeInsets> GridCollectionViewController::insetForSectionAt(CollectionView&,
                                                                          CollectionViewFlowLayout& layout, int) {
    // The insets depend on the tile width, so both come from the same calculation. Until there is
    // a view width to work with, the fixed edgeInsets are used.
    Size tile = calculatedItemSize();
    if (!isViewLoaded()) return edgeInsets;
    return gridSectionInsets(collectionView()->frame().size.width, dimensions_.x, tile.width, spacingOf(layout));
}

}  // namespace vitrine
