/*
 * Shows items in sections, filling lines from left to right and wrapping at the view's width. The
 * data source gives counts and cells; the delegate can veto highlighting and selection and
 * override sizes and spacing. Both are held weakly and locked at each use, so either may be gone.
 * Edits are added to a pending batch between beginUpdates and endUpdates.
 */
#include "Orbis/UI/CollectionView.hpp"

#include <algorithm>
#include <stdexcept>

#include "SectionUpdates.hpp"

namespace orbis::ui {

CollectionViewCell::CollectionViewCell(Rect frame) : View(frame) {
    contentView_ = std::make_shared<View>(bounds());
    addSubview(contentView_);
}

// Resets only the two flags. What the content view shows stays, so it has to be set again when the
// cell is reused.
void CollectionViewCell::prepareForReuse() {
    selected_ = false;
    highlighted_ = false;
}

void CollectionViewCell::layoutSubviews() {
    contentView_->setFrame(bounds());
    View::layoutSubviews();
}

// A null layout is replaced by a default one, so layoutCells can use it without a check.
CollectionView::CollectionView(Rect frame, std::shared_ptr<CollectionViewFlowLayout> layout)
    : SectionedCellView(frame, {"item", "collectionUpdates", true}),
      layout_(layout ? std::move(layout) : std::make_shared<CollectionViewFlowLayout>()) {
    setBackgroundColor(Color::systemBackground());
}

CollectionView::~CollectionView() = default;

void CollectionView::setDataSource(std::weak_ptr<CollectionViewDataSource> dataSource) {
    dataSource_ = std::move(dataSource);
    // Counts and cells from the previous source no longer apply.
    reloadData();
}

void CollectionView::setDelegate(std::weak_ptr<CollectionViewDelegate> delegate) {
    delegate_ = std::move(delegate);
    // A delegate can change sizes and spacing but not the data, so a new layout is enough.
    setNeedsLayout();
}

void CollectionView::registerCell(const std::string& reuseIdentifier, CellFactory factory) {
    registerFactory(reuseIdentifier, [factory = std::move(factory)](const std::string& identifier) {
        auto cell = factory ? factory() : nullptr;
        // Set here so that factories need not know the name they are registered under. A missing
        // factory gives a null cell.
        if (cell) cell->setReuseIdentifier(identifier);
        return cell;
    });
}

std::shared_ptr<CollectionViewCell> CollectionView::dequeueReusableCell(const std::string& reuseIdentifier, IndexPath) {
    return dequeueRegisteredCell(reuseIdentifier);
}

// No data source gives nullopt, which is different from an empty list, meaning zero sections.
std::optional<std::vector<int>> CollectionView::countsFromDataSource() {
    auto ds = dataSource_.lock();
    if (!ds) return std::nullopt;
    // Negative counts become 0; cast to size_t, a -1 would ask for an enormous vector.
    std::vector<int> counts(std::size_t(std::max(0, ds->numberOfSections(*this))));
    for (std::size_t s = 0; s < counts.size(); ++s) counts[s] = std::max(0, ds->numberOfItemsInSection(*this, int(s)));
    return counts;
}

std::shared_ptr<CollectionViewCell> CollectionView::cellFromDataSource(IndexPath indexPath) {
    auto ds = dataSource_.lock();
    auto cell = ds ? ds->cellForItemAt(*this, indexPath) : nullptr;
    // A missing data source and a null cell both end here, so callers can rely on getting a cell.
    if (!cell) throw std::logic_error("collection view data source returned no cell for " + indexPath.description());
    return cell;
}

// With width 100, no insets, items 30 wide and a spacing of 5, items start at 0, 35 and 70. The
// third ends exactly at 100 and fits; the fourth would start at 105 and wraps.
void CollectionView::layoutCells() {
    auto flowDelegate = std::dynamic_pointer_cast<CollectionViewDelegateFlowLayout>(delegate_.lock());
    double width = bounds().width();
    double y = 0;
    for (int section = 0; section < numberOfSections(); ++section) {
        EdgeInsets inset = layout_->sectionInset;
        double lineSpacing = layout_->minimumLineSpacing;
        double interitem = layout_->minimumInteritemSpacing;
        if (flowDelegate) {
            // Each delegate answer is optional and falls back to the layout's value for that
            // section alone.
            inset = flowDelegate->insetForSectionAt(*this, *layout_, section).value_or(inset);
            lineSpacing = flowDelegate->minimumLineSpacingForSectionAt(*this, *layout_, section).value_or(lineSpacing);
            interitem = flowDelegate->minimumInteritemSpacingForSectionAt(*this, *layout_, section).value_or(interitem);
        }
        y += inset.top;
        double x = inset.left;
        double lineHeight = 0;
        for (int i = 0; i < numberOfItems(section); ++i) {
            Size size = layout_->itemSize;
            if (flowDelegate) size = flowDelegate->sizeForItemAt(*this, *layout_, {section, i}).value_or(size);
            // The first item of a section never wraps, so one that is too wide does not leave a
            // blank line above it. The small tolerance keeps rounding errors from pushing out an
            // item that fits exactly.
            if (i > 0 && x + size.width > width - inset.right + 1e-9) {
                y += lineHeight + lineSpacing;
                x = inset.left;
                lineHeight = 0;
            }
            placeCell({section, i}, {x, y, size.width, size.height});
            x += size.width + interitem;
            // The tallest item so far sets the line's height; shorter ones stay aligned to its
            // top.
            lineHeight = std::max(lineHeight, size.height);
        }
        // An empty section still takes up its top and bottom insets.
        y += lineHeight + inset.bottom;
    }
    setContentSize({width, y});
}

// MARK: Updates

#define ORBIS_BATCH_OP(name, field, type)                        \
    void CollectionView::name(const std::vector<type>& values) { \
        beginUpdates();                                          \
        auto& batch = pendingBatch().field;                      \
        batch.insert(batch.end(), values.begin(), values.end()); \
        endUpdates();                                            \
    }
// Each generated method appends to what the batch already holds, so several calls in one batch add
// up. Items go into the batch's row fields.
ORBIS_BATCH_OP(insertItems, insertedRows, IndexPath)
ORBIS_BATCH_OP(deleteItems, deletedRows, IndexPath)
ORBIS_BATCH_OP(reloadItems, reloadedRows, IndexPath)
ORBIS_BATCH_OP(insertSections, insertedSections, int)
ORBIS_BATCH_OP(deleteSections, deletedSections, int)
ORBIS_BATCH_OP(reloadSections, reloadedSections, int)
#undef ORBIS_BATCH_OP

// MARK: Selection

bool CollectionView::shouldHighlight(IndexPath indexPath) {
    auto dl = delegate_.lock();
    // Without a delegate, highlighting is allowed.
    return !dl || dl->shouldHighlightItemAt(*this, indexPath);
}

std::optional<IndexPath> CollectionView::willSelect(IndexPath indexPath) {
    auto dl = delegate_.lock();
    // Returning nullopt vetoes the selection; otherwise the path is passed back unchanged.
    if (dl && !dl->shouldSelectItemAt(*this, indexPath)) return std::nullopt;
    return indexPath;
}

void CollectionView::didSelect(IndexPath indexPath) {
    if (auto dl = delegate_.lock()) dl->didSelectItemAt(*this, indexPath);
}

void CollectionView::didDeselect(IndexPath indexPath) {
    if (auto dl = delegate_.lock()) dl->didDeselectItemAt(*this, indexPath);
}

}  // namespace orbis::ui
