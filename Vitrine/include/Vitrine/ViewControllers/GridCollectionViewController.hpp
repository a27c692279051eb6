#pragma once
// The video-wall position picker: dimensions.x x dimensions.y tiles laid out
// as the wall, row by row, the chosen one highlighted. Tile i is the cell
// (i mod columns, i div columns). A tap selects its tile and tells the
// delegate, also when it was selected already. Sizes follow GridLayout.hpp
// (bounded, never negative). Main thread only.

#include <memory>
#include <optional>

#include "Orbis/UI/CollectionView.hpp"
#include "Orbis/UI/CollectionViewController.hpp"
#include "Vitrine/Models/GridGeometry.hpp"

namespace vitrine {

class GridCollectionViewController;

class GridCollectionViewControllerDelegate {
public:
    virtual ~GridCollectionViewControllerDelegate() = default;
    virtual void didSelect(GridCollectionViewController& picker, const Coordinate& coordinate) = 0;
};

// One tile: rounded, bordered, blue when selected and grey otherwise.
class GridSelectorCell : public orbis::ui::CollectionViewCell {
public:
    explicit GridSelectorCell(orbis::ui::Rect frame = {});
    // Also for an unchanged value, then updateAppearance().
    void setSelected(bool selected) override;
    virtual void updateAppearance();
};

class GridCollectionViewController : public orbis::ui::CollectionViewController {
public:
    static constexpr double minInterItemSpacing = 32;
    static constexpr double minLineSpacing = 24;
    static constexpr orbis::ui::EdgeInsets edgeInsets{24, 16, 24, 16};

    explicit GridCollectionViewController(Dimension dimensions);

    const Dimension& dimensions() const { return dimensions_; }
    // The host reloads the collection after a change.
    void setDimensions(Dimension dimensions) { dimensions_ = dimensions; }
    const std::optional<orbis::ui::Size>& cellSize() const { return cellSize_; }
    void setCellSize(std::optional<orbis::ui::Size> size) { cellSize_ = size; }
    const std::optional<orbis::ui::Size>& maxCellSize() const { return maxCellSize_; }
    void setMaxCellSize(std::optional<orbis::ui::Size> size) { maxCellSize_ = size; }
    std::shared_ptr<GridCollectionViewControllerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<GridCollectionViewControllerDelegate> delegate) { delegate_ = std::move(delegate); }
    const std::optional<Coordinate>& selectedCell() const { return selectedCell_; }
    // Reloads the collection when the value changes.
    void setSelectedCell(std::optional<Coordinate> coordinate);

    // The tile i stands for; none outside the (bounded) wall.
    std::optional<Coordinate> coordinate(int item) const;

    virtual void setupCollectionView();
    virtual orbis::ui::Size calculatedItemSize();
    virtual double calculatedItemWidth();
    virtual double requiredHeight();

    void viewDidLoad() override;
    int numberOfItemsInSection(orbis::ui::CollectionView&, int section) override;
    std::shared_ptr<orbis::ui::CollectionViewCell> cellForItemAt(orbis::ui::CollectionView& collection,
                                                                 orbis::ui::IndexPath indexPath) override;
    void didSelectItemAt(orbis::ui::CollectionView&, orbis::ui::IndexPath indexPath) override;
    std::optional<orbis::ui::Size> sizeForItemAt(orbis::ui::CollectionView&, orbis::ui::CollectionViewFlowLayout&,
                                                 orbis::ui::IndexPath) override;
    std::optional<orbis::ui::EdgeInsets> insetForSectionAt(orbis::ui::CollectionView&,
                                                           orbis::ui::CollectionViewFlowLayout&, int) override;

private:
    Dimension dimensions_;
    std::optional<orbis::ui::Size> cellSize_;
    std::optional<orbis::ui::Size> maxCellSize_;
    std::weak_ptr<GridCollectionViewControllerDelegate> delegate_;
    std::optional<Coordinate> selectedCell_;
};

}  // namespace vitrine
