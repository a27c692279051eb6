#pragma once
// A table: sections of rows, each row a cell the data source makes, with
// optional section headers and footers (titles or views), selection through
// the delegate, and batched updates. Loading, reuse, touches, selection and
// update checks are SectionedCellView's; the table adds rows one below the
// other, headers and footers, heights and editing. The data source and the
// delegate are held weakly.
//
// Cells given back by reloads go to a reuse pool by identifier;
// dequeueReusableCell hands them out again (prepareForReuse) or makes a
// registered class. A reload drops the selection.
//
// Updates (insert/delete/reload of rows and sections, inside
// beginUpdates/endUpdates or performBatchUpdates, or alone) are checked like
// the platform does: the data source's new counts must equal the old counts
// plus inserts minus deletes, else std::logic_error. Rows that survive keep
// their cells; inserted and reloaded rows are asked of the data source.
//
// A tap on a cell selects it: willSelectRowAt may redirect or refuse, then
// the previous selection is deselected (willDeselectRowAt, didDeselectRowAt)
// unless multiple selection is on, then didSelectRowAt. selectRow/deselectRow
// in code call no delegate.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Orbis/UI/IndexPath.hpp"
#include "Orbis/UI/SectionedCellView.hpp"
#include "Orbis/UI/TableViewCell.hpp"

namespace orbis::ui {

class TableView;

class TableViewDataSource {
public:
    virtual ~TableViewDataSource() = default;
    virtual int numberOfSections(TableView&) { return 1; }
    virtual int numberOfRowsInSection(TableView&, int section) = 0;
    virtual std::shared_ptr<TableViewCell> cellForRowAt(TableView&, IndexPath indexPath) = 0;
    virtual std::optional<std::string> titleForHeaderInSection(TableView&, int /*section*/) { return std::nullopt; }
    virtual std::optional<std::string> titleForFooterInSection(TableView&, int /*section*/) { return std::nullopt; }
    virtual bool canEditRowAt(TableView&, IndexPath) { return true; }
    virtual void commitEditingStyle(TableView&, CellEditingStyle, IndexPath) {}
};

// Every method has a default; nothing (or the table's own value) means "not
// answered".
class TableViewDelegate {
public:
    virtual ~TableViewDelegate() = default;
    virtual std::optional<IndexPath> willSelectRowAt(TableView&, IndexPath indexPath) { return indexPath; }
    virtual void didSelectRowAt(TableView&, IndexPath) {}
    virtual std::optional<IndexPath> willDeselectRowAt(TableView&, IndexPath indexPath) { return indexPath; }
    virtual void didDeselectRowAt(TableView&, IndexPath) {}
    virtual bool shouldHighlightRowAt(TableView&, IndexPath) { return true; }
    virtual std::optional<double> heightForRowAt(TableView&, IndexPath) { return std::nullopt; }
    virtual std::optional<double> estimatedHeightForRowAt(TableView&, IndexPath) { return std::nullopt; }
    virtual std::shared_ptr<View> viewForHeaderInSection(TableView&, int /*section*/) { return nullptr; }
    virtual std::shared_ptr<View> viewForFooterInSection(TableView&, int /*section*/) { return nullptr; }
    virtual std::optional<double> heightForHeaderInSection(TableView&, int /*section*/) { return std::nullopt; }
    virtual std::optional<double> heightForFooterInSection(TableView&, int /*section*/) { return std::nullopt; }
    virtual void willDisplayCell(TableView&, TableViewCell&, IndexPath) {}
    virtual CellEditingStyle editingStyleForRowAt(TableView&, IndexPath) { return CellEditingStyle::delete_; }
    virtual void accessoryButtonTappedForRowWith(TableView&, IndexPath) {}
};

enum class RowAnimation { fade, right, left, top, bottom, none, middle, automatic };

extern template class SectionedCellView<TableViewCell>;

class TableView : public SectionedCellView<TableViewCell> {
public:
    enum class Style { plain, grouped, insetGrouped };
    enum class SeparatorStyle { none, singleLine };
    enum class ScrollPosition { none, top, middle, bottom };
    // A height that the table works out itself (self-sizing).
    static constexpr double automaticDimension = -1;
    using CellFactory = std::function<std::shared_ptr<TableViewCell>(const std::string& reuseIdentifier)>;
    using HeaderFooterFactory = ReusePool<TableViewHeaderFooterView>::Factory;

