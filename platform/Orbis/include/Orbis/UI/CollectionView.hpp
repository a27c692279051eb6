#pragma once
// A collection: sections of items laid out by a flow layout (rows of items
// that wrap at the view's width), each item a cell the data source makes
// from a registered class. Data source and delegate are held weakly; the
// delegate may also adopt CollectionViewDelegateFlowLayout for per-section
// insets and per-item sizes. Loading, reuse, touches, selection and batch
// updates are SectionedCellView's (updates are checked against the data
// source's counts); the collection adds the flow layout. A reload keeps the
// selection of the items still there.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Orbis/UI/IndexPath.hpp"
#include "Orbis/UI/SectionedCellView.hpp"

namespace orbis::ui {

class CollectionView;

class CollectionViewCell : public View {
public:
    explicit CollectionViewCell(Rect frame = {});

    const std::shared_ptr<View>& contentView() const { return contentView_; }
    const std::optional<std::string>& reuseIdentifier() const { return reuseIdentifier_; }
    void setReuseIdentifier(std::optional<std::string> identifier) { reuseIdentifier_ = std::move(identifier); }
    bool isSelected() const { return selected_; }
    virtual void setSelected(bool selected) { selected_ = selected; }
    bool isHighlighted() const { return highlighted_; }
    virtual void setHighlighted(bool highlighted) { highlighted_ = highlighted; }
    // Before the cell is handed out again: neither selected nor highlighted.
    virtual void prepareForReuse();

    void layoutSubviews() override;

private:
    std::shared_ptr<View> contentView_;
    std::optional<std::string> reuseIdentifier_;
    bool selected_ = false;
    bool highlighted_ = false;
};

class CollectionViewFlowLayout {
public:
    enum class ScrollDirection { vertical, horizontal };

    Size itemSize{50, 50};
    double minimumLineSpacing = 10;
    double minimumInteritemSpacing = 10;
    EdgeInsets sectionInset;
    ScrollDirection scrollDirection = ScrollDirection::vertical;
};

class CollectionViewDataSource {
public:
    virtual ~CollectionViewDataSource() = default;
    virtual int numberOfSections(CollectionView&) { return 1; }
    virtual int numberOfItemsInSection(CollectionView&, int section) = 0;
    virtual std::shared_ptr<CollectionViewCell> cellForItemAt(CollectionView&, IndexPath indexPath) = 0;
};

class CollectionViewDelegate {
public:
    virtual ~CollectionViewDelegate() = default;
    virtual bool shouldSelectItemAt(CollectionView&, IndexPath) { return true; }
    virtual void didSelectItemAt(CollectionView&, IndexPath) {}
    virtual void didDeselectItemAt(CollectionView&, IndexPath) {}
    virtual bool shouldHighlightItemAt(CollectionView&, IndexPath) { return true; }
};

// Per-section and per-item answers of the flow layout; nothing means "the
// layout's own value".
class CollectionViewDelegateFlowLayout {
public:
    virtual ~CollectionViewDelegateFlowLayout() = default;
    virtual std::optional<Size> sizeForItemAt(CollectionView&, CollectionViewFlowLayout&, IndexPath) {
        return std::nullopt;
    }
    virtual std::optional<EdgeInsets> insetForSectionAt(CollectionView&, CollectionViewFlowLayout&, int) {
        return std::nullopt;
    }
    virtual std::optional<double> minimumLineSpacingForSectionAt(CollectionView&, CollectionViewFlowLayout&, int) {
        return std::nullopt;
    }
    virtual std::optional<double> minimumInteritemSpacingForSectionAt(CollectionView&, CollectionViewFlowLayout&, int) {
        return std::nullopt;
    }
};

extern template class SectionedCellView<CollectionViewCell>;

class CollectionView : public SectionedCellView<CollectionViewCell> {
public:
    using CellFactory = std::function<std::shared_ptr<CollectionViewCell>()>;

    CollectionView(Rect frame, std::shared_ptr<CollectionViewFlowLayout> layout);
    ~CollectionView() override;

    CollectionViewFlowLayout& collectionViewLayout() const { return *layout_; }
    std::weak_ptr<CollectionViewDataSource> dataSource() const { return dataSource_; }
    void setDataSource(std::weak_ptr<CollectionViewDataSource> dataSource);
    std::weak_ptr<CollectionViewDelegate> delegate() const { return delegate_; }
    void setDelegate(std::weak_ptr<CollectionViewDelegate> delegate);

    void registerCell(const std::string& reuseIdentifier, CellFactory factory);
    template <class Cell>
    void registerClass(const std::string& reuseIdentifier) {
        registerCell(reuseIdentifier, [] { return std::make_shared<Cell>(); });
    }
    // A pooled cell or a new one of the registered class; an identifier
    // nobody registered is a fault (throws).
    std::shared_ptr<CollectionViewCell> dequeueReusableCell(const std::string& reuseIdentifier, IndexPath indexPath);

    int numberOfItems(int section) { return itemCount(section); }
    std::shared_ptr<CollectionViewCell> cellForItem(IndexPath indexPath) const { return cellAt(indexPath); }
    Rect frameForItem(IndexPath indexPath) const { return frameAt(indexPath); }

    void insertItems(const std::vector<IndexPath>& items);
    void deleteItems(const std::vector<IndexPath>& items);
    void reloadItems(const std::vector<IndexPath>& items);
    void insertSections(const std::vector<int>& sections);
    void deleteSections(const std::vector<int>& sections);
    void reloadSections(const std::vector<int>& sections);

    const std::vector<IndexPath>& indexPathsForSelectedItems() const { return selection(); }
    void selectItem(IndexPath indexPath, bool animated) { select(indexPath, animated); }
    void deselectItem(IndexPath indexPath, bool animated) { deselect(indexPath, animated); }
    // What a user's tap on an item does (shouldSelect, then did(De)select).
    void userSelectItem(IndexPath indexPath) { userSelect(indexPath); }

private:
    std::optional<std::vector<int>> countsFromDataSource() override;
    std::shared_ptr<CollectionViewCell> cellFromDataSource(IndexPath indexPath) override;
    void layoutCells() override;
    bool shouldHighlight(IndexPath indexPath) override;
    std::optional<IndexPath> willSelect(IndexPath indexPath) override;
    void didSelect(IndexPath indexPath) override;
    void didDeselect(IndexPath indexPath) override;

    std::shared_ptr<CollectionViewFlowLayout> layout_;
    std::weak_ptr<CollectionViewDataSource> dataSource_;
    std::weak_ptr<CollectionViewDelegate> delegate_;
};

}  // namespace orbis::ui
