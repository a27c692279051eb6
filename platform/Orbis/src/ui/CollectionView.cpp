#include "Orbis/UI/CollectionView.hpp"

#include <algorithm>
#include <stdexcept>

#include "Orbis/UI/Animator.hpp"
#include "Orbis/UI/Touch.hpp"
#include "SectionUpdates.hpp"

namespace orbis::ui {

namespace {
constexpr std::size_t poolLimit = 64;
}

struct CollectionView::Batch : detail::UpdateBatch {};

CollectionViewCell::CollectionViewCell(Rect frame) : View(frame) {
    contentView_ = std::make_shared<View>(bounds());
    addSubview(contentView_);
}

void CollectionViewCell::layoutSubviews() {
    contentView_->setFrame(bounds());
    View::layoutSubviews();
}

CollectionView::CollectionView(Rect frame, std::shared_ptr<CollectionViewFlowLayout> layout)
    : ScrollView(frame), layout_(layout ? std::move(layout) : std::make_shared<CollectionViewFlowLayout>()) {
    setBackgroundColor(Color::systemBackground());
}

CollectionView::~CollectionView() = default;

void CollectionView::setDataSource(std::weak_ptr<CollectionViewDataSource> dataSource) {
    dataSource_ = std::move(dataSource);
    reloadData();
}

void CollectionView::setDelegate(std::weak_ptr<CollectionViewDelegate> delegate) {
    delegate_ = std::move(delegate);
    setNeedsLayout();
}

void CollectionView::registerCell(const std::string& reuseIdentifier, CellFactory factory) {
    factories_[reuseIdentifier] = std::move(factory);
}

std::shared_ptr<CollectionViewCell> CollectionView::dequeueReusableCell(const std::string& reuseIdentifier, IndexPath) {
    auto& pool = pool_[reuseIdentifier];
    if (!pool.empty()) {
        auto cell = pool.back();
        pool.pop_back();
        cell->prepareForReuse();
        return cell;
    }
    auto factory = factories_.find(reuseIdentifier);
    if (factory == factories_.end() || !factory->second) {
        throw std::logic_error("could not dequeue a cell with identifier " + reuseIdentifier +
                               " - must register a class for the identifier");
    }
    auto cell = factory->second();
    cell->setReuseIdentifier(reuseIdentifier);
    return cell;
}

void CollectionView::reloadData() {
    reloadPending_ = true;
    setNeedsLayout();
}

void CollectionView::ensureLoaded() {
    if (!loaded_) loadData();
}

int CollectionView::numberOfSections() {
    ensureLoaded();
    return int(cells_.size());
}

int CollectionView::numberOfItems(int section) {
    ensureLoaded();
    return section >= 0 && std::size_t(section) < cells_.size() ? int(cells_[std::size_t(section)].size()) : 0;
}

void CollectionView::recycle(const std::shared_ptr<CollectionViewCell>& cell) {
    if (!cell) return;
    cell->removeFromSuperview();
    cell->setHighlighted(false);
    if (cell->reuseIdentifier()) {
        auto& pool = pool_[*cell->reuseIdentifier()];
        if (pool.size() < poolLimit && std::find(pool.begin(), pool.end(), cell) == pool.end()) pool.push_back(cell);
    }
}

std::shared_ptr<CollectionViewCell> CollectionView::makeCell(IndexPath indexPath) {
    auto ds = dataSource_.lock();
    auto cell = ds ? ds->cellForItemAt(*this, indexPath) : nullptr;
    if (!cell) throw std::logic_error("collection view data source returned no cell for " + indexPath.description());
    if (cell->superview() != this) addSubview(cell);
    return cell;
}

void CollectionView::loadData() {
    auto keep = shared_from_this();
    loaded_ = true;
    reloadPending_ = false;
    for (auto& section : cells_) {
        for (auto& cell : section) recycle(cell);
    }
    cells_.clear();
    auto ds = dataSource_.lock();
    if (ds) {
        int sections = std::max(0, ds->numberOfSections(*this));
        std::vector<int> counts;
        for (int s = 0; s < sections; ++s) counts.push_back(std::max(0, ds->numberOfItemsInSection(*this, s)));
        std::vector<std::vector<std::shared_ptr<CollectionViewCell>>> cells(counts.size());
        for (int s = 0; s < sections; ++s) {
            for (int i = 0; i < counts[std::size_t(s)]; ++i) cells[std::size_t(s)].push_back(makeCell({s, i}));
        }
        cells_ = std::move(cells);
    }
    selected_.erase(std::remove_if(selected_.begin(), selected_.end(), [this](auto& p) { return !cellForItem(p); }),
                    selected_.end());
    for (auto& p : selected_) cellForItem(p)->setSelected(true);
    layoutItems();
}

void CollectionView::layoutItems() {
    auto flowDelegate = std::dynamic_pointer_cast<CollectionViewDelegateFlowLayout>(delegate_.lock());
    double width = bounds().width();
    double y = 0;
    frames_.assign(cells_.size(), {});
    for (std::size_t s = 0; s < cells_.size(); ++s) {
        int section = int(s);
        EdgeInsets inset = layout_->sectionInset;
        double lineSpacing = layout_->minimumLineSpacing;
        double interitem = layout_->minimumInteritemSpacing;
        if (flowDelegate) {
            inset = flowDelegate->insetForSectionAt(*this, *layout_, section).value_or(inset);
            lineSpacing = flowDelegate->minimumLineSpacingForSectionAt(*this, *layout_, section).value_or(lineSpacing);
            interitem = flowDelegate->minimumInteritemSpacingForSectionAt(*this, *layout_, section).value_or(interitem);
        }
        y += inset.top;
        double x = inset.left;
        double lineHeight = 0;
        for (std::size_t i = 0; i < cells_[s].size(); ++i) {
            Size size = layout_->itemSize;
            if (flowDelegate) size = flowDelegate->sizeForItemAt(*this, *layout_, {section, int(i)}).value_or(size);
            if (i > 0 && x + size.width > width - inset.right + 1e-9) {
                y += lineHeight + lineSpacing;
                x = inset.left;
                lineHeight = 0;
            }
            Rect frame{x, y, size.width, size.height};
            frames_[s].push_back(frame);
            cells_[s][i]->setFrame(frame);
            x += size.width + interitem;
            lineHeight = std::max(lineHeight, size.height);
        }
        y += lineHeight + inset.bottom;
    }
    setContentSize({width, y});
}

void CollectionView::layoutSubviews() {
    ScrollView::layoutSubviews();
    if (!loaded_ || reloadPending_) {
        loadData();
    } else {
        layoutItems();
    }
}

std::shared_ptr<CollectionViewCell> CollectionView::cellForItem(IndexPath p) const {
    if (p.section < 0 || std::size_t(p.section) >= cells_.size()) return nullptr;
    const auto& items = cells_[std::size_t(p.section)];
    return p.row >= 0 && std::size_t(p.row) < items.size() ? items[std::size_t(p.row)] : nullptr;
}

std::optional<IndexPath> CollectionView::indexPathForCell(const CollectionViewCell& cell) const {
    for (std::size_t s = 0; s < cells_.size(); ++s) {
        for (std::size_t i = 0; i < cells_[s].size(); ++i) {
            if (cells_[s][i].get() == &cell) return IndexPath{int(s), int(i)};
        }
    }
    return std::nullopt;
}

std::vector<std::shared_ptr<CollectionViewCell>> CollectionView::visibleCells() const {
    std::vector<std::shared_ptr<CollectionViewCell>> result;
    for (auto& section : cells_) result.insert(result.end(), section.begin(), section.end());
    return result;
}

Rect CollectionView::frameForItem(IndexPath p) const {
    if (p.section < 0 || std::size_t(p.section) >= frames_.size()) return {};
    const auto& frames = frames_[std::size_t(p.section)];
    return p.row >= 0 && std::size_t(p.row) < frames.size() ? frames[std::size_t(p.row)] : Rect{};
}

// MARK: Updates

void CollectionView::beginBatch() {
    if (batchDepth_++ == 0) {
        ensureLoaded();
        batch_ = std::make_unique<Batch>();
    }
}

void CollectionView::endBatch() {
    if (batchDepth_ == 0 || --batchDepth_ > 0) return;
    applyBatch();
}

void CollectionView::performBatchUpdates(const std::function<void()>& updates, std::function<void(bool)> completion) {
    beginBatch();
    if (updates) updates();
    endBatch();
    Animator::shared().add({"collectionUpdates", Seconds(0.3), {}, std::nullopt}, std::move(completion));
}

#define ORBIS_BATCH_OP(name, field, type)                                        \
    void CollectionView::name(const std::vector<type>& values) {                 \
        beginBatch();                                                            \
        batch_->field.insert(batch_->field.end(), values.begin(), values.end()); \
        endBatch();                                                              \
    }
ORBIS_BATCH_OP(insertItems, insertedRows, IndexPath)
ORBIS_BATCH_OP(deleteItems, deletedRows, IndexPath)
ORBIS_BATCH_OP(reloadItems, reloadedRows, IndexPath)
ORBIS_BATCH_OP(insertSections, insertedSections, int)
ORBIS_BATCH_OP(deleteSections, deletedSections, int)
ORBIS_BATCH_OP(reloadSections, reloadedSections, int)
#undef ORBIS_BATCH_OP

void CollectionView::applyBatch() {
    auto keep = shared_from_this();
    auto batch = std::move(batch_);
    auto ds = dataSource_.lock();
    if (!batch || reloadPending_ || !ds) return loadData();
    std::vector<int> oldCounts;
    for (auto& section : cells_) oldCounts.push_back(int(section.size()));
    std::vector<int> newCounts;
    int sections = std::max(0, ds->numberOfSections(*this));
    for (int s = 0; s < sections; ++s) newCounts.push_back(std::max(0, ds->numberOfItemsInSection(*this, s)));
    auto mapping = detail::mapUpdates(oldCounts, newCounts, *batch, "item");

    std::vector<std::vector<bool>> kept(cells_.size());
    for (std::size_t s = 0; s < cells_.size(); ++s) kept[s].assign(cells_[s].size(), false);
    for (std::size_t s = 0; s < newCounts.size(); ++s) {
        for (auto& row : mapping.oldRow[s]) {
            if (mapping.oldSection[s] && row) kept[std::size_t(*mapping.oldSection[s])][std::size_t(*row)] = true;
        }
    }
    for (std::size_t s = 0; s < cells_.size(); ++s) {
        for (std::size_t i = 0; i < cells_[s].size(); ++i) {
            if (!kept[s][i]) recycle(cells_[s][i]);
        }
    }
    std::vector<IndexPath> selection;
    std::vector<std::vector<std::shared_ptr<CollectionViewCell>>> next(newCounts.size());
    for (std::size_t s = 0; s < newCounts.size(); ++s) {
        next[s].resize(std::size_t(newCounts[s]));
        auto old = mapping.oldSection[s];
        for (std::size_t i = 0; i < next[s].size(); ++i) {
            auto row = mapping.oldRow[s][i];
            if (!old || !row) continue;
            next[s][i] = cells_[std::size_t(*old)][std::size_t(*row)];
            IndexPath oldPath{*old, *row};
            if (std::find(selected_.begin(), selected_.end(), oldPath) != selected_.end()) {
                selection.push_back({int(s), int(i)});
            }
        }
    }
    selected_ = selection;
    cells_ = next;
    for (std::size_t s = 0; s < next.size(); ++s) {
        for (std::size_t i = 0; i < next[s].size(); ++i) {
            if (!next[s][i]) cells_[s][i] = makeCell({int(s), int(i)});
        }
    }
    layoutItems();
}

// MARK: Selection

void CollectionView::selectItem(IndexPath indexPath, bool) {
    if (!allowsMultipleSelection_) {
        auto previous = selected_;
        for (auto& p : previous) {
            if (p != indexPath) deselectItem(p, false);
        }
    }
    if (std::find(selected_.begin(), selected_.end(), indexPath) == selected_.end()) selected_.push_back(indexPath);
    if (auto cell = cellForItem(indexPath)) cell->setSelected(true);
}

void CollectionView::deselectItem(IndexPath indexPath, bool) {
    selected_.erase(std::remove(selected_.begin(), selected_.end(), indexPath), selected_.end());
    if (auto cell = cellForItem(indexPath)) cell->setSelected(false);
}

void CollectionView::userSelectItem(IndexPath indexPath) {
    auto keep = shared_from_this();
    if (!cellForItem(indexPath)) return;
    auto dl = delegate_.lock();
    bool alreadySelected = std::find(selected_.begin(), selected_.end(), indexPath) != selected_.end();
    if (allowsMultipleSelection_ && alreadySelected) {
        deselectItem(indexPath, false);
        if (dl) dl->didDeselectItemAt(*this, indexPath);
        return;
    }
    if (dl && !dl->shouldSelectItemAt(*this, indexPath)) return;
    if (!allowsMultipleSelection_) {
        auto previous = selected_;
        for (auto& p : previous) {
            if (p == indexPath) continue;
            deselectItem(p, false);
            if (dl) dl->didDeselectItemAt(*this, p);
        }
    }
    selectItem(indexPath, false);
    if (dl) dl->didSelectItemAt(*this, indexPath);
}

void CollectionView::touchesBegan(const TouchSet& touches, const Event& event) {
    ScrollView::touchesBegan(touches, event);
    if (touches.empty() || !allowsSelection_) return;
    for (View* v = touches.front()->view().get(); v; v = v->superview()) {
        if (v->superview() != this) continue;
        auto* cell = dynamic_cast<CollectionViewCell*>(v);
        auto indexPath = cell ? indexPathForCell(*cell) : std::nullopt;
        if (!indexPath) return;
        auto dl = delegate_.lock();
        if (dl && !dl->shouldHighlightItemAt(*this, *indexPath)) return;
        cell->setHighlighted(true);
        trackedTouch_ = touches.front();
        highlighted_ = indexPath;
        return;
    }
}

void CollectionView::touchesEnded(const TouchSet& touches, const Event& event) {
    ScrollView::touchesEnded(touches, event);
    auto tracked = trackedTouch_.lock();
    if (!tracked || !highlighted_ || std::find(touches.begin(), touches.end(), tracked) == touches.end()) return;
    IndexPath indexPath = *highlighted_;
    trackedTouch_.reset();
    highlighted_.reset();
    if (auto cell = cellForItem(indexPath)) cell->setHighlighted(false);
    if (frameForItem(indexPath).contains(tracked->location(this))) userSelectItem(indexPath);
}

void CollectionView::touchesCancelled(const TouchSet& touches, const Event& event) {
    ScrollView::touchesCancelled(touches, event);
    if (highlighted_) {
        if (auto cell = cellForItem(*highlighted_)) cell->setHighlighted(false);
    }
    trackedTouch_.reset();
    highlighted_.reset();
}

}  // namespace orbis::ui
