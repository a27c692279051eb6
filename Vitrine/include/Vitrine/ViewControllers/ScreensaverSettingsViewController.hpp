#pragma once
// What the attract video is and how it plays: a download error with Retry
// (while the download manager holds one), the selected item with its live
// download state or the screensaver's error for its file (a tap opens the
// content selection), its synchronised playback, and the video-wall position
// picker for walls of two tiles or more. The screen keeps no content state:
// it rebuilds its sections from the content and download managers before and
// after it appears and after each of their notifications and the
// screensaver's playback failures (rebuilt on the main queue). Main thread
// only.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Orbis/NotificationCenter.hpp"
#include "Orbis/UI/TableViewController.hpp"
#include "Vitrine/ViewControllers/GridCollectionViewController.hpp"

namespace vitrine {

class VideoItemCellController;

class ScreensaverSettingsViewController : public orbis::ui::TableViewController,
                                          public GridCollectionViewControllerDelegate {
public:
    enum class Section { Error, SelectedVideo, PlaybackOptions, Position };
    // The section's header: "Error", "Video", "Playback Options", "Position" (localised).
    static std::string text(Section section);

    ScreensaverSettingsViewController();
    ~ScreensaverSettingsViewController() override;

    const std::vector<Section>& sections() const { return sections_; }
    const std::shared_ptr<VideoItemCellController>& currentItemCellController() const {
        return currentItemCellController_;
    }
    // The position picker, made (and made a child) on first use.
    const std::shared_ptr<GridCollectionViewController>& gridSelectorVC();

    virtual void updateSections();
    void retryButtonWasPressed();

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;

    int numberOfSections(orbis::ui::TableView&) override { return static_cast<int>(sections_.size()); }
    int numberOfRowsInSection(orbis::ui::TableView&, int) override { return 1; }
    std::optional<std::string> titleForHeaderInSection(orbis::ui::TableView&, int section) override;
    std::shared_ptr<orbis::ui::TableViewCell> cellForRowAt(orbis::ui::TableView& table,
                                                           orbis::ui::IndexPath indexPath) override;
    std::optional<orbis::ui::IndexPath> willSelectRowAt(orbis::ui::TableView&, orbis::ui::IndexPath indexPath) override;
    void didSelectRowAt(orbis::ui::TableView& table, orbis::ui::IndexPath indexPath) override;
    std::optional<double> heightForRowAt(orbis::ui::TableView&, orbis::ui::IndexPath indexPath) override;

    // The picker's choice: stored with the content manager, shown in the picker.
    void didSelect(GridCollectionViewController& picker, const Coordinate& coordinate) override;

private:
    std::optional<Section> section(int index) const;
    static void scheduleRebuild(std::weak_ptr<ScreensaverSettingsViewController> weak);

    std::vector<Section> sections_;
    std::shared_ptr<VideoItemCellController> currentItemCellController_;
    std::shared_ptr<GridCollectionViewController> gridSelectorVC_;
    std::vector<orbis::NotificationCenter::ObserverToken> observers_;
};

}  // namespace vitrine
