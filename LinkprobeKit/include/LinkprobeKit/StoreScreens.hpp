#pragma once
// The store choice screens a network check result uses: a map picker of the
// stores near the test location, a screen for when location access is off,
// a form to type a store in, and a confirmation of a proposed store. The
// first three end by telling their delegate didSelectStore; leaving them
// with the back button is the cancel. Main thread only.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Kerrow/Store.hpp"
#include "Kerrow/StorePicking.hpp"
#include "Orbis/Location/GeoLocation.hpp"
#include "Orbis/UI/TableViewController.hpp"
#include "Orbis/UI/TextField.hpp"
#include "Orbis/UI/ViewController.hpp"

namespace orbis::ui {
class Label;
class MapView;
}  // namespace orbis::ui

namespace linkprobekit {

// The stores within `searchRadius` miles of the test location, on a map and
// in a list nearest first; tapping one reports it (method storePicker). The
// current choice has a checkmark.
class StorePickerMapViewController : public orbis::ui::TableViewController {
public:
    static constexpr int searchSize = 25;

    StorePickerMapViewController(double searchRadius, orbis::GeoLocation testLocation, std::string networkName,
                                 std::weak_ptr<kerrow::StorePicking> storePickerDelegate,
                                 std::optional<kerrow::Store> currentlySelectedStore);

    double searchRadius() const { return searchRadius_; }
    const orbis::GeoLocation& testLocation() const { return testLocation_; }
    const std::string& networkName() const { return networkName_; }
    const std::optional<kerrow::Store>& currentlySelectedStore() const { return currentlySelectedStore_; }
    const std::shared_ptr<orbis::ui::MapView>& mapView() const { return mapView_; }
    // Nearest first; empty until the search has answered.
    const std::vector<kerrow::Store>& stores() const { return stores_; }
    bool isSearching() const { return searching_; }

    void viewDidLoad() override;
    int numberOfRowsInSection(orbis::ui::TableView&, int) override;
    std::shared_ptr<orbis::ui::TableViewCell> cellForRowAt(orbis::ui::TableView&, orbis::ui::IndexPath) override;
    std::optional<orbis::ui::IndexPath> willSelectRowAt(orbis::ui::TableView&, orbis::ui::IndexPath) override;
    void didSelectRowAt(orbis::ui::TableView&, orbis::ui::IndexPath) override;

private:
    void search();
    void showStores(std::vector<kerrow::Store> stores);

    double searchRadius_;
    orbis::GeoLocation testLocation_;
    std::string networkName_;
    std::weak_ptr<kerrow::StorePicking> delegate_;
    std::optional<kerrow::Store> currentlySelectedStore_;
    std::shared_ptr<orbis::ui::MapView> mapView_;
    std::vector<kerrow::Store> stores_;
    bool searching_ = false;
};

// Said in place of the map picker while location access is not granted;
// offers typing the store in.
class NoLocationServicesViewController : public orbis::ui::ViewController {
public:
    explicit NoLocationServicesViewController(std::weak_ptr<kerrow::StorePicking> storePickerDelegate);

    void viewDidLoad() override;

private:
    std::weak_ptr<kerrow::StorePicking> delegate_;
};

// A form for a store: its Kelda ID (required, a positive whole number), name,
// address and two-letter country code. "Done" reports the store (method
// manualEntry); a bad ID shows an alert and reports nothing.
class StoreDetailsManualEntryViewController : public orbis::ui::TableViewController,
                                              public orbis::ui::TextFieldDelegate {
public:
    enum Row { idRow, nameRow, addressRow, countryRow, rowCount };

    StoreDetailsManualEntryViewController(std::weak_ptr<kerrow::StorePicking> storePickerDelegate,
                                          std::optional<kerrow::Store> store);

    const std::optional<kerrow::Store>& store() const { return store_; }
    // The input of a row.
    const std::shared_ptr<orbis::ui::TextField>& field(Row row) const { return fields_[row]; }
    void doneTapped();

    void viewDidLoad() override;
    int numberOfSections(orbis::ui::TableView&) override { return rowCount; }
    int numberOfRowsInSection(orbis::ui::TableView&, int) override { return 1; }
    std::optional<std::string> titleForHeaderInSection(orbis::ui::TableView&, int section) override;
    std::shared_ptr<orbis::ui::TableViewCell> cellForRowAt(orbis::ui::TableView&, orbis::ui::IndexPath) override;
    std::optional<orbis::ui::IndexPath> willSelectRowAt(orbis::ui::TableView&, orbis::ui::IndexPath) override {
        return std::nullopt;
    }
    bool textFieldShouldReturn(orbis::ui::TextField& field) override;

private:
    void showInvalid(const std::string& message);

    std::weak_ptr<kerrow::StorePicking> delegate_;
    std::optional<kerrow::Store> store_;
    std::shared_ptr<orbis::ui::TextField> fields_[rowCount];
};

// Asks whether a proposed store is the one; presented modally. Its two
// buttons run changeStoreAction or confirmStoreAction (the presenter
// dismisses it).
class StoreAlertViewController : public orbis::ui::ViewController {
public:
    static constexpr const char* changeTitle = "Change Store";
    static constexpr const char* confirmTitle = "Confirm";

    explicit StoreAlertViewController(kerrow::Store store);

    const kerrow::Store& store() const { return store_; }
    std::function<void()> changeStoreAction;
    std::function<void()> confirmStoreAction;

    void viewDidLoad() override;

private:
    kerrow::Store store_;
};

// "Store Kelda ID: <id>" for a store without a name, else its name.
std::string displayName(const kerrow::Store& store);

}  // namespace linkprobekit