    // One operation of a batch, as the table applied it (for inspection).
    struct Update {
        enum class Kind { insertRows, deleteRows, reloadRows, insertSections, deleteSections, reloadSections, moveRow };
        Kind kind;
        std::vector<IndexPath> rows;
        std::vector<int> sections;
        RowAnimation animation = RowAnimation::automatic;
    };

    explicit TableView(Rect frame = {}, Style style = Style::plain);
    ~TableView() override;

    Style style() const { return style_; }
    std::weak_ptr<TableViewDataSource> dataSource() const { return dataSource_; }
    void setDataSource(std::weak_ptr<TableViewDataSource> dataSource);
    std::weak_ptr<TableViewDelegate> delegate() const { return delegate_; }
    void setDelegate(std::weak_ptr<TableViewDelegate> delegate);

    // Registration and reuse.
    void registerCell(const std::string& reuseIdentifier, CellFactory factory);
    template <class Cell>
    void registerClass(const std::string& reuseIdentifier) {
        registerCell(reuseIdentifier, [](const std::string& id) {
            return std::make_shared<Cell>(CellStyle::default_, std::optional<std::string>(id));
        });
    }
    using SectionedCellView::isRegistered;
    // A pooled cell, else a new one of the registered class, else nothing.
    std::shared_ptr<TableViewCell> dequeueReusableCell(const std::string& reuseIdentifier);
    // As above, but an identifier nobody registered is a fault (throws).
    std::shared_ptr<TableViewCell> dequeueReusableCell(const std::string& reuseIdentifier, IndexPath indexPath);
    void registerHeaderFooter(const std::string& reuseIdentifier, HeaderFooterFactory factory);
    std::shared_ptr<TableViewHeaderFooterView> dequeueReusableHeaderFooterView(const std::string& reuseIdentifier);

    // Data.
    int numberOfRows(int section) { return itemCount(section); }
    std::shared_ptr<TableViewCell> cellForRow(IndexPath indexPath) const { return cellAt(indexPath); }
    std::vector<IndexPath> indexPathsForVisibleRows() const { return indexPaths(); }
    // The header or footer shown for a section (a view of the delegate's, or
    // a header-footer view showing the title), or nothing.
    std::shared_ptr<View> headerView(int section) const;
    std::shared_ptr<View> footerView(int section) const;
    std::optional<std::string> headerTitle(int section) const;
    std::optional<std::string> footerTitle(int section) const;
    Rect rectForRow(IndexPath indexPath) const { return frameAt(indexPath); }

    // Updates.
    using SectionedCellView::beginUpdates;
    using SectionedCellView::endUpdates;
    void insertRows(const std::vector<IndexPath>& rows, RowAnimation animation);
    void deleteRows(const std::vector<IndexPath>& rows, RowAnimation animation);
    void reloadRows(const std::vector<IndexPath>& rows, RowAnimation animation);
    void moveRow(IndexPath from, IndexPath to);
    void insertSections(const std::vector<int>& sections, RowAnimation animation);
    void deleteSections(const std::vector<int>& sections, RowAnimation animation);
    void reloadSections(const std::vector<int>& sections, RowAnimation animation);
    // The operations of the most recent batch.
    const std::vector<Update>& lastUpdates() const { return lastUpdates_; }

    // Selection.
    std::optional<IndexPath> indexPathForSelectedRow() const;
    const std::vector<IndexPath>& indexPathsForSelectedRows() const { return selection(); }
    void selectRow(std::optional<IndexPath> indexPath, bool animated, ScrollPosition position = ScrollPosition::none);
    void deselectRow(IndexPath indexPath, bool animated) { deselect(indexPath, animated); }
    bool allowsSelectionDuringEditing() const { return allowsSelectionDuringEditing_; }
    void setAllowsSelectionDuringEditing(bool allows) { allowsSelectionDuringEditing_ = allows; }
    // What a user's tap on a row does (the delegate's will/did select).
    void userSelectRow(IndexPath indexPath) { userSelect(indexPath); }

