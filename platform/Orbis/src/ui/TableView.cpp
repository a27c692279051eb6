#include "Orbis/UI/TableView.hpp"

#include <algorithm>
#include <stdexcept>

#include "Orbis/UI/Animator.hpp"
#include "Orbis/UI/RefreshControl.hpp"
#include "Orbis/UI/Touch.hpp"
#include "SectionUpdates.hpp"

namespace orbis::ui {

namespace {
const std::string titleViewIdentifier = "orbis.titleHeaderFooter";
constexpr std::size_t poolLimit = 64;
}  // namespace

struct TableView::Batch : detail::UpdateBatch {
    std::vector<Update> records;
};

TableView::TableView(Rect frame, Style style) : ScrollView(frame), style_(style) {
    setBackgroundColor(style == Style::plain ? Color::systemBackground() : Color::groupTableViewBackground());
    setAlwaysBounceVertical(true);
}

TableView::~TableView() = default;

void TableView::setDataSource(std::weak_ptr<TableViewDataSource> dataSource) {
    dataSource_ = std::move(dataSource);
    reloadData();
}

void TableView::setDelegate(std::weak_ptr<TableViewDelegate> delegate) {
    delegate_ = std::move(delegate);
    setNeedsLayout();
}

// MARK: Registration and reuse

void TableView::registerCell(const std::string& reuseIdentifier, CellFactory factory) {
    cellFactories_[reuseIdentifier] = std::move(factory);
}

std::shared_ptr<TableViewCell> TableView::dequeueReusableCell(const std::string& reuseIdentifier) {
    auto pool = cellPool_.find(reuseIdentifier);
    if (pool != cellPool_.end() && !pool->second.empty()) {
        auto cell = pool->second.back();
        pool->second.pop_back();
        cell->prepareForReuse();
        return cell;
    }
    auto factory = cellFactories_.find(reuseIdentifier);
    if (factory != cellFactories_.end() && factory->second) return factory->second(reuseIdentifier);
    return nullptr;
}

std::shared_ptr<TableViewCell> TableView::dequeueReusableCell(const std::string& reuseIdentifier, IndexPath) {
    auto cell = dequeueReusableCell(reuseIdentifier);
    if (!cell) {
        throw std::logic_error("unable to dequeue a cell with identifier " + reuseIdentifier +
                               " - must register a class for the identifier");
    }
    return cell;
}

void TableView::registerHeaderFooter(const std::string& reuseIdentifier, HeaderFooterFactory factory) {
    headerFooterFactories_[reuseIdentifier] = std::move(factory);
}

std::shared_ptr<TableViewHeaderFooterView> TableView::dequeueReusableHeaderFooterView(
    const std::string& reuseIdentifier) {
    auto pool = headerFooterPool_.find(reuseIdentifier);
    if (pool != headerFooterPool_.end() && !pool->second.empty()) {
        auto view = pool->second.back();
        pool->second.pop_back();
        view->prepareForReuse();
        return view;
    }
    auto factory = headerFooterFactories_.find(reuseIdentifier);
    if (factory != headerFooterFactories_.end() && factory->second) return factory->second(reuseIdentifier);
    return nullptr;
}

// MARK: Loading

void TableView::reloadData() {
    reloadPending_ = true;
    setNeedsLayout();
}

void TableView::ensureLoaded() {
    if (!loaded_) loadData();
}

int TableView::numberOfSections() {
    ensureLoaded();
    return int(sections_.size());
}

int TableView::numberOfRows(int section) {
    ensureLoaded();
    return section >= 0 && section < int(sections_.size()) ? sections_[std::size_t(section)].rows : 0;
}

void TableView::recycle(const std::shared_ptr<TableViewCell>& cell) {
    if (!cell) return;
    cell->removeFromSuperview();
    cell->setHighlighted(false);
    if (cell->reuseIdentifier()) {
        auto& pool = cellPool_[*cell->reuseIdentifier()];
        if (pool.size() < poolLimit && std::find(pool.begin(), pool.end(), cell) == pool.end()) pool.push_back(cell);
    }
}

void TableView::recycleSupplementaries(Section& section) {
    for (auto* view : {&section.header, &section.footer}) {
        if (!*view) continue;
        (*view)->removeFromSuperview();
        if (auto hf = std::dynamic_pointer_cast<TableViewHeaderFooterView>(*view); hf && hf->reuseIdentifier()) {
            auto& pool = headerFooterPool_[*hf->reuseIdentifier()];
            if (pool.size() < poolLimit) pool.push_back(hf);
        }
        view->reset();
    }
}

void TableView::loadSupplementaries(int s) {
    auto ds = dataSource_.lock();
    auto dl = delegate_.lock();
    Section& section = sections_[std::size_t(s)];
    section.headerTitle = ds ? ds->titleForHeaderInSection(*this, s) : std::nullopt;
    section.footerTitle = ds ? ds->titleForFooterInSection(*this, s) : std::nullopt;
    auto titled = [this](const std::optional<std::string>& title) -> std::shared_ptr<View> {
        if (!title) return nullptr;
        auto view = dequeueReusableHeaderFooterView(titleViewIdentifier);
        if (!view) view = std::make_shared<TableViewHeaderFooterView>(titleViewIdentifier);
        view->textLabel()->setText(title);
        return view;
    };
    section.header = dl ? dl->viewForHeaderInSection(*this, s) : nullptr;
    if (!section.header) section.header = titled(section.headerTitle);
    section.footer = dl ? dl->viewForFooterInSection(*this, s) : nullptr;
    if (!section.footer) section.footer = titled(section.footerTitle);
    if (section.header) addSubview(section.header);
    if (section.footer) addSubview(section.footer);
}

std::shared_ptr<TableViewCell> TableView::makeCell(IndexPath indexPath) {
    auto ds = dataSource_.lock();
    auto cell = ds ? ds->cellForRowAt(*this, indexPath) : nullptr;
    if (!cell) {
        throw std::logic_error("table view data source returned no cell for row " + indexPath.description());
    }
    cell->setEditing(editing_);
    cell->setSelected(std::find(selected_.begin(), selected_.end(), indexPath) != selected_.end());
    if (cell->superview() != this) addSubview(cell);
    if (auto dl = delegate_.lock()) dl->willDisplayCell(*this, *cell, indexPath);
    return cell;
}

void TableView::loadData() {
    auto keep = shared_from_this();
    loaded_ = true;
    reloadPending_ = false;
    for (auto& row : cells_) {
        for (auto& cell : row) recycle(cell);
    }
    for (auto& section : sections_) recycleSupplementaries(section);
    cells_.clear();
    sections_.clear();
    selected_.clear();
    auto ds = dataSource_.lock();
    if (ds) {
        int count = std::max(0, ds->numberOfSections(*this));
        sections_.resize(std::size_t(count));
        for (int s = 0; s < count; ++s)
            sections_[std::size_t(s)].rows = std::max(0, ds->numberOfRowsInSection(*this, s));
        for (int s = 0; s < count; ++s) loadSupplementaries(s);
        std::vector<std::vector<std::shared_ptr<TableViewCell>>> cells(static_cast<std::size_t>(count));
        for (int s = 0; s < count; ++s) {
            for (int r = 0; r < sections_[std::size_t(s)].rows; ++r) cells[std::size_t(s)].push_back(makeCell({s, r}));
        }
        cells_ = std::move(cells);
    }
    layoutRows();
}

// MARK: Geometry

double TableView::heightForHeader(int s) const {
    const Section& section = sections_[std::size_t(s)];
    auto dl = delegate_.lock();
    std::optional<double> asked = dl ? dl->heightForHeaderInSection(const_cast<TableView&>(*this), s) : std::nullopt;
    double height = asked.value_or(sectionHeaderHeight_);
    if (height != automaticDimension) return std::max(0.0, height);
    if (section.header) return section.header->systemLayoutSizeFitting(bounds().width()).height;
    return style_ == Style::plain ? 0 : 18;
}

double TableView::heightForFooter(int s) const {
    const Section& section = sections_[std::size_t(s)];
    auto dl = delegate_.lock();
    std::optional<double> asked = dl ? dl->heightForFooterInSection(const_cast<TableView&>(*this), s) : std::nullopt;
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
    const auto& cell = cells_[std::size_t(indexPath.section)][std::size_t(indexPath.row)];
    double fitted = cell ? cell->systemLayoutSizeFitting(bounds().width()).height : 0;
    if (fitted > 0) return fitted;
    return estimatedRowHeight_ > 0 ? estimatedRowHeight_ : TableViewCell::standardHeight;
}

void TableView::layoutRows() {
    double width = bounds().width();
    double y = 0;
    if (tableHeaderView_) {
        double h = tableHeaderView_->frame().height();
        tableHeaderView_->setFrame({0, y, width, h});
        y += h;
    }
    rowRects_.assign(sections_.size(), {});
    for (std::size_t s = 0; s < sections_.size(); ++s) {
        Section& section = sections_[s];
        double header = heightForHeader(int(s));
        if (section.header) section.header->setFrame({0, y, width, header});
        y += header;
        for (int r = 0; r < section.rows && std::size_t(r) < cells_[s].size(); ++r) {
            double h = heightForRow({int(s), r});
            Rect rect{0, y, width, h};
            rowRects_[s].push_back(rect);
            cells_[s][std::size_t(r)]->setFrame(rect);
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
    if (backgroundView_) backgroundView_->setFrame(bounds());
}

void TableView::layoutSubviews() {
    ScrollView::layoutSubviews();
    if (!loaded_ || reloadPending_) {
        loadData();
    } else {
        layoutRows();
    }
}

Rect TableView::rectForRow(IndexPath p) const {
    if (p.section < 0 || std::size_t(p.section) >= rowRects_.size()) return {};
    const auto& rows = rowRects_[std::size_t(p.section)];
    return p.row >= 0 && std::size_t(p.row) < rows.size() ? rows[std::size_t(p.row)] : Rect{};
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
    if (backgroundView_) insertSubview(backgroundView_, 0);
    setNeedsLayout();
}

void TableView::scrollToRow(IndexPath indexPath, ScrollPosition, bool animated) {
    Rect rect = rectForRow(indexPath);
    double maxOffset = std::max(0.0, contentSize().height - bounds().height());
    setContentOffset({0, std::clamp(rect.minY(), 0.0, maxOffset)}, animated);
}

// MARK: Reading

std::shared_ptr<TableViewCell> TableView::cellForRow(IndexPath p) const {
    if (p.section < 0 || std::size_t(p.section) >= cells_.size()) return nullptr;
    const auto& rows = cells_[std::size_t(p.section)];
    return p.row >= 0 && std::size_t(p.row) < rows.size() ? rows[std::size_t(p.row)] : nullptr;
}

std::optional<IndexPath> TableView::indexPathForCell(const TableViewCell& cell) const {
    for (std::size_t s = 0; s < cells_.size(); ++s) {
        for (std::size_t r = 0; r < cells_[s].size(); ++r) {
            if (cells_[s][r].get() == &cell) return IndexPath{int(s), int(r)};
        }
    }
    return std::nullopt;
}

std::vector<std::shared_ptr<TableViewCell>> TableView::visibleCells() const {
    std::vector<std::shared_ptr<TableViewCell>> result;
    for (auto& row : cells_) result.insert(result.end(), row.begin(), row.end());
    return result;
}

std::vector<IndexPath> TableView::indexPathsForVisibleRows() const {
    std::vector<IndexPath> result;
    for (std::size_t s = 0; s < cells_.size(); ++s) {
        for (std::size_t r = 0; r < cells_[s].size(); ++r) result.push_back({int(s), int(r)});
    }
    return result;
}

std::shared_ptr<View> TableView::headerView(int s) const {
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

void TableView::beginUpdates() {
    if (updateDepth_++ == 0) {
        ensureLoaded();
        batch_ = std::make_unique<Batch>();
    }
}

void TableView::endUpdates() {
    if (updateDepth_ == 0) return;
    if (--updateDepth_ > 0) return;
    applyBatch();
}

void TableView::performBatchUpdates(const std::function<void()>& updates, std::function<void(bool)> completion) {
    beginUpdates();
    if (updates) updates();
    endUpdates();
    Animator::shared().add({"tableUpdates", Seconds(0.3), {}, std::nullopt}, std::move(completion));
}

void TableView::record(Update update) {
    bool implicit = updateDepth_ == 0;
    if (implicit) beginUpdates();
    switch (update.kind) {
        case Update::Kind::insertRows:
            batch_->insertedRows.insert(batch_->insertedRows.end(), update.rows.begin(), update.rows.end());
            break;
        case Update::Kind::deleteRows:
            batch_->deletedRows.insert(batch_->deletedRows.end(), update.rows.begin(), update.rows.end());
            break;
        case Update::Kind::reloadRows:
            batch_->reloadedRows.insert(batch_->reloadedRows.end(), update.rows.begin(), update.rows.end());
            break;
        case Update::Kind::moveRow:
            batch_->deletedRows.push_back(update.rows[0]);
            batch_->insertedRows.push_back(update.rows[1]);
            break;
        case Update::Kind::insertSections:
            batch_->insertedSections.insert(batch_->insertedSections.end(), update.sections.begin(),
                                            update.sections.end());
            break;
        case Update::Kind::deleteSections:
            batch_->deletedSections.insert(batch_->deletedSections.end(), update.sections.begin(),
                                           update.sections.end());
            break;
        case Update::Kind::reloadSections:
            batch_->reloadedSections.insert(batch_->reloadedSections.end(), update.sections.begin(),
                                            update.sections.end());
            break;
    }
    batch_->records.push_back(std::move(update));
    if (implicit) endUpdates();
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

void TableView::applyBatch() {
    auto keep = shared_from_this();
    auto batch = std::move(batch_);
    auto ds = dataSource_.lock();
    lastUpdates_ = batch ? batch->records : std::vector<Update>{};
    if (!batch || reloadPending_ || !ds) {
        loadData();
        return;
    }
    std::vector<int> oldCounts;
    for (auto& section : sections_) oldCounts.push_back(section.rows);
    std::vector<int> newCounts;
    int sectionCount = std::max(0, ds->numberOfSections(*this));
    for (int s = 0; s < sectionCount; ++s) newCounts.push_back(std::max(0, ds->numberOfRowsInSection(*this, s)));
    detail::UpdateMapping mapping = detail::mapUpdates(oldCounts, newCounts, *batch, "row");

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
        for (std::size_t r = 0; r < cells_[s].size(); ++r) {
            if (!kept[s][r]) recycle(cells_[s][r]);
        }
    }
    // Selection follows the rows that stay.
    std::vector<IndexPath> selection;
    for (std::size_t s = 0; s < newCounts.size(); ++s) {
        auto old = mapping.oldSection[s];
        for (std::size_t r = 0; old && r < mapping.oldRow[s].size(); ++r) {
            auto row = mapping.oldRow[s][r];
            IndexPath oldPath{*old, row.value_or(-1)};
            if (row && std::find(selected_.begin(), selected_.end(), oldPath) != selected_.end()) {
                selection.push_back({int(s), int(r)});
            }
        }
    }
    selected_ = selection;

    auto oldCells = std::move(cells_);
    for (auto& section : sections_) recycleSupplementaries(section);
    sections_.assign(newCounts.size(), {});
    for (std::size_t s = 0; s < newCounts.size(); ++s) sections_[s].rows = newCounts[s];
    std::vector<std::vector<std::shared_ptr<TableViewCell>>> next(newCounts.size());
    for (std::size_t s = 0; s < newCounts.size(); ++s) {
        next[s].resize(std::size_t(newCounts[s]));
        auto old = mapping.oldSection[s];
        for (std::size_t r = 0; r < next[s].size(); ++r) {
            auto row = mapping.oldRow[s][r];
            if (old && row) next[s][r] = oldCells[std::size_t(*old)][std::size_t(*row)];
        }
    }
    cells_ = next;
    for (std::size_t s = 0; s < newCounts.size(); ++s) {
        for (std::size_t r = 0; r < next[s].size(); ++r) {
            if (!next[s][r]) cells_[s][r] = makeCell({int(s), int(r)});
        }
    }
    for (std::size_t s = 0; s < newCounts.size(); ++s) loadSupplementaries(int(s));
    layoutRows();
}

// MARK: Selection

std::optional<IndexPath> TableView::indexPathForSelectedRow() const {
    if (selected_.empty()) return std::nullopt;
    return selected_.front();
}

void TableView::setCellSelected(IndexPath indexPath, bool selected, bool animated) {
    if (auto cell = cellForRow(indexPath)) cell->setSelected(selected, animated);
}

void TableView::selectRow(std::optional<IndexPath> indexPath, bool animated, ScrollPosition position) {
    if (!indexPath) {
        auto all = selected_;
        for (auto& p : all) deselectRow(p, animated);
        return;
    }
    if (!allowsMultipleSelection_) {
        auto all = selected_;
        for (auto& p : all) {
            if (p != *indexPath) deselectRow(p, animated);
        }
    }
    if (std::find(selected_.begin(), selected_.end(), *indexPath) == selected_.end()) selected_.push_back(*indexPath);
    setCellSelected(*indexPath, true, animated);
    if (position != ScrollPosition::none) scrollToRow(*indexPath, position, animated);
}

void TableView::deselectRow(IndexPath indexPath, bool animated) {
    selected_.erase(std::remove(selected_.begin(), selected_.end(), indexPath), selected_.end());
    setCellSelected(indexPath, false, animated);
}

void TableView::userSelectRow(IndexPath indexPath) {
    auto keep = shared_from_this();
    if (!cellForRow(indexPath)) return;
    auto dl = delegate_.lock();
    bool alreadySelected = std::find(selected_.begin(), selected_.end(), indexPath) != selected_.end();
    if (allowsMultipleSelection_ && alreadySelected) {
        auto target = dl ? dl->willDeselectRowAt(*this, indexPath) : std::optional(indexPath);
        if (!target) return;
        deselectRow(*target, false);
        if (dl) dl->didDeselectRowAt(*this, *target);
        return;
    }
    auto target = dl ? dl->willSelectRowAt(*this, indexPath) : std::optional(indexPath);
    if (!target) return;
    if (!allowsMultipleSelection_) {
        auto previous = selected_;
        for (auto& p : previous) {
            if (p == *target) continue;
            auto deselect = dl ? dl->willDeselectRowAt(*this, p) : std::optional(p);
            if (!deselect) continue;
            deselectRow(*deselect, false);
            if (dl) dl->didDeselectRowAt(*this, *deselect);
        }
    }
    selectRow(*target, false);
    if (dl) dl->didSelectRowAt(*this, *target);
}

TableViewCell* TableView::cellUnder(const Touch& touch) const {
    for (View* v = touch.view().get(); v; v = v->superview()) {
        if (v->superview() == this) return dynamic_cast<TableViewCell*>(v);
    }
    return nullptr;
}

void TableView::touchesBegan(const TouchSet& touches, const Event& event) {
    ScrollView::touchesBegan(touches, event);
    if (touches.empty() || !allowsSelection_ || (editing_ && !allowsSelectionDuringEditing_)) return;
    TableViewCell* cell = cellUnder(*touches.front());
    auto indexPath = cell ? indexPathForCell(*cell) : std::nullopt;
    if (!indexPath) return;
    auto dl = delegate_.lock();
    if (dl && !dl->shouldHighlightRowAt(*this, *indexPath)) return;
    if (cell->selectionStyle() != CellSelectionStyle::none) cell->setHighlighted(true);
    trackedTouch_ = touches.front();
    highlighted_ = indexPath;
}

void TableView::touchesMoved(const TouchSet& touches, const Event& event) {
    ScrollView::touchesMoved(touches, event);
    auto tracked = trackedTouch_.lock();
    if (!tracked || !highlighted_) return;
    if (!rectForRow(*highlighted_).contains(tracked->location(this))) {
        if (auto cell = cellForRow(*highlighted_)) cell->setHighlighted(false);
        trackedTouch_.reset();
        highlighted_.reset();
    }
}

void TableView::touchesEnded(const TouchSet& touches, const Event& event) {
    ScrollView::touchesEnded(touches, event);
    auto tracked = trackedTouch_.lock();
    if (!tracked || !highlighted_ || std::find(touches.begin(), touches.end(), tracked) == touches.end()) return;
    IndexPath indexPath = *highlighted_;
    trackedTouch_.reset();
    highlighted_.reset();
    if (auto cell = cellForRow(indexPath)) cell->setHighlighted(false);
    if (rectForRow(indexPath).contains(tracked->location(this))) userSelectRow(indexPath);
}

void TableView::touchesCancelled(const TouchSet& touches, const Event& event) {
    ScrollView::touchesCancelled(touches, event);
    if (highlighted_) {
        if (auto cell = cellForRow(*highlighted_)) cell->setHighlighted(false);
    }
    trackedTouch_.reset();
    highlighted_.reset();
}

// MARK: Editing

void TableView::setEditing(bool editing, bool animated) {
    editing_ = editing;
    for (auto& row : cells_) {
        for (auto& cell : row) cell->setEditing(editing, animated);
    }
}

bool TableView::userCommitEditing(CellEditingStyle style, IndexPath indexPath) {
    auto keep = shared_from_this();
    auto ds = dataSource_.lock();
    if (!ds || !cellForRow(indexPath) || !ds->canEditRowAt(*this, indexPath)) return false;
    auto dl = delegate_.lock();
    CellEditingStyle allowed = dl ? dl->editingStyleForRowAt(*this, indexPath) : CellEditingStyle::delete_;
    if (allowed != style || style == CellEditingStyle::none) return false;
    ds->commitEditingStyle(*this, style, indexPath);
    return true;
}

}  // namespace orbis::ui
