#pragma once
// A controller whose view is a collection view and which is its data source
// and delegate (and flow-layout delegate).

#include <memory>

#include "Orbis/UI/CollectionView.hpp"
#include "Orbis/UI/ViewController.hpp"

namespace orbis::ui {

class CollectionViewController : public ViewController,
                                 public CollectionViewDataSource,
                                 public CollectionViewDelegate,
                                 public CollectionViewDelegateFlowLayout {
public:
    explicit CollectionViewController(std::shared_ptr<CollectionViewFlowLayout> layout) : layout_(std::move(layout)) {}

    std::shared_ptr<CollectionView> collectionView();
    const std::shared_ptr<CollectionViewFlowLayout>& collectionViewLayout() const { return layout_; }

    void loadView() override;

    int numberOfItemsInSection(CollectionView&, int) override { return 0; }
    std::shared_ptr<CollectionViewCell> cellForItemAt(CollectionView&, IndexPath) override;

private:
    std::shared_ptr<CollectionViewFlowLayout> layout_;
};

}  // namespace orbis::ui
