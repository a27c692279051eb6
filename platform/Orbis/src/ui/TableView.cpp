/*
 * Supplies the table-specific side of a sectioned cell view: it turns data source and delegate
 * answers into counts, cells, headers and footers, stacks them vertically, and records row and
 * section edits for batching. Cell reuse, selection and batch handling are reached through calls
 * such as dequeueCell, select and pendingBatch. The data source and delegate are held weakly and
 * locked at each use; most questions have a default when they are gone, but asking for a cell
 * throws. Section data in sections_ has to be rebuilt by reloadSupplementaries before layout or
 * the readers can use it.
 */
#include "Orbis/UI/TableView.hpp"

#include <algorithm>
#include <stdexcept>

#include "SectionUpdates.hpp"

namespace orbis::ui {

namespace {
// Pool key for the title views that loadSupplementaries makes when the delegate supplies no view.
const std::string titleViewIdentifier = "orbis.titleHeaderFooter";
}  // namespace

TableView::TableView(Rect frame, Style style)
    : SectionedCellView(frame, {"row", "tableUpdates", false}), style_(style) {
    setBackgroundColor(style == Style::plain ? Color::systemBackground() : Color::groupTableViewBackground());
    setAlwaysBounceVertical(true);
}

TableView::~TableView() = default;

void TableView::setDataSource(std::weak_ptr<TableViewDataSource> dataSource) {
    dataSource_ = std::move(dataSource);
    // Counts, titles and cells all come from the data source, so nothing loaded from the previous
    // one can be kept.
    reloadData();
}

void TableView::setDelegate(std::weak_ptr<TableViewDelegate> delegate) {
    delegate_ = std::move(delegate);
    // Layout asks the delegate for heights again. Its header and footer views are fetched in
    // loadSupplementaries, not during layout.
    setNeedsLayout();
}

// MARK: Registration and reuse

void TableView::registerCell(const std::string& reuseIdentifier, CellFactory factory) {
    registerFactory(reuseIdentifier, std::move(factory));
}

std::shared_ptr<TableViewCell> TableView::dequeueReusableCell(const std::string& reuseIdentifier) {
    return dequeueCell(reuseIdentifier);
}

std::shared_ptr<TableViewCell> TableView::dequeueReusableCell(const std::string& reuseIdentifier, IndexPath) {
    // The index path is not used; this overload differs from the one above in going through the
    // registered-cell lookup.
    return dequeueRegisteredCell(reuseIdentifier);
}

void TableView::registerHeaderFooter(const std::string& reuseIdentifier, HeaderFooterFactory factory) {
    headerFooterPool_.registerFactory(reuseIdentifier, std::move(factory));
}

std::shared_ptr<TableViewHeaderFooterView> TableView::dequeueReusableHeaderFooterView(
    const std::string& reuseIdentifier) {
    return headerFooterPool_.dequeue(reuseIdentifier);
}

// MARK: Loading

std::optional<std::vector<int>> TableView::countsFromDataSource() {
    auto ds = dataSource_.lock();
    // No value means there is no data source, which callers can tell apart from a source that
    // reports zero sections.
    if (!ds) return std::nullopt;
    // Negative answers are raised to 0 before the cast, since -1 converted to size_t would ask for
    // an enormous vector.
    std::vector<int> counts(std::size_t(std::max(0, ds->numberOfSections(*this))));
    for (std::size_t s = 0; s < counts.size(); ++s) counts[s] = std::max(0, ds->numberOfRowsInSection(*this, int(s)));
    return counts;
}

void TableView::recycleSupplementaries(Section& section) {
    // Iterates over the addresses of the two members, so the reset below empties the section's own
    // slots and not copies.
    for (auto* view : {&section.header, &section.footer}) {
        if (!*view) continue;
        (*view)->removeFromSuperview();
        // A delegate may supply any kind of View; one that is not a TableViewHeaderFooterView
        // casts to null here, so it does not enter the pool.
        headerFooterPool_.giveBack(std::dynamic_pointer_cast<TableViewHeaderFooterView>(*view));
        view->reset();
    }
}

void TableView::loadSupplementaries(int s) {
    auto ds = dataSource_.lock();
    auto dl = delegate_.lock();
    Section& section = sections_[std::size_t(s)];
    // Titles are stored even when the delegate's view takes their place, so headerTitle and
    // footerTitle still report them.
    section.headerTitle = ds ? ds->titleForHeaderInSection(*this, s) : std::nullopt;
    section.footerTitle = ds ? ds->titleForFooterInSection(*this, s) : std::nullopt;
    auto titled = [this](const std::optional<std::string>& title) -> std::shared_ptr<View> {
        if (!title) return nullptr;
        // Prefers a recycled title view. Its text is set in either case, which overwrites whatever
        // the view showed for an earlier section.
        auto view = dequeueReusableHeaderFooterView(titleViewIdentifier);
        if (!view) view = std::make_shared<TableViewHeaderFooterView>(titleViewIdentifier);
        view->textLabel()->setText(title);
        return view;
    };
    // The delegate's view wins; the title is only a fallback. If both are absent the slot stays
    // null and heightForHeader falls back to its other rules.
    section.header = dl ? dl->viewForHeaderInSection(*this, s) : nullptr;
    if (!section.header) section.header = titled(section.headerTitle);
    section.footer = dl ? dl->viewForFooterInSection(*this, s) : nullptr;
    if (!section.footer) section.footer = titled(section.footerTitle);
    if (section.header) addSubview(section.header);
    if (section.footer) addSubview(section.footer);
}

void TableView::reloadSupplementaries(int sectionCount) {
    // Old views must be detached before assign drops the section records, or they would remain on
    // screen as subviews that no section refers to.
    for (auto& section : sections_) recycleSupplementaries(section);
    sections_.assign(std::size_t(sectionCount), {});
    for (int s = 0; s < sectionCount; ++s) loadSupplementaries(s);
}

std::shared_ptr<TableViewCell> TableView::cellFromDataSource(IndexPath indexPath) {
    auto ds = dataSource_.lock();
    auto cell = ds ? ds->cellForRowAt(*this, indexPath) : nullptr;
    // A missing data source ends here too, because it leaves the cell null.
    if (!cell) {
        throw std::logic_error("table view data source returned no cell for row " + indexPath.description());
    }
    // Brings a new or recycled cell into line with the table's current mode, since setEditing
    // reaches only the cells visible at that moment.
    cell->setEditing(editing_);
    return cell;
}

void TableView::willDisplay(TableViewCell& cell, IndexPath indexPath) {
    if (auto dl = delegate_.lock()) dl->willDisplayCell(*this, cell, indexPath);
}

// MARK: Geometry

double TableView::heightForHeader(int s) const {
    const Section& section = sections_[std::size_t(s)];
    auto dl = delegate_.lock();
    // The delegate interface takes a non-const table, hence the cast in this const method.
    std::optional<double> asked = dl ? dl->heightForHeaderInSection(const_cast<TableView&>(*this), s) : std::nullopt;
    // The delegate's answer comes first, then the table-wide height. Either may be
    // automaticDimension, which moves on to fitting the view and then to the style default. A
    // table-wide height of 40 therefore wins over a header view that would fit in 28.
    double height = asked.value_or(sectionHeaderHeight_);
    // The sentinel is compared before clamping; other negative heights become 0.
    if (height != automaticDimension) return std::max(0.0, height);
    if (section.header) return section.header->systemLayoutSizeFitting(bounds().width()).height;
    // Without a header view, styles other than plain still leave 18 points between sections.
    return style_ == Style::plain ? 0 : 18;
}

double TableView::heightForFooter(int s) const {
    const Section& section = sections_[std::size_t(s)];
    auto dl = delegate_.lock();
    std::optional<double> asked = dl ? dl->heightForFooterInSection(const_cast<TableView&>(*this), s) : std::nullopt;
    // Follows the same sequence as heightForHeader, using the footer's own height property and
    // view.
    double height = asked.value_or(sectionFooterHeight_);
    if (height != automaticDimension) return std::max(0.0, height);
    if (section.footer) return section.footer->systemLayoutSizeFitting(bounds().width()).height;
    return style_ == Style::plain ? 0 : 18;
}

double TableView::heightForRow(IndexPath indexPath) const {
    auto dl = delegate_.lock();
    std::optional<double> asked = dl ? dl->heightForRowAt(const_cast<TableView&>(*this), indexPath) : std::nullopt;
    double height = asked.value_or(rowHeight_);
    if (height != automaticDimension) return std::max(0.0, height);
    // Only a row that currently has a cell can be measured. Others use the estimate, so a row's
    // height, and the position of all that follows it, may shift once its cell exists.
    auto cell = cellAt(indexPath);
    double fitted = cell ? cell->systemLayoutSizeFitting(bounds().width()).height : 0;
    // A fitted height of 0 is treated as no measurement, so the row does not collapse.
    if (fitted > 0) return fitted;
    return estimatedRowHeight_ > 0 ? estimatedRowHeight_ : TableViewCell::standardHeight;
}

void TableView::layoutCells() {
    double width = bounds().width();
    // Running top edge of the next item. A table header of 100, a section header of 28 and three
    // rows of 44 put the section footer at 260.
    double y = 0;
    if (tableHeaderView_) {
        // The table header and footer views keep the height they were given; only their position
        // and width are set here.
        double h = tableHeaderView_->frame().height();
        tableHeaderView_->setFrame({0, y, width, h});
        y += h;
    }
    for (std::size_t s = 0; s < sections_.size(); ++s) {
        Section& section = sections_[s];
        double header = heightForHeader(int(s));
        if (section.header) section.header->setFrame({0, y, width, header});
        y += header;
        for (int r = 0; r < numberOfRows(int(s)); ++r) {
            // Runs for every row in each pass, so a slow heightForRowAt in the delegate makes the
            // whole layout slow.
            double h = heightForRow({int(s), r});
            placeCell({int(s), r}, {0, y, width, h});
            y += h;
        }
        double footer = heightForFooter(int(s));
        if (section.footer) section.footer->setFrame({0, y, width, footer});
        y += footer;
    }
    if (tableFooterView_) {
        double h = tableFooterView_->frame().height();
        tableFooterView_->setFrame({0, y, width, h});
        y += h;
    }
    setContentSize({width, y});
    // Sized to the bounds, not to the content, and it adds nothing to the content height.
    if (backgroundView_) backgroundView_->setFrame(bounds());
}

void TableView::setRowHeight(double height) {
    rowHeight_ = height;
    setNeedsLayout();
}

void TableView::setSectionHeaderHeight(double height) {
    sectionHeaderHeight_ = height;
    setNeedsLayout();
}

void TableView::setSectionFooterHeight(double height) {
    sectionFooterHeight_ = height;
    setNeedsLayout();
}

void TableView::setTableHeaderView(std::shared_ptr<View> view) {
    // The old view is detached while the member still points to it. Passing null simply clears the
    // header.
    if (tableHeaderView_) tableHeaderView_->removeFromSuperview();
    tableHeaderView_ = std::move(view);
    if (tableHeaderView_) addSubview(tableHeaderView_);
    setNeedsLayout();
}

void TableView::setTableFooterView(std::shared_ptr<View> view) {
    if (tableFooterView_) tableFooterView_->removeFromSuperview();
    tableFooterView_ = std::move(view);
    if (tableFooterView_) addSubview(tableFooterView_);
    setNeedsLayout();
}

void TableView::setBackgroundView(std::shared_ptr<View> view) {
    if (backgroundView_) backgroundView_->removeFromSuperview();
    backgroundView_ = std::move(view);
    // Index 0 places it behind the cells and the other subviews.
    if (backgroundView_) insertSubview(backgroundView_, 0);
    setNeedsLayout();
}

void TableView::scrollToRow(IndexPath indexPath, ScrollPosition, bool animated) {
    Rect rect = rectForRow(indexPath);
    // The requested position is ignored: the row goes to the top, as far as the content allows.
    // With content 1000 high and bounds of 400, a row at 800 scrolls to 600. The lower limit of 0
    // also keeps the clamp range valid when the content is shorter than the bounds.
    double maxOffset = std::max(0.0, contentSize().height - bounds().height());
    setContentOffset({0, std::clamp(rect.minY(), 0.0, maxOffset)}, animated);
}

// MARK: Reading

std::shared_ptr<View> TableView::headerView(int s) const {
    // An index out of range yields null instead of failing. The sign is tested first because a
    // negative index would wrap when cast.
    return s >= 0 && std::size_t(s) < sections_.size() ? sections_[std::size_t(s)].header : nullptr;
}

std::shared_ptr<View> TableView::footerView(int s) const {
    return s >= 0 && std::size_t(s) < sections_.size() ? sections_[std::size_t(s)].footer : nullptr;
}

std::optional<std::string> TableView::headerTitle(int s) const {
    return s >= 0 && std::size_t(s) < sections_.size() ? sections_[std::size_t(s)].headerTitle : std::nullopt;
}

std::optional<std::string> TableView::footerTitle(int s) const {
    return s >= 0 && std::size_t(s) < sections_.size() ? sections_[std::size_t(s)].footerTitle : std::nullopt;
}

// MARK: Updates

void TableView::record(Update update) {
    // Brackets every edit in its own begin and end pair, so the single-call methods need no
    // explicit batch around them.
    beginUpdates();
    detail::UpdateBatch& batch = pendingBatch();
    switch (update.kind) {
        case Update::Kind::insertRows:
            batch.insertedRows.insert(batch.insertedRows.end(), update.rows.begin(), update.rows.end());
            break;
        case Update::Kind::deleteRows:
            batch.deletedRows.insert(batch.deletedRows.end(), update.rows.begin(), update.rows.end());
            break;
        case Update::Kind::reloadRows:
            batch.reloadedRows.insert(batch.reloadedRows.end(), update.rows.begin(), update.rows.end());
            break;
        case Update::Kind::moveRow:
            // A move enters the batch as a delete plus an insert, so only pendingUpdates_ still
            // shows it as a move. It relies on rows holding the source first and the destination
            // second, as moveRow passes them.
            batch.deletedRows.push_back(update.rows[0]);
            batch.insertedRows.push_back(update.rows[1]);
            break;
        case Update::Kind::insertSections:
            batch.insertedSections.insert(batch.insertedSections.end(), update.sections.begin(), update.sections.end());
            break;
        case Update::Kind::deleteSections:
            batch.deletedSections.insert(batch.deletedSections.end(), update.sections.begin(), update.sections.end());
            break;
        case Update::Kind::reloadSections:
            batch.reloadedSections.insert(batch.reloadedSections.end(), update.sections.begin(), update.sections.end());
            break;
    }
    // Must follow the switch, which still reads the update's rows and sections, and precede
    // endUpdates, so that the list is complete when the batch closes.
    pendingUpdates_.push_back(std::move(update));
    endUpdates();
}

void TableView::insertRows(const std::vector<IndexPath>& rows, RowAnimation a) {
    record({Update::Kind::insertRows, rows, {}, a});
}
void TableView::deleteRows(const std::vector<IndexPath>& rows, RowAnimation a) {
    record({Update::Kind::deleteRows, rows, {}, a});
}
void TableView::reloadRows(const std::vector<IndexPath>& rows, RowAnimation a) {
    record({Update::Kind::reloadRows, rows, {}, a});
}
void TableView::moveRow(IndexPath from, IndexPath to) {
    record({Update::Kind::moveRow, {from, to}, {}, RowAnimation::automatic});
}
void TableView::insertSections(const std::vector<int>& sections, RowAnimation a) {
    record({Update::Kind::insertSections, {}, sections, a});
}
void TableView::deleteSections(const std::vector<int>& sections, RowAnimation a) {
    record({Update::Kind::deleteSections, {}, sections, a});
}
void TableView::reloadSections(const std::vector<int>& sections, RowAnimation a) {
    record({Update::Kind::reloadSections, {}, sections, a});
}

void TableView::willApplyBatch() {
    // Replaces the previous batch's record. The explicit clear is needed because a moved-from
    // vector has unspecified contents.
    lastUpdates_ = std::move(pendingUpdates_);
    pendingUpdates_.clear();
}

// MARK: Selection

std::optional<IndexPath> TableView::indexPathForSelectedRow() const {
    // With several rows selected, this reports only the first in selection order.
    if (selection().empty()) return std::nullopt;
    return selection().front();
}

void TableView::selectRow(std::optional<IndexPath> indexPath, bool animated, ScrollPosition position) {
    if (!indexPath) {
        // Works on a copy, so changes that deselect makes to the selection cannot disturb the
        // loop.
        auto all = selection();
        for (auto& p : all) deselect(p, animated);
        return;
    }
    select(*indexPath, animated);
    if (position != ScrollPosition::none) scrollToRow(*indexPath, position, animated);
}

bool TableView::acceptsSelectionTouches() const {
    // While editing, both flags must be set; otherwise allowsSelection alone decides.
    return allowsSelection() && (!editing_ || allowsSelectionDuringEditing_);
}

bool TableView::shouldHighlight(IndexPath indexPath) {
    auto dl = delegate_.lock();
    return !dl || dl->shouldHighlightRowAt(*this, indexPath);
}

std::optional<IndexPath> TableView::willSelect(IndexPath indexPath) {
    auto dl = delegate_.lock();
    // The delegate's answer is passed on unchanged, so it may name another row or none. Without a
    // delegate the proposed row goes through.
    return dl ? dl->willSelectRowAt(*this, indexPath) : std::optional(indexPath);
}

std::optional<IndexPath> TableView::willDeselect(IndexPath indexPath) {
    auto dl = delegate_.lock();
    return dl ? dl->willDeselectRowAt(*this, indexPath) : std::optional(indexPath);
}

void TableView::didSelect(IndexPath indexPath) {
    if (auto dl = delegate_.lock()) dl->didSelectRowAt(*this, indexPath);
}

void TableView::didDeselect(IndexPath indexPath) {
    if (auto dl = delegate_.lock()) dl->didDeselectRowAt(*this, indexPath);
}

// MARK: Editing

void TableView::setEditing(bool editing, bool animated) {
    // Stored before the loop so that cells fetched later pick up the same mode in
    // cellFromDataSource.
    editing_ = editing;
    for (auto& cell : visibleCells()) cell->setEditing(editing, animated);
}

bool TableView::userCommitEditing(CellEditingStyle style, IndexPath indexPath) {
    // Holds the table alive through the callbacks below, any of which might release its last
    // outside reference. The table must itself be owned by a shared_ptr, or this throws.
    auto keep = shared_from_this();
    auto ds = dataSource_.lock();
    // Refuses a row that has no cell at present, as well as one the data source says is not
    // editable.
    if (!ds || !cellForRow(indexPath) || !ds->canEditRowAt(*this, indexPath)) return false;
    auto dl = delegate_.lock();
    // Without a delegate only deletion is allowed, so an insert request returns false. A style of
    // none is refused even if the delegate answers none.
    CellEditingStyle allowed = dl ? dl->editingStyleForRowAt(*this, indexPath) : CellEditingStyle::delete_;
    if (allowed != style || style == CellEditingStyle::none) return false;
    ds->commitEditingStyle(*this, style, indexPath);
    // True means the commit reached the data source. Changing the rows is left to that callback.
    return true;
}

}  // namespace orbis::ui
