/*
 * Creates a collection view as large as the main screen and makes the controller both its data
 * source and its delegate.
 */
#include "Orbis/UI/CollectionViewController.hpp"

#include "Orbis/UI/Screen.hpp"

namespace orbis::ui {

std::shared_ptr<CollectionView> CollectionViewController::collectionView() {
    return std::static_pointer_cast<CollectionView>(view());
}

void CollectionViewController::loadView() {
    auto collection = std::make_shared<CollectionView>(Screen::main().bounds(), layout_);
    // shared_from_this needs a shared_ptr that already owns the controller, so this cannot run
    // from a constructor.
    auto self = std::dynamic_pointer_cast<CollectionViewController>(shared_from_this());
    collection->setDataSource(std::static_pointer_cast<CollectionViewDataSource>(self));
    collection->setDelegate(std::static_pointer_cast<CollectionViewDelegate>(self));
    setView(collection);
}

std::shared_ptr<CollectionViewCell> CollectionViewController::cellForItemAt(CollectionView&, IndexPath) {
    return std::make_shared<CollectionViewCell>();
}

}  // namespace orbis::ui