    // Editing.
    bool isEditing() const { return editing_; }
    void setEditing(bool editing, bool animated);
    // A user's delete (swipe or editing control) or insert on a row: asks
    // canEditRowAt and the editing style, then commits through the data
    // source. Answers whether it was committed.
    bool userCommitEditing(CellEditingStyle style, IndexPath indexPath);

    // Geometry.
    double rowHeight() const { return rowHeight_; }
    void setRowHeight(double height);
    double estimatedRowHeight() const { return estimatedRowHeight_; }
    void setEstimatedRowHeight(double height) { estimatedRowHeight_ = height; }
    double sectionHeaderHeight() const { return sectionHeaderHeight_; }
    void setSectionHeaderHeight(double height);
    double sectionFooterHeight() const { return sectionFooterHeight_; }
    void setSectionFooterHeight(double height);
    double estimatedSectionHeaderHeight() const { return estimatedHeaderHeight_; }
    void setEstimatedSectionHeaderHeight(double height) { estimatedHeaderHeight_ = height; }
    double estimatedSectionFooterHeight() const { return estimatedFooterHeight_; }
    void setEstimatedSectionFooterHeight(double height) { estimatedFooterHeight_ = height; }
    SeparatorStyle separatorStyle() const { return separatorStyle_; }
    void setSeparatorStyle(SeparatorStyle style) { separatorStyle_ = style; }
    const std::shared_ptr<View>& tableHeaderView() const { return tableHeaderView_; }
    void setTableHeaderView(std::shared_ptr<View> view);
    const std::shared_ptr<View>& tableFooterView() const { return tableFooterView_; }
    void setTableFooterView(std::shared_ptr<View> view);
    const std::shared_ptr<View>& backgroundView() const { return backgroundView_; }
    void setBackgroundView(std::shared_ptr<View> view);
    void scrollToRow(IndexPath indexPath, ScrollPosition position, bool animated);

private:
    struct Section {
        std::optional<std::string> headerTitle;
        std::optional<std::string> footerTitle;
        std::shared_ptr<View> header;
        std::shared_ptr<View> footer;
    };

    std::optional<std::vector<int>> countsFromDataSource() override;
    std::shared_ptr<TableViewCell> cellFromDataSource(IndexPath indexPath) override;
    void willDisplay(TableViewCell& cell, IndexPath indexPath) override;
    void layoutCells() override;
    void reloadSupplementaries(int sectionCount) override;
    void willApplyBatch() override;
    bool acceptsSelectionTouches() const override;
    bool shouldHighlight(IndexPath indexPath) override;
    std::optional<IndexPath> willSelect(IndexPath indexPath) override;
    std::optional<IndexPath> willDeselect(IndexPath indexPath) override;
    void didSelect(IndexPath indexPath) override;
    void didDeselect(IndexPath indexPath) override;

    void loadSupplementaries(int section);
    void recycleSupplementaries(Section& section);
    double heightForHeader(int section) const;
    double heightForFooter(int section) const;
    double heightForRow(IndexPath indexPath) const;
    void record(Update update);

    Style style_;
    std::weak_ptr<TableViewDataSource> dataSource_;
    std::weak_ptr<TableViewDelegate> delegate_;
    ReusePool<TableViewHeaderFooterView> headerFooterPool_;
    std::vector<Section> sections_;
    std::vector<Update> pendingUpdates_;
    std::vector<Update> lastUpdates_;
    bool allowsSelectionDuringEditing_ = false;
    bool editing_ = false;
    double rowHeight_ = automaticDimension;
    double estimatedRowHeight_ = automaticDimension;
    double sectionHeaderHeight_ = automaticDimension;
    double sectionFooterHeight_ = automaticDimension;
    double estimatedHeaderHeight_ = automaticDimension;
    double estimatedFooterHeight_ = automaticDimension;
    SeparatorStyle separatorStyle_ = SeparatorStyle::singleLine;
    std::shared_ptr<View> tableHeaderView_;
    std::shared_ptr<View> tableFooterView_;
    std::shared_ptr<View> backgroundView_;
};

}  // namespace orbis::ui
