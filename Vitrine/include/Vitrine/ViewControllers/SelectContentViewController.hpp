#pragma once
// Lets staff choose the video item this device plays: the catalog's items
// made for this device under "Available Content", the selected one with a
// checkmark; a tap selects through the content manager and the screen stays.
// Each time it comes on screen it asks for a catalog refresh and lists what
// is known at that moment. Main thread only.

#include <memory>
#include <vector>

#include "Orbis/NotificationCenter.hpp"
#include "Orbis/UI/TableViewController.hpp"
#include "Vitrine/Models/VideoItem.hpp"

namespace vitrine {

class SelectContentViewController : public orbis::ui::TableViewController {
public:
    SelectContentViewController();

    const std::vector<VideoItem>& videoItems() const { return videoItems_; }
    // Takes the compatible items now and reloads the table on the next turn
    // of the main queue.
    virtual void reloadVideoItems();

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

    int numberOfSections(orbis::ui::TableView&) override { return 1; }
    int numberOfRowsInSection(orbis::ui::TableView&, int section) override;
    std::optional<std::string> titleForHeaderInSection(orbis::ui::TableView&, int section) override;
    std::shared_ptr<orbis::ui::TableViewCell> cellForRowAt(orbis::ui::TableView&,
                                                           orbis::ui::IndexPath indexPath) override;
    void didSelectRowAt(orbis::ui::TableView& table, orbis::ui::IndexPath indexPath) override;

private:
    std::vector<VideoItem> videoItems_;
    orbis::NotificationCenter::ObserverToken itemsObserver_;
};

}  // namespace vitrine
