/*
 * Builds a settings table whose shape follows stored state: a download error, the chosen video,
 * and the options and position that the video allows. updateSections turns that state into the
 * list sections_, and the table callbacks look up a row's kind there by index. Rows read the
 * selection again when they are drawn instead of keeping a copy. Content notifications lead to
 * scheduleRebuild, which refreshes the list and then the table on the main queue. The grid picker
 * is one shared child controller whose view is placed in the position row.
 */
#include "Vitrine/ViewControllers/ScreensaverSettingsViewController.hpp"

#include <algorithm>

#include "Orbis/DispatchQueue.hpp"
#include "Orbis/UI/Button.hpp"
#include "Orbis/UI/Label.hpp"
#include "Orbis/UI/NavigationController.hpp"
#include "Orbis/UserDefaults.hpp"
#include "Veneer/TableViewRegistration.hpp"
#include "Veneer/ViewConstraints.hpp"
#include "Vitrine/ContentManagement/ContentManager.hpp"
#include "Vitrine/ContentManagement/ContentNotifications.hpp"
#include "Vitrine/ContentManagement/DownloadManager.hpp"
#include "Vitrine/Logger.hpp"
#include "Vitrine/Models/VideoFile.hpp"
#include "Vitrine/Utilities/GridLayout.hpp"
#include "Vitrine/Utilities/Localized.hpp"
#include "Vitrine/ViewControllers/SelectContentViewController.hpp"
#include "Vitrine/ViewControllers/VideoItemCellController.hpp"
#include "Vitrine/Views/TitleMessageTableViewCell.hpp"
#include "Vitrine/Views/VideoItemTableViewCell.hpp"

