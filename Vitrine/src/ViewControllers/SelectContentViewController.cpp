/*
 * Lists the video items that the content manager reports as compatible and hands it the one the
 * user taps as the selection. A reload replaces videoItems_ first and then queues the table reload
 * on the main queue. The checkmark is not kept as state here: each cell works it out from the
 * stored selection while it is built.
 */
#include "Vitrine/ViewControllers/SelectContentViewController.hpp"

#include <algorithm>

#include "Orbis/DispatchQueue.hpp"
#include "Orbis/UserDefaults.hpp"
#include "Vitrine/ContentManagement/ContentManager.hpp"
#include "Vitrine/ContentManagement/ContentNotifications.hpp"

namespace vitrine {

using namespace orbis::ui;

SelectContentViewController::SelectContentViewController() : TableViewController(TableView::Style::grouped) {}

void SelectContentViewController::viewDidLoad() {
    TableViewController::viewDidLoad();
    // Weak, so that the handler behind itemsObserver_ does not keep the controller alive after it
    // closes.
    std::weak_ptr<SelectContentViewController> weak =
        std::static_pointer_cast<SelectContentViewController>(shared_from_this());
    // The content manager is read on the main queue, whoever posts.
    itemsObserver_ = orbis::NotificationCenter::defaultCenter().addObserver(
        VideoItemsDidChange, nullptr, std::nullopt, [weak](const orbis::Notification&) {
            orbis::DispatchQueue::main().async([weak] {
                if (auto self = weak.lock()) self->reloadVideoItems();
            });
        });
}

void SelectContentViewController::viewWillAppear(bool animated) {
    TableViewController::viewWillAppear(animated);
    ContentManager::shared().refreshContent();
    // Shows what is known now; a VideoItemsDidChange posted later reloads the list again.
    reloadVideoItems();
}

void SelectContentViewController::reloadVideoItems() {
    videoItems_ = ContentManager::shared().compatibleVideoItems();
    std::weak_ptr<SelectContentViewController> weak =
        std::static_pointer_cast<SelectContentViewController>(shared_from_this());
    orbis::DispatchQueue::main().async([weak] {
        if (auto self = weak.lock()) self->tableView()->reloadData();
    });
}

int SelectContentViewController::numberOfRowsInSection(TableView&, int) {
    return static_cast<int>(videoItems_.size());
}

std::optional<std::string> SelectContentViewController::titleForHeaderInSection(TableView&, int) {
    return std::string("Available Content");
}

std::shared_ptr<TableViewCell> SelectContentViewController::cellForRowAt(TableView&, IndexPath indexPath) {
    auto cell = std::make_shared<TableViewCell>(CellStyle::default_);
    // With 3 items, rows 0 to 2 pass and row 3 gets a blank cell. The table can ask by an old row
    // count, because videoItems_ changes before the queued reloadData runs.
    if (indexPath.row < 0 || indexPath.row >= static_cast<int>(videoItems_.size())) return cell;
    const VideoItem& item = videoItems_[static_cast<std::size_t>(indexPath.row)];
    const auto& catalog = ContentManager::shared().videoItems();
    auto stored = orbis::UserDefaults::standard().string(SelectedVideoKey);
    // A stored id counts while the catalog still holds it. With nothing stored, or an id gone from
    // the catalog, no row is marked.
    auto selected = stored ? std::find_if(catalog.begin(), catalog.end(),
                                          [&](const VideoItem& candidate) { return candidate.id == *stored; })
                           : catalog.end();
    bool isSelected = selected != catalog.end() && selected->id == item.id;
    cell->setAccessoryType(isSelected ? CellAccessoryType::checkmark : CellAccessoryType::none);
    cell->textLabel()->setText(item.label.value_or("Video Item " + item.id));
    return cell;
}

void SelectContentViewController::didSelectRowAt(TableView& table, IndexPath indexPath) {
    table.deselectRow(indexPath, true);
    if (indexPath.row < 0 || indexPath.row >= static_cast<int>(videoItems_.size())) return;
    ContentManager::shared().setSelectedVideo(videoItems_[static_cast<std::size_t>(indexPath.row)]);
    // Marks are set while cells are built, so without this the old ones would stay.
    table.reloadData();
}

}  // namespace vitrine
