#pragma once
// What a table and a collection have in common: sections of cells made by a
// data source, loaded lazily (on the first layout pass, and after
// reloadData() on the next one), cells given back by reloads kept in a reuse
// pool by identifier, selection, the highlight of a touched cell, and batched
// updates checked against the data source's new counts. Every cell the data
// source hands over shows whether its index path is selected.
//
// A touch on a cell highlights it; moving off the cell takes the highlight
// back for good; lifting the finger over the cell selects it through the
// delegate (willSelect may redirect or refuse; the previous selection is
// deselected unless multiple selection is on). Code's select/deselect call
// no delegate.
//
// A table or collection adds its own layout and its own data source and
// delegate protocols through the hooks below. `Cell` is TableViewCell or
// CollectionViewCell (the two instantiations live in the library).

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Orbis/UI/IndexPath.hpp"
#include "Orbis/UI/ReusePool.hpp"
#include "Orbis/UI/ScrollView.hpp"

namespace orbis::ui {

namespace detail {
struct UpdateBatch;
}

template <class Cell>
class SectionedCellView : public ScrollView {
public:
    ~SectionedCellView() override;

    void reloadData();
    int numberOfSections();
    std::optional<IndexPath> indexPathForCell(const Cell& cell) const;
    // No viewport: every item is realised as a cell, so these are all cells.
    std::vector<std::shared_ptr<Cell>> visibleCells() const;

    void performBatchUpdates(const std::function<void()>& updates, std::function<void(bool)> completion = {});

    bool allowsSelection() const { return allowsSelection_; }
    void setAllowsSelection(bool allows) { allowsSelection_ = allows; }
    bool allowsMultipleSelection() const { return allowsMultipleSelection_; }
    void setAllowsMultipleSelection(bool allows) { allowsMultipleSelection_ = allows; }

    void layoutSubviews() override;
    void touchesBegan(const TouchSet& touches, const Event& event) override;
    void touchesMoved(const TouchSet& touches, const Event& event) override;
    void touchesEnded(const TouchSet& touches, const Event& event) override;
    void touchesCancelled(const TouchSet& touches, const Event& event) override;

protected:
    using Factory = typename ReusePool<Cell>::Factory;

    // What differs between the kinds beyond the hooks.
    struct Kind {
        const char* itemName;          // in update faults: "row", "item"
        const char* updatesAnimation;  // the AnimationInfo kind of performBatchUpdates
        bool selectionSurvivesReload;  // items still there stay selected
    };

    SectionedCellView(Rect frame, Kind kind);

    void registerFactory(const std::string& reuseIdentifier, Factory factory);
    bool isRegistered(const std::string& reuseIdentifier) const { return pool_.isRegistered(reuseIdentifier); }
    // A pooled cell (prepared for reuse), else a new one of the registered
    // class, else nothing.
    std::shared_ptr<Cell> dequeueCell(const std::string& reuseIdentifier);
    // As above, but an identifier nobody registered is a fault (throws).
    std::shared_ptr<Cell> dequeueRegisteredCell(const std::string& reuseIdentifier);

    void ensureLoaded();
    int itemCount(int section);
    std::shared_ptr<Cell> cellAt(IndexPath indexPath) const;
    std::vector<IndexPath> indexPaths() const;
    Rect frameAt(IndexPath indexPath) const;
    // For layoutCells(): gives the cell its frame and remembers it.
    void placeCell(IndexPath indexPath, Rect frame);

    // Updates between begin and end gather in pendingBatch() and are applied
    // at the outermost end.
    void beginUpdates();
    void endUpdates();
    detail::UpdateBatch& pendingBatch() { return *batch_; }

    const std::vector<IndexPath>& selection() const { return selected_; }
    bool isSelected(IndexPath indexPath) const;
    void select(IndexPath indexPath, bool animated);
    void deselect(IndexPath indexPath, bool animated);
    // What a user's tap on an item does.
    void userSelect(IndexPath indexPath);

private:
    // The data source's number of items per section; nothing without a data source.
    virtual std::optional<std::vector<int>> countsFromDataSource() = 0;
    // The data source's cell for an item, made ready for its kind; loadCell()
    // then shows the item's selection on it and adds it as a subview.
    virtual std::shared_ptr<Cell> cellFromDataSource(IndexPath indexPath) = 0;
    // Told of each loaded cell just before it is shown.
    virtual void willDisplay(Cell& /*cell*/, IndexPath /*indexPath*/) {}
    // Frames every cell (placeCell) and sets the content size.
    virtual void layoutCells() = 0;
    // Renews what the view keeps per section besides cells; on a reload
    // before the cells are asked for, in a batch after.
    virtual void reloadSupplementaries(int /*sectionCount*/) {}
    virtual void willApplyBatch() {}
    // Whether touches may highlight and select now.
    virtual bool acceptsSelectionTouches() const { return allowsSelection_; }
    // The delegate's answers; the defaults are those of no delegate.
    virtual bool shouldHighlight(IndexPath) { return true; }
    virtual std::optional<IndexPath> willSelect(IndexPath indexPath) { return indexPath; }
    virtual std::optional<IndexPath> willDeselect(IndexPath indexPath) { return indexPath; }
    virtual void didSelect(IndexPath) {}
    virtual void didDeselect(IndexPath) {}

    void loadData();
    std::shared_ptr<Cell> loadCell(IndexPath indexPath);
    void relayout();
    void applyBatch();
    void recycle(const std::shared_ptr<Cell>& cell);
    Cell* cellUnder(const Touch& touch) const;
    void endHighlight();

    Kind kind_;
    ReusePool<Cell> pool_;
    std::vector<std::vector<std::shared_ptr<Cell>>> cells_;
    std::vector<std::vector<Rect>> frames_;
    std::vector<IndexPath> selected_;
    bool loaded_ = false;
    bool reloadPending_ = false;
    int updateDepth_ = 0;
    std::unique_ptr<detail::UpdateBatch> batch_;
    bool allowsSelection_ = true;
    bool allowsMultipleSelection_ = false;
    std::weak_ptr<Touch> trackedTouch_;
    std::optional<IndexPath> highlighted_;
};

}  // namespace orbis::ui