namespace vitrine {

using namespace orbis::ui;

namespace {

// The item named by the stored "SelectedVideo", first match in the catalog.
std::optional<VideoItem> storedSelection() {
    // A stored id that matches nothing in the catalog counts as no selection, the same as no
    // stored id. The item is returned by copy, so a caller may move from it, as cellForRowAt does.
    auto stored = orbis::UserDefaults::standard().string(SelectedVideoKey);
    if (!stored) return std::nullopt;
    const auto& items = ContentManager::shared().videoItems();
    auto found = std::find_if(items.begin(), items.end(), [&](const VideoItem& item) { return item.id == *stored; });
    if (found == items.end()) return std::nullopt;
    return *found;
}

}  // namespace

std::string ScreensaverSettingsViewController::text(Section section) {
    switch (section) {
        case Section::Error:
            return localized("Error");
        case Section::SelectedVideo:
            return localized("Video");
        case Section::PlaybackOptions:
            return localized("Playback Options");
        case Section::Position:
            return localized("Position");
    }
    // Reached when the value matches none of the enumerators; the header text is then empty.
    return {};
}

ScreensaverSettingsViewController::ScreensaverSettingsViewController()
    : TableViewController(TableView::Style::grouped) {}

ScreensaverSettingsViewController::~ScreensaverSettingsViewController() = default;

// Made on first use and kept from then on. updateSections may take the picker off its parent, but
// the pointer stays, so a later video with a grid gets the same picker back.
const std::shared_ptr<GridCollectionViewController>& ScreensaverSettingsViewController::gridSelectorVC() {
    if (!gridSelectorVC_) {
        gridSelectorVC_ = std::make_shared<GridCollectionViewController>(Dimension{0, 0});
        addChild(gridSelectorVC_);
    }
    return gridSelectorVC_;
}

// Guards the lookup because sections_ can change length before the table has reloaded, as it can
// in viewWillAppear. With three sections, indexes 0 to 2 give a kind, while -1 and 3 give nullopt.
std::optional<ScreensaverSettingsViewController::Section> ScreensaverSettingsViewController::section(int index) const {
    if (index < 0 || index >= static_cast<int>(sections_.size())) return std::nullopt;
    return sections_[static_cast<std::size_t>(index)];
}

// MARK: - Sections

void ScreensaverSettingsViewController::updateSections() {
    // Rebuilt from nothing, in display order. A pending error and a video with a grid give Error,
    // SelectedVideo, PlaybackOptions, Position; with no error and no selection the list is
    // SelectedVideo alone.
    sections_.clear();
    if (DownloadManager::shared().displayError()) sections_.push_back(Section::Error);
    sections_.push_back(Section::SelectedVideo);
    std::optional<VideoItem> item = storedSelection();
    if (!item) return;
    sections_.push_back(Section::PlaybackOptions);
    auto& picker = gridSelectorVC();
    if (showsGridPicker(item->gridSize)) {
        // An earlier pass for a video without a grid may have detached the picker, so it is
        // attached again here.
        if (!picker->parent()) addChild(picker);
        // The dereference relies on showsGridPicker turning down an empty gridSize.
        picker->setDimensions(*item->gridSize);
        picker->collectionView()->reloadData();
        sections_.push_back(Section::Position);
        return;
    }
    // This video gets no Position row, so the picker must not stay a child of this controller.
    picker->removeFromParent();
}

void ScreensaverSettingsViewController::scheduleRebuild(std::weak_ptr<ScreensaverSettingsViewController> weak) {
    // The block holds the controller weakly and does nothing once it is gone. Several
    // notifications in a row queue several rebuilds; each reads the state anew, so the last one
    // leaves the table current. The sections come before the reload because the table callbacks
    // depend on them.
    orbis::DispatchQueue::main().async([weak] {
        if (auto self = weak.lock()) {
            self->updateSections();
            self->tableView()->reloadData();
        }
    });
}

// MARK: - Lifecycle

void ScreensaverSettingsViewController::viewDidLoad() {
    TableViewController::viewDidLoad();
    // Both cell types have to be registered before cellForRowAt dequeues them.
    veneer::registerCell<VideoItemTableViewCell>(*tableView());
    veneer::registerCell<TitleMessageTableViewCell>(*tableView());
    // The notification closures outlive this call, so they get a weak pointer; a strong one would
    // keep the screen alive for as long as they are registered.
    std::weak_ptr<ScreensaverSettingsViewController> weak =
        std::static_pointer_cast<ScreensaverSettingsViewController>(shared_from_this());
    auto& center = orbis::NotificationCenter::defaultCenter();
    for (const char* name : {SelectedItemDidChange, SelectedAssetDidChange, VideoDownloadErrored, VideoErrorCleared,
                             VideoDownloadDidFinish, VideoPlaybackFailed}) {
        // Any thread posts; the screen is touched only on the main queue.
        observers_.push_back(center.addObserver(name, nullptr, std::nullopt,
                                                [weak](const orbis::Notification&) { scheduleRebuild(weak); }));
    }
}

// Refreshes the list but leaves the rows alone. viewDidAppear computes the list again and reloads,
// which picks up a video chosen on the pushed selection screen.
void ScreensaverSettingsViewController::viewWillAppear(bool animated) {
    TableViewController::viewWillAppear(animated);
    updateSections();
}

void ScreensaverSettingsViewController::viewDidAppear(bool animated) {
    TableViewController::viewDidAppear(animated);
    updateSections();
    tableView()->reloadData();
}

// MARK: - Table

std::optional<std::string> ScreensaverSettingsViewController::titleForHeaderInSection(TableView&, int index) {
    auto kind = section(index);
    if (!kind) return std::nullopt;
    return text(*kind);
}

std::shared_ptr<TableViewCell> ScreensaverSettingsViewController::cellForRowAt(TableView& table, IndexPath indexPath) {
    auto kind = section(indexPath.section);
    // An index outside the list still gets an empty cell, since the return type leaves no way to
    // say there is none.
    if (!kind) return std::make_shared<TableViewCell>(CellStyle::default_);
    switch (*kind) {
        case Section::SelectedVideo: {
            std::optional<VideoItem> item = storedSelection();
            if (!item) {
                auto cell = std::make_shared<TableViewCell>(CellStyle::default_);
                cell->textLabel()->setText(localized("No Video Selected"));
                cell->setAccessoryType(CellAccessoryType::disclosureIndicator);
                return cell;
            }
            auto cell = veneer::dequeueReusableCell<VideoItemTableViewCell>(table, indexPath);
            cell->setAccessoryType(CellAccessoryType::disclosureIndicator);
            std::shared_ptr<VideoFile> file = ContentManager::shared().fetchCurrentFile();
            const auto& screensaver = ContentManager::shared().screensaver();
            // Looked up before the file is moved into the cell controller below. Without a current
            // file or a screensaver there is no error to show.
            auto playbackError = file && screensaver ? screensaver->playbackError(file->objectID()) : std::nullopt;
            // Kept in a member so that the cell's controller lives on after this method returns;
            // drawing the row again replaces it.
            currentItemCellController_ = VideoItemCellController::make(std::move(*item), std::move(file), cell);
            if (playbackError) cell->setPlaybackError(std::move(*playbackError));
            return cell;
        }
        case Section::PlaybackOptions: {
            auto cell = std::make_shared<TableViewCell>(CellStyle::value1);
            cell->textLabel()->setText(localized("Synchronized Playback"));
            std::optional<VideoItem> item = storedSelection();
            // No item, or an item whose flag is unset, reads as Off.
            bool on = item && item->synchronizedPlayback.value_or(false);
            cell->detailTextLabel()->setText(localized(on ? "On" : "Off"));
            cell->detailTextLabel()->setTextColor(Color::gray());
            return cell;
        }
        case Section::Position: {
            auto cell = std::make_shared<TableViewCell>(CellStyle::default_);
            veneer::removeAllSubviews(*cell->contentView());
            auto& picker = gridSelectorVC();
            picker->setMaxCellSize(Size{100, 100});
            picker->setDelegate(std::static_pointer_cast<ScreensaverSettingsViewController>(shared_from_this()));
            auto stored = orbis::UserDefaults::standard().string(SelectedCoordinateKey);
            // No stored coordinate, or text that fromRawValue cannot read, leaves the grid without
            // a selected cell.
            picker->setSelectedCell(stored ? Coordinate::fromRawValue(*stored) : std::nullopt);
            auto collection = picker->collectionView();
            cell->contentView()->addSubview(collection);
            // heightForRowAt gives this row the height the grid asks for, so the grid need not
            // scroll inside the table.
            collection->setScrollEnabled(false);
            veneer::constrainToSuperviewMargins(*collection, 0, 0, 0, 0);
            return cell;
        }
        case Section::Error: {
            auto cell = veneer::dequeueReusableCell<TitleMessageTableViewCell>(table, indexPath);
            auto title = cell->titleLabel();
            auto message = cell->messageLabel();
            // The error is read again here. It may have been cleared since updateSections added
            // the row, and then the fixed texts below are used.
            if (auto error = DownloadManager::shared().displayError()) {
                if (title) title->setText(error->errorTitle);
                if (message) message->setText(error->errorMessage);
                if (auto button = cell->actionButton()) {
                    button->setTitle(localized("Retry"));
                    // A reused row keeps its action: add it once.
                    auto names = button->actionNames(ControlEvent::touchUpInside);
                    if (std::find(names.begin(), names.end(), "retryButtonWasPressed") == names.end()) {
                        // The button keeps its action, so the action holds the controller weakly.
                        std::weak_ptr<ScreensaverSettingsViewController> weak =
                            std::static_pointer_cast<ScreensaverSettingsViewController>(shared_from_this());
                        button->addAction(
                            ControlEvent::touchUpInside,
                            [weak](Control&) {
                                if (auto self = weak.lock()) self->retryButtonWasPressed();
                            },
                            "retryButtonWasPressed");
                    }
                    button->setHidden(false);
                }
            } else {
                if (title) title->setText(localized("Error"));
                if (message) message->setText(localized("Please try re-selecting the campaign."));
            }
            return cell;
        }
    }
    return std::make_shared<TableViewCell>(CellStyle::default_);
}

// Limits selection to the video row. An unknown section is nullopt, which does not equal any kind,
// so it is refused too.
std::optional<IndexPath> ScreensaverSettingsViewController::willSelectRowAt(TableView&, IndexPath indexPath) {
    if (section(indexPath.section) == Section::SelectedVideo) return indexPath;
    return std::nullopt;
}

void ScreensaverSettingsViewController::didSelectRowAt(TableView& table, IndexPath indexPath) {
    table.deselectRow(indexPath, true);
    if (section(indexPath.section) != Section::SelectedVideo) return;
    if (auto navigation = navigationController())
        navigation->pushViewController(std::make_shared<SelectContentViewController>(), true);
}

std::optional<double> ScreensaverSettingsViewController::heightForRowAt(TableView&, IndexPath indexPath) {
    if (section(indexPath.section) == Section::Position) return gridSelectorVC()->requiredHeight();
    return std::nullopt;
}

// MARK: - Actions

void ScreensaverSettingsViewController::retryButtonWasPressed() {
    // The file is fetched first and the download starts in the callback. The callback captures
    // nothing, so a retry does not depend on this screen still being open.
    ContentManager::shared().fetchCurrentFile([](FailableResult<std::shared_ptr<VideoFile>> result) {
        if (result.isSuccess()) {
            DownloadManager::shared().downloadFile(*result.body());
            return;
        }
        try {
            // Rethrowing brings back the concrete exception, so one derived from std::exception is
            // logged with its details and anything else by the message alone. Catching both keeps
            // them from leaving the callback.
            result.error().rethrow();
        } catch (const std::exception& error) {
            logger().error(error, "Failed to get currentFile for download retry.");
        } catch (...) {
            logger().error("Failed to get currentFile for download retry.");
        }
    });
}

void ScreensaverSettingsViewController::didSelect(GridCollectionViewController& picker, const Coordinate& coordinate) {
    // The choice goes to the content manager first; the mark in the grid follows at once, without
    // waiting for a rebuild.
    ContentManager::shared().setSelectedCoordinate(coordinate);
    picker.setSelectedCell(coordinate);
}

}  // namespace vitrine
