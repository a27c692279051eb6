/*
 * Keeps one cell for each item of a sectioned data source inside a scroll view, for both table and
 * collection cells. cells_ and frames_ are parallel grids indexed by section and row, while
 * selected_ holds index paths and so must be adjusted whenever items move. A full load replaces
 * the cells; a batch update keeps those that mapUpdates can match and loads the rest, and both
 * finish with relayout(). Touches highlight a cell first and select it on release, passing through
 * the will and did hooks that programmatic selection skips.
 */
#include "Orbis/UI/SectionedCellView.hpp"

#include <algorithm>
#include <stdexcept>

#include "Orbis/UI/Animator.hpp"
#include "Orbis/UI/CollectionView.hpp"
#include "Orbis/UI/TableViewCell.hpp"
#include "Orbis/UI/Touch.hpp"
#include "SectionUpdates.hpp"

namespace orbis::ui {

namespace {

// Where the two kinds of cell differ.
bool showsHighlight(const TableViewCell& cell) {
    return cell.selectionStyle() != CellSelectionStyle::none;
}
bool showsHighlight(const CollectionViewCell&) {
    return true;
}
void showSelected(TableViewCell& cell, bool selected, bool animated) {
    cell.setSelected(selected, animated);
}
// Takes the same arguments as the table version so the template can call either; the animation
// flag has no use here.
void showSelected(CollectionViewCell& cell, bool selected, bool) {
    cell.setSelected(selected);
}

}  // namespace

template <class Cell>
SectionedCellView<Cell>::SectionedCellView(Rect frame, Kind kind) : ScrollView(frame), kind_(kind) {}

template <class Cell>
SectionedCellView<Cell>::~SectionedCellView() = default;

// MARK: Registration and reuse

template <class Cell>
void SectionedCellView<Cell>::registerFactory(const std::string& reuseIdentifier, Factory factory) {
    pool_.registerFactory(reuseIdentifier, std::move(factory));
}

template <class Cell>
std::shared_ptr<Cell> SectionedCellView<Cell>::dequeueCell(const std::string& reuseIdentifier) {
    return pool_.dequeue(reuseIdentifier);
}

template <class Cell>
std::shared_ptr<Cell> SectionedCellView<Cell>::dequeueRegisteredCell(const std::string& reuseIdentifier) {
    // An empty result is acceptable from dequeueCell but is turned into an exception here, so
    // callers of this method can use the cell without a check.
    auto cell = dequeueCell(reuseIdentifier);
    if (!cell) {
        throw std::logic_error("unable to dequeue a cell with identifier " + reuseIdentifier +
                               " - must register a class for the identifier");
    }
    return cell;
}

template <class Cell>
void SectionedCellView<Cell>::recycle(const std::shared_ptr<Cell>& cell) {
    // Slots are empty while a load is under way, so null is accepted. The highlight is cleared
    // here, whereas the selection look is left for loadCell to set on reuse.
    if (!cell) return;
    cell->removeFromSuperview();
    cell->setHighlighted(false);
    pool_.giveBack(cell);
}

// MARK: Loading

template <class Cell>
void SectionedCellView<Cell>::reloadData() {
    // Just marks the view; the next layout pass does the loading, so several calls before it cost
    // one load. Until then the old cells and counts stay readable, since ensureLoaded looks at
    // loaded_ alone.
    reloadPending_ = true;
    setNeedsLayout();
}

template <class Cell>
void SectionedCellView<Cell>::ensureLoaded() {
    if (!loaded_) loadData();
}

template <class Cell>
void SectionedCellView<Cell>::loadData() {
    // Data source and display hooks run below and may drop the last outside reference to this
    // view.
    auto keep = shared_from_this();
    // Set before the data source is asked, so a callback that queries numberOfSections or
    // itemCount does not start a second load.
    loaded_ = true;
    reloadPending_ = false;
    for (auto& section : cells_) {
        for (auto& cell : section) recycle(cell);
    }
    cells_.clear();
    if (!kind_.selectionSurvivesReload) selected_.clear();
    std::vector<int> counts = countsFromDataSource().value_or(std::vector<int>{});
    reloadSupplementaries(int(counts.size()));
    // Sized first: the counts hold while the data source is asked for cells.
    cells_.resize(counts.size());
    for (std::size_t s = 0; s < counts.size(); ++s) cells_[s].resize(std::size_t(counts[s]));
    for (std::size_t s = 0; s < cells_.size(); ++s) {
        for (std::size_t i = 0; i < cells_[s].size(); ++i) cells_[s][i] = loadCell({int(s), int(i)});
    }
    // Matters where the selection survives a reload: if row 5 was selected and its section now has
    // three rows, cellAt finds nothing and the path is dropped.
    selected_.erase(std::remove_if(selected_.begin(), selected_.end(), [this](auto& p) { return !cellAt(p); }),
                    selected_.end());
    relayout();
}

template <class Cell>
std::shared_ptr<Cell> SectionedCellView<Cell>::loadCell(IndexPath indexPath) {
    // The cell is dereferenced at once, so the data source must supply one.
    auto cell = cellFromDataSource(indexPath);
    // A pooled cell may still show the selection of the item it had before.
    showSelected(*cell, isSelected(indexPath), false);
    if (cell->superview() != this) addSubview(cell);
    // Called once the cell is in the view and shows its selection, but before the caller stores
    // it: cellAt still returns null for this path during the call.
    willDisplay(*cell, indexPath);
    return cell;
}

template <class Cell>
int SectionedCellView<Cell>::numberOfSections() {
    ensureLoaded();
    return int(cells_.size());
}

template <class Cell>
int SectionedCellView<Cell>::itemCount(int section) {
    ensureLoaded();
    return section >= 0 && std::size_t(section) < cells_.size() ? int(cells_[std::size_t(section)].size()) : 0;
}

// MARK: Layout

template <class Cell>
void SectionedCellView<Cell>::relayout() {
    // Frames are rebuilt to the shape of cells_ before layoutCells runs, because placeCell indexes
    // both grids without bounds checks. An item that the layout does not place keeps an empty
    // frame.
    frames_.assign(cells_.size(), {});
    for (std::size_t s = 0; s < cells_.size(); ++s) frames_[s].assign(cells_[s].size(), Rect{});
    layoutCells();
}

template <class Cell>
void SectionedCellView<Cell>::placeCell(IndexPath p, Rect frame) {
    frames_[std::size_t(p.section)][std::size_t(p.row)] = frame;
    if (auto& cell = cells_[std::size_t(p.section)][std::size_t(p.row)]) cell->setFrame(frame);
}

template <class Cell>
void SectionedCellView<Cell>::layoutSubviews() {
    ScrollView::layoutSubviews();
    // loadData ends in relayout() itself, so each pass lays out the cells once on either branch.
    if (!loaded_ || reloadPending_) {
        loadData();
    } else {
        relayout();
    }
}

// MARK: Reading

template <class Cell>
std::shared_ptr<Cell> SectionedCellView<Cell>::cellAt(IndexPath p) const {
    // An out-of-range path gives null rather than an error, and the selection and touch code
    // relies on this to test whether an item still exists.
    if (p.section < 0 || std::size_t(p.section) >= cells_.size()) return nullptr;
    const auto& items = cells_[std::size_t(p.section)];
    return p.row >= 0 && std::size_t(p.row) < items.size() ? items[std::size_t(p.row)] : nullptr;
}

template <class Cell>
Rect SectionedCellView<Cell>::frameAt(IndexPath p) const {
    if (p.section < 0 || std::size_t(p.section) >= frames_.size()) return {};
    const auto& frames = frames_[std::size_t(p.section)];
    return p.row >= 0 && std::size_t(p.row) < frames.size() ? frames[std::size_t(p.row)] : Rect{};
}

template <class Cell>
std::optional<IndexPath> SectionedCellView<Cell>::indexPathForCell(const Cell& cell) const {
    // Searches by identity through the whole grid, so the cost grows with the number of items.
    // Deriving the path from the position means it stays right after a batch moves the cell.
    for (std::size_t s = 0; s < cells_.size(); ++s) {
        for (std::size_t i = 0; i < cells_[s].size(); ++i) {
            if (cells_[s][i].get() == &cell) return IndexPath{int(s), int(i)};
        }
    }
    return std::nullopt;
}

template <class Cell>
std::vector<std::shared_ptr<Cell>> SectionedCellView<Cell>::visibleCells() const {
    // Returns each loaded cell in section and row order, without testing it against the visible
    // bounds.
    std::vector<std::shared_ptr<Cell>> result;
    for (auto& section : cells_) {
        for (auto& cell : section) {
            if (cell) result.push_back(cell);
        }
    }
    return result;
}

template <class Cell>
std::vector<IndexPath> SectionedCellView<Cell>::indexPaths() const {
    std::vector<IndexPath> result;
    for (std::size_t s = 0; s < cells_.size(); ++s) {
        for (std::size_t i = 0; i < cells_[s].size(); ++i) result.push_back({int(s), int(i)});
    }
    return result;
}

// MARK: Updates

template <class Cell>
void SectionedCellView<Cell>::beginUpdates() {
    // Calls may nest, and the outermost one opens the batch. Loading here fixes the old counts, so
    // it has to happen before the caller changes its data.
    if (updateDepth_++ == 0) {
        ensureLoaded();
        batch_ = std::make_unique<detail::UpdateBatch>();
    }
}

template <class Cell>
void SectionedCellView<Cell>::endUpdates() {
    // An unmatched call returns before the decrement, so the depth cannot drop below zero.
    if (updateDepth_ == 0 || --updateDepth_ > 0) return;
    applyBatch();
}

template <class Cell>
void SectionedCellView<Cell>::performBatchUpdates(const std::function<void()>& updates,
                                                  std::function<void(bool)> completion) {
    beginUpdates();
    if (updates) updates();
    endUpdates();
    // The changes are already in place by now. This entry carries no captured views and serves to
    // deliver the completion through the Animator.
    Animator::shared().add({kind_.updatesAnimation, Seconds(0.3), {}, std::nullopt}, std::move(completion));
}

template <class Cell>
void SectionedCellView<Cell>::applyBatch() {
    auto keep = shared_from_this();
    // Moving the batch out leaves batch_ empty, so updates begun from a hook below collect into a
    // fresh one.
    auto batch = std::move(batch_);
    willApplyBatch();
    // A pending reload would replace the cells anyway, so the batch is discarded in favour of a
    // full load. The same happens when the data source gives no counts.
    if (!batch || reloadPending_) return loadData();
    auto counts = countsFromDataSource();
    if (!counts) return loadData();
    const std::vector<int>& newCounts = *counts;
    std::vector<int> oldCounts;
    for (auto& section : cells_) oldCounts.push_back(int(section.size()));
    // Throws on inconsistent counts, and does so before cells_ or selected_ has been changed.
    auto mapping = detail::mapUpdates(oldCounts, newCounts, *batch, kind_.itemName);

    // Cells that stay, by old position; the rest go back to the pool.
    std::vector<std::vector<bool>> kept(cells_.size());
    for (std::size_t s = 0; s < cells_.size(); ++s) kept[s].assign(cells_[s].size(), false);
    for (std::size_t s = 0; s < newCounts.size(); ++s) {
        auto old = mapping.oldSection[s];
        if (!old) continue;
        for (auto& row : mapping.oldRow[s]) {
            if (row) kept[std::size_t(*old)][std::size_t(*row)] = true;
        }
    }
    for (std::size_t s = 0; s < cells_.size(); ++s) {
        for (std::size_t i = 0; i < cells_[s].size(); ++i) {
            // Deleted and reloaded cells go back before replacements are requested, so loadCell
            // can get them again from the pool.
            if (!kept[s][i]) recycle(cells_[s][i]);
        }
    }
    // Kept cells move to their new places, and the selection follows them.
    std::vector<IndexPath> selection;
    // Built apart from cells_, which is still read by old position while the new grid fills.
    std::vector<std::vector<std::shared_ptr<Cell>>> next(newCounts.size());
    for (std::size_t s = 0; s < newCounts.size(); ++s) {
        next[s].resize(std::size_t(newCounts[s]));
        auto old = mapping.oldSection[s];
        for (std::size_t i = 0; i < next[s].size(); ++i) {
            auto row = mapping.oldRow[s][i];
            if (!old || !row) continue;
            next[s][i] = cells_[std::size_t(*old)][std::size_t(*row)];
            // If row 2 is selected and a row is inserted at 0, the path becomes row 3. Deleted and
            // reloaded rows have no old row here, so they lose their selection.
            if (isSelected({*old, *row})) selection.push_back({int(s), int(i)});
        }
    }
    // Both are replaced before the gaps are loaded, because loadCell asks isSelected with new
    // paths and hooks may look up cells at their new positions.
    selected_ = std::move(selection);
    cells_ = std::move(next);
    for (std::size_t s = 0; s < cells_.size(); ++s) {
        for (std::size_t i = 0; i < cells_[s].size(); ++i) {
            if (!cells_[s][i]) cells_[s][i] = loadCell({int(s), int(i)});
        }
    }
    reloadSupplementaries(int(cells_.size()));
    relayout();
}

// MARK: Selection

template <class Cell>
bool SectionedCellView<Cell>::isSelected(IndexPath indexPath) const {
    return std::find(selected_.begin(), selected_.end(), indexPath) != selected_.end();
}

template <class Cell>
void SectionedCellView<Cell>::select(IndexPath indexPath, bool animated) {
    if (!allowsMultipleSelection_) {
        // Copied because deselect erases from selected_ during the loop.
        auto previous = selected_;
        for (auto& p : previous) {
            if (p != indexPath) deselect(p, animated);
        }
    }
    // The path is recorded even when there is no cell at it; loadCell consults this list when it
    // loads one.
    if (!isSelected(indexPath)) selected_.push_back(indexPath);
    if (auto cell = cellAt(indexPath)) showSelected(*cell, true, animated);
}

template <class Cell>
void SectionedCellView<Cell>::deselect(IndexPath indexPath, bool animated) {
    selected_.erase(std::remove(selected_.begin(), selected_.end(), indexPath), selected_.end());
    if (auto cell = cellAt(indexPath)) showSelected(*cell, false, animated);
}

template <class Cell>
void SectionedCellView<Cell>::userSelect(IndexPath indexPath) {
    // The hooks below run outside code that may release this view.
    auto keep = shared_from_this();
    if (!cellAt(indexPath)) return;
    // With multiple selection a tap toggles. With single selection, tapping the selected item goes
    // through willSelect and didSelect again.
    if (allowsMultipleSelection_ && isSelected(indexPath)) {
        // The hook may return nothing to refuse, or another path to redirect, so the result is
        // used from here on instead of the tapped path.
        auto target = willDeselect(indexPath);
        if (!target) return;
        deselect(*target, false);
        didDeselect(*target);
        return;
    }
    auto target = willSelect(indexPath);
    if (!target) return;
    if (!allowsMultipleSelection_) {
        // A copy again, since both deselect and the hooks can change the selection during the
        // loop.
        auto previous = selected_;
        for (auto& p : previous) {
            if (p == *target) continue;
            auto other = willDeselect(p);
            if (!other) continue;
            deselect(*other, false);
            didDeselect(*other);
        }
    }
    select(*target, false);
    didSelect(*target);
}

// MARK: Touches

template <class Cell>
Cell* SectionedCellView<Cell>::cellUnder(const Touch& touch) const {
    // Climbs from the touched view to the direct child of this view that contains it, so a touch
    // on a label deep in a cell finds the cell. Other direct children fail the cast and give null,
    // as does a touch on the background.
    for (View* v = touch.view().get(); v; v = v->superview()) {
        if (v->superview() == this) return dynamic_cast<Cell*>(v);
    }
    return nullptr;
}

template <class Cell>
void SectionedCellView<Cell>::endHighlight() {
    if (highlighted_) {
        // The cell is looked up by path and may be gone after a reload, hence the check.
        if (auto cell = cellAt(*highlighted_)) cell->setHighlighted(false);
    }
    trackedTouch_.reset();
    highlighted_.reset();
}

template <class Cell>
void SectionedCellView<Cell>::touchesBegan(const TouchSet& touches, const Event& event) {
    ScrollView::touchesBegan(touches, event);
    if (touches.empty() || !acceptsSelectionTouches()) return;
    Cell* cell = cellUnder(*touches.front());
    auto indexPath = cell ? indexPathForCell(*cell) : std::nullopt;
    // Refusing the highlight also prevents selection, because touchesEnded acts on a tracked touch
    // alone.
    if (!indexPath || !shouldHighlight(*indexPath)) return;
    // A cell without a selection style shows no highlight but is still tracked below, so it can be
    // selected.
    if (showsHighlight(*cell)) cell->setHighlighted(true);
    trackedTouch_ = touches.front();
    highlighted_ = indexPath;
}

template <class Cell>
void SectionedCellView<Cell>::touchesMoved(const TouchSet& touches, const Event& event) {
    ScrollView::touchesMoved(touches, event);
    auto tracked = trackedTouch_.lock();
    if (!tracked || !highlighted_) return;
    // Leaving the cell ends the tracking for good; sliding back in does not restore it.
    if (!frameAt(*highlighted_).contains(tracked->location(this))) endHighlight();
}

template <class Cell>
void SectionedCellView<Cell>::touchesEnded(const TouchSet& touches, const Event& event) {
    ScrollView::touchesEnded(touches, event);
    auto tracked = trackedTouch_.lock();
    // Another finger lifting leaves the highlight alone until the tracked touch itself ends.
    if (!tracked || !highlighted_ || std::find(touches.begin(), touches.end(), tracked) == touches.end()) return;
    // Copied first, because endHighlight clears highlighted_.
    IndexPath indexPath = *highlighted_;
    endHighlight();
    // The position is tested again, as the touch may have ended outside without a move being
    // reported. Selection comes last, after the tracking state is cleared, since its hooks can
    // reload or change the view.
    if (frameAt(indexPath).contains(tracked->location(this))) userSelect(indexPath);
}

template <class Cell>
void SectionedCellView<Cell>::touchesCancelled(const TouchSet& touches, const Event& event) {
    ScrollView::touchesCancelled(touches, event);
    // Clears the highlight without selecting, for instance when the touch is taken over by a
    // gesture.
    endHighlight();
}

// The member templates are defined in this source file, so each cell type needs an instantiation
// here. A further type would also need its own showsHighlight and showSelected overloads.
template class SectionedCellView<TableViewCell>;
template class SectionedCellView<CollectionViewCell>;

}  // namespace orbis::ui
