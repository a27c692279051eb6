#pragma once
// The location and store side of the results screen: tagging a fresh result
// with the device's location, finding the stores near it, the Location row
// (its cell and its tap), the store choice screens, the store selection
// callback and the decision behind the Submit button. The results screen
// derives from this class and calls, from its own steps:
//   load:         registerLocationCells(table), then restoreLocationState()
//   did appear:   tagResultWithLocation()
//   Location row: locationInfoCell(table, indexPath); its tap: locationRowSelected()
//   Submit:       submitButtonTapped()
// Everything runs on the main thread.

#include <memory>
#include <optional>

#include "Kerrow/StorePicking.hpp"
#include "LinkprobeKit/TestLocationTableViewCell.hpp"
#include "Orbis/Location/LocationProvider.hpp"
#include "Orbis/UI/TableViewController.hpp"

namespace linkprobekit {

class NetworkTestResult;

// The Location row while location access is denied or restricted: a button
// to the application's settings page.
class LocationNotAllowedCell : public orbis::ui::TableViewCell {
public:
    static constexpr const char* reuseIdentifier = "LocationNotAllowed";

    LocationNotAllowedCell(orbis::ui::CellStyle style, std::optional<std::string> reuseIdentifier);
    void goToSettingsTapped();
    // What opens the application's settings page; the host installs it.
    // Without one the button does nothing.
    static void setSettingsPageOpener(std::function<void()> opener);
};

class ResultsLocationViewController : public orbis::ui::TableViewController,
                                      public kerrow::StorePicking,
                                      public orbis::LocationProviderDelegate {
public:
    // Miles within which stores count as near.
    static constexpr double baseStoreInRangeDistance = 31.0;
    static constexpr double milesPerMetre = 0.000621371;
    static constexpr const char* locationLoadingIdentifier = "LocationLoading";
    static constexpr const char* noLocationInfoIdentifier = "NoLocationInfo";

    explicit ResultsLocationViewController(orbis::ui::TableView::Style style = orbis::ui::TableView::Style::grouped)
        : TableViewController(style) {}

    // The stored result shown; set by the screen that opens this one.
    std::weak_ptr<NetworkTestResult> result;
    TestLocationTableViewCell::State locationCellState = TestLocationTableViewCell::NoNearbyStores{};
    // A location request or a store search is under way.
    bool locatingInProgress = false;
    // Set with `result` when a fresh result is shown: tag it when shown.
    bool shouldTagLocationOnTransition = false;
    // LinkprobeKit::shared().shouldGeotagLocation.
    bool shouldTagLocation() const;
    // Made on first use, with the best accuracy.
    std::shared_ptr<orbis::LocationProvider> locationManager();

    void registerLocationCells(orbis::ui::TableView& table);
    void restoreLocationState();
    void tagResultWithLocation();
    // `marginOfError` in miles, added to the search radius.
    void getNearbyStores(const orbis::GeoLocation& location, double marginOfError);
    std::shared_ptr<orbis::ui::TableViewCell> locationInfoCell(orbis::ui::TableView& table,
                                                               orbis::ui::IndexPath indexPath);
    void locationRowSelected();
    void submitButtonTapped();
    void pushStorePickerViewController(std::optional<kerrow::Store> currentlySelectedStore);

    void didSelectStore(const kerrow::Store& store, kerrow::StoreSelectionMethod selectionMethod) override;

    void didChangeAuthorization(orbis::LocationProvider&, orbis::LocationAuthorization status) override;
    void didUpdateLocations(orbis::LocationProvider&, const std::vector<orbis::LocationReading>& locations) override;
    void didFailWithError(orbis::LocationProvider&, const orbis::Error& error) override;

private:
    std::shared_ptr<ResultsLocationViewController> self();
    void showStoreConfirmationAlert(const kerrow::Store& store);
    void showManualEntryAlert();
    void pushManualEntry();
    // Clears locatingInProgress, sets the state when given, reloads.
    void endLocating(std::optional<TestLocationTableViewCell::State> state);
    void reloadTable();

    std::shared_ptr<orbis::LocationProvider> locationManager_;
};

}  // namespace linkprobekit
