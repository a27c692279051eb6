/*
 * Attaches a location and a store to a test run, shows them in one table row and submits the run.
 * The work passes through callbacks: permission leads to a location request, the reading is stored
 * and turned into a country, a store search follows, and endLocating() puts the outcome into the
 * row. These steps share locatingInProgress, which makes the row show loading, and
 * locationCellState, which also decides what a tap or a submit does. The run is held weakly, so it
 * is locked at each use and may be gone. A separate cell covers denied location access, with an
 * opener shared across the process.
 */
#include "LinkprobeKit/ResultsLocationViewController.hpp"

#include <charconv>
#include <mutex>

#include "Fetchwell/HTTPRequestableAdditions.hpp"
#include "Fetchwell/HTTPRequestableDebugAdditions.hpp"
#include "Kerrow/GetStoresRequest.hpp"
#include "Kerrow/LocationUtils.hpp"
#include "LinkprobeKit/LinkprobeKit.hpp"
#include "LinkprobeKit/Logger.hpp"
#include "LinkprobeKit/ResultsStorageManager.hpp"
#include "LinkprobeKit/StoreScreens.hpp"
#include "Orbis/DispatchQueue.hpp"
#include "Orbis/UI/ActivityIndicatorView.hpp"
#include "Orbis/UI/AlertController.hpp"
#include "Orbis/UI/Button.hpp"
#include "Orbis/UI/Label.hpp"
#include "Orbis/UI/NavigationController.hpp"
#include "Orbis/UI/StackView.hpp"
#include "Stowage/PersistentContainer.hpp"
#include "Veneer/TableViewRegistration.hpp"
#include "Veneer/ViewConstraints.hpp"

namespace linkprobekit {

using namespace orbis::ui;
using State = TestLocationTableViewCell::State;
using StoreSelected = TestLocationTableViewCell::StoreSelected;
using ManyNearbyStores = TestLocationTableViewCell::ManyNearbyStores;
using NoNearbyStores = TestLocationTableViewCell::NoNearbyStores;

namespace {

// The whole text as a decimal integer (an optional sign, then digits).
std::optional<std::int64_t> wholeInteger(const std::optional<std::string>& text) {
    if (!text || text->empty()) return std::nullopt;
    const char* first = text->data();
    const char* last = first + text->size();
    // from_chars does not accept a leading plus sign, so it is skipped by hand. A lone "+" then
    // leaves nothing to parse and is rejected.
    if (*first == '+') ++first;
    std::int64_t value = 0;
    auto [end, error] = std::from_chars(first, last, value);
    // The end check refuses trailing characters: "12a" parses as 12 but stops early and gives no
    // value. Numbers too large for 64 bits are refused through the error code.
    if (error != std::errc() || end != last || first == last) return std::nullopt;
    return value;
}

// Restricted counts as denied as well, since in both states requesting permission again would not
// bring up a location. Not yet determined is not a denial.
bool accessDenied(orbis::LocationAuthorization status) {
    return status == orbis::LocationAuthorization::denied || status == orbis::LocationAuthorization::restricted;
}

// A short form of a store for log entries. The identifier is stored as a double, which is exact up
// to 2^53.
bedrock::Dictionary storeInfo(const kerrow::Store& store) {
    bedrock::Dictionary info;
    info.set("keldaId", static_cast<double>(store.keldaId));
    info.set("storeName", store.storeName);
    return info;
}

// Guards the function returned by settingsOpener(); hold it for reads and writes alike. The
// reference that function returns must not be used after the lock is released.
std::mutex openerMutex;
std::function<void()>& settingsOpener() {
    static std::function<void()> opener;
    return opener;
}

std::shared_ptr<stowage::ManagedObjectContext> viewContext() {
    return ResultsStorageManager::shared()->persistentContainer().viewContext();
}

}  // namespace

// MARK: - LocationNotAllowedCell

LocationNotAllowedCell::LocationNotAllowedCell(CellStyle style, std::optional<std::string> reuseIdentifier)
    : TableViewCell(style, std::move(reuseIdentifier)) {
    auto label = std::make_shared<Label>();
    label->setText(hostLocalizedString("Location access is off."));
    label->setNumberOfLines(0);
    settingsButton_ = std::make_shared<Button>(ButtonType::system);
    settingsButton_->setTitle(hostLocalizedString("Open Settings"));
    // The action captures the bare this because the cell is still being constructed and has no
    // shared owner yet. The button is a member of the cell, and a shared pointer here would tie
    // the two into a cycle.
    settingsButton_->addAction(
        ControlEvent::touchUpInside, [this](Control&) { goToSettingsTapped(); }, "goToSettingsTapped:");
    auto stack = std::make_shared<StackView>(std::vector<std::shared_ptr<View>>{label, settingsButton_});
    stack->setAxis(StackView::Axis::vertical);
    stack->setSpacing(8);
    contentView()->addSubview(stack);
    veneer::constrainToSuperviewMargins(*stack);
    // Sets the first visibility of the button, so it has to come after settingsButton_ is created.
    updateSettingsButton();
}

// Hides the button while no opener is registered, as a tap would then do nothing. The table calls
// this again whenever it hands out the cell, because the opener can be set or removed after the
// cell was built.
void LocationNotAllowedCell::updateSettingsButton() {
    bool openable = false;
    {
        std::lock_guard lock(openerMutex);
        openable = static_cast<bool>(settingsOpener());
    }
    settingsButton_->setHidden(!openable);
}

void LocationNotAllowedCell::goToSettingsTapped() {
    std::function<void()> opener;
    {
        std::lock_guard lock(openerMutex);
        // The opener is copied under the lock and called after its release. Calling it inside
        // would deadlock if it registered a new opener, since the mutex is not recursive.
        opener = settingsOpener();
    }
    if (opener) opener();
}

// Replaces the opener for the whole process; an empty function removes it. Cells already on screen
// keep their button state until updateSettingsButton() runs on them.
void LocationNotAllowedCell::setSettingsPageOpener(std::function<void()> opener) {
    std::lock_guard lock(openerMutex);
    settingsOpener() = std::move(opener);
}

// MARK: - Setup and restore

std::shared_ptr<ResultsLocationViewController> ResultsLocationViewController::self() {
    // Needs the screen to be owned by a shared pointer already, so it cannot be used from the
    // constructor.
    return std::dynamic_pointer_cast<ResultsLocationViewController>(shared_from_this());
}

bool ResultsLocationViewController::shouldTagLocation() const {
    return LinkprobeKit::shared().shouldGeotagLocation;
}

// Created at first use and then kept in the member, because answers to a request arrive later
// through this object's delegate.
std::shared_ptr<orbis::LocationProvider> ResultsLocationViewController::locationManager() {
    if (!locationManager_) {
        locationManager_ = std::make_shared<orbis::LocationProvider>();
        locationManager_->setDesiredAccuracy(orbis::LocationProvider::bestAccuracy);
    }
    return locationManager_;
}

// Must run before the table asks for the location row. The identifiers registered here are the
// ones locationInfoCell() looks up, and an unregistered one would leave it with an empty plain
// cell.
void ResultsLocationViewController::registerLocationCells(TableView& table) {
    veneer::registerCell<TestLocationTableViewCell>(table);
    table.registerCell(locationLoadingIdentifier, [](const std::string& id) {
        auto cell = std::make_shared<TableViewCell>(CellStyle::default_, id);
        cell->textLabel()->setText(hostLocalizedString("Finding nearby stores..."));
        auto spinner = std::make_shared<ActivityIndicatorView>();
        spinner->startAnimating();
        cell->setAccessoryView(spinner);
        return cell;
    });
    table.registerCell(noLocationInfoIdentifier, [](const std::string& id) {
        auto cell = std::make_shared<TableViewCell>(CellStyle::subtitle, id);
        cell->textLabel()->setText(LinkprobeKit::localizedString("NoLocationInfo"));
        cell->detailTextLabel()->setText(hostLocalizedString("Tap to enter the store details."));
        return cell;
    });
    table.registerClass<LocationNotAllowedCell>(LocationNotAllowedCell::reuseIdentifier);
}

// Rebuilds the row's state from what is known, in falling order of detail: the full stored store,
// the host's store identifier, the run's own identifier, and last a search around the stored
// location. The first match wins. With none of them the state stays as it was.
void ResultsLocationViewController::restoreLocationState() {
    auto run = result.lock();
    if (!run) return;
    if (auto store = run->userSelectedStore()) {
        auto method = run->storeSelectionMethodRaw()
                          ? kerrow::fromRawValue(std::type_identity<kerrow::StoreSelectionMethod>(),
                                                 *run->storeSelectionMethodRaw())
                          : std::nullopt;
        // A missing or unrecognized method falls back to manual entry, so tapping the row leads to
        // the entry form and not to the picker.
        locationCellState = StoreSelected{*store, method.value_or(kerrow::StoreSelectionMethod::manualEntry)};
        return;
    }
    // The host's store applies only to a result without a store of its own:
    // an earlier result keeps the identifier it was stored with.
    const auto& hostStoreID = LinkprobeKit::shared().storeID;
    if (!run->storeID()) {
        // A host identifier that is not a whole number is ignored, and the steps below go on as if
        // the host had given none.
        if (auto id = wholeInteger(hostStoreID)) {
            run->setStoreID(*hostStoreID);
            run->setStoreSelectionMethodRaw(kerrow::rawValue(kerrow::StoreSelectionMethod::exhibd));
            // Just the identifier is known at this point, so the name stays empty.
            locationCellState =
                StoreSelected{kerrow::Store{.keldaId = *id, .storeName = ""}, kerrow::StoreSelectionMethod::exhibd};
            return;
        }
    }
    // The run has an identifier but no full store, so one is pieced together from separate fields.
    // For country and address the values determined by GPS come before those the user gave, and
    // the country ends at "US" if neither exists.
    if (auto id = wholeInteger(run->storeID())) {
        kerrow::Country country;
        country.code = run->gpsDeterminedCountry().value_or(run->userGivenStoreCountry().value_or("US"));
        auto address = run->gpsDeterminedStoreAddress();
        if (!address) address = run->userGivenStoreAddress();
        locationCellState =
            StoreSelected{kerrow::Store::manualEntry(*id, country, run->userGivenStoreBrand().value_or(""), address),
                          kerrow::StoreSelectionMethod::manualEntry};
        return;
    }
    if (auto location = run->location()) {
        locatingInProgress = true;
        // The stored coordinate carries no accuracy, so the margin is 0 and the search covers just
        // the base distance.
        getNearbyStores(*location, 0);
    }
}

// MARK: - Locating

void ResultsLocationViewController::tagResultWithLocation() {
    if (!shouldTagLocationOnTransition || !shouldTagLocation()) return;
    auto manager = locationManager();
    // Set before the early returns below, so that later permission changes reach this screen even
    // if no request is made now.
    manager->setDelegate(self());
    auto run = result.lock();
    // A run keeps its first location; opening it again later must not move it to where the user is
    // then.
    if (run && run->location()) return;
    const auto status = orbis::LocationProvider::authorizationStatus();
    if (orbis::isAuthorized(status)) {
        locatingInProgress = true;
        manager->requestLocation();
    } else if (status == orbis::LocationAuthorization::notDetermined) {
        // Nothing is located yet: the answer arrives in didChangeAuthorization(), which then makes
        // the request. When access is denied neither branch applies, and the row shows the access
        // cell instead.
        manager->requestWhenInUseAuthorization();
    }
}

void ResultsLocationViewController::didChangeAuthorization(orbis::LocationProvider&,
                                                           orbis::LocationAuthorization status) {
    // The settings are checked again because this callback can also come from a change made
    // outside this screen's own request.
    if (orbis::isAuthorized(status) && shouldTagLocationOnTransition && shouldTagLocation()) {
        locatingInProgress = true;
        locationManager()->requestLocation();
    }
    // Done for every status, since the row switches between the access cell and the others when
    // permission changes.
    reloadTable();
}

void ResultsLocationViewController::didUpdateLocations(orbis::LocationProvider&,
                                                       const std::vector<orbis::LocationReading>& locations) {
    auto run = result.lock();
    // A second reading for a run that already has a location is dropped, just like an empty list.
    // Loading still has to end here, as no search will follow to end it.
    if ((run && run->location()) || locations.empty()) {
        logger().error("Locations was empty");
        locatingInProgress = false;
        reloadTable();
        return;
    }
    const orbis::LocationReading& reading = locations.front();
    logger().debug("Test location updated", bedrock::Dictionary{{"testLocation", reading.description()}});
    if (run) {
        // The block holds the run strongly, so the run lives until its location is written. The
        // coordinate is copied because the reading belongs to the caller's list.
        viewContext()->perform([run, coordinate = reading.coordinate] {
            run->setLocation(coordinate);
            try {
                viewContext()->save();
            } catch (const std::exception&) {
                logger().error("Unable to save test result location to orbis store");
            }
        });
    }
    // An unknown accuracy (negative) widens nothing.
    const double margin = reading.horizontalAccuracy > 0 ? reading.horizontalAccuracy * milesPerMetre : 0;
    // The search uses the reading itself and does not wait for the save above, so a failed save or
    // a missing run does not stop it. The uncertainty of the reading widens the radius, so that a
    // store near the true position is not missed.
    getNearbyStores(reading.coordinate, margin);
}

// The row is touched only while a request is pending; a late failure after loading has ended is
// just logged.
void ResultsLocationViewController::didFailWithError(orbis::LocationProvider&, const orbis::Error& error) {
    logError(error, "Location manager failed.");
    // Without a location no store can be found: the row stops loading and
    // keeps what it knew.
    if (locatingInProgress) endLocating(std::nullopt);
}

// The common exit of the locating steps. Passing no state keeps the old one. The flag must be
// cleared before the reload, because locationInfoCell() tests it first and would show the loading
// cell again.
void ResultsLocationViewController::endLocating(std::optional<State> state) {
    locatingInProgress = false;
    if (state) locationCellState = std::move(*state);
    reloadTable();
}

// Finds the country of the location, then searches for stores there. The callbacks hold the screen
// strongly, so it stays alive until an answer arrives. Each outcome has to reach endLocating(), or
// the row would stay in its loading state.
void ResultsLocationViewController::getNearbyStores(const orbis::GeoLocation& location, double marginOfError) {
    auto screen = self();
    kerrow::LocationUtils::reverseGeocodeCountry(location, [screen, location,
                                                            marginOfError](std::optional<kerrow::Country> country) {
        // Moves to the main queue, because what follows changes the state the table draws from.
        // The store search below asks for its answer on the same queue.
        orbis::DispatchQueue::main().async([screen, location, marginOfError, country = std::move(country)] {
            if (!country) {
                logger().error("Unable to reverse geocode country from location",
                               bedrock::Dictionary{{"location", orbis::LocationReading{location}.description()}});
                // No search is possible: the row stops loading and keeps what it knew.
                screen->endLocating(std::nullopt);
                return;
            }
            // Three stores are enough, since the outcome just distinguishes none, one and several.
            // The radius is the base distance plus the margin, so an uncertain reading searches a
            // wider area.
            kerrow::GetStoresRequest request(country->localecode,
                                             {.size = 3,
                                              .latitude = location.latitude(),
                                              .longitude = location.longitude(),
                                              .mileRange = marginOfError + baseStoreInRangeDistance,
                                              .countryCode = country->code});
            const std::string curl = fetchwell::curlCommand(request);
            fetchwell::send(
                request, orbis::DispatchQueue::main(), [screen, curl](kerrow::GetStoresRequest::Response response) {
                    if (auto error = response.result.error())
                        logError(*error, "Could not get nearby stores", bedrock::Dictionary{{"request", curl}});
                    const kerrow::GetStoresResponse* body = response.result.body();
                    // A failed request has no body and so gives an empty list: after the error is
                    // logged, the row ends up in the same state as after a search that found
                    // nothing.
                    std::vector<kerrow::Store> stores = body ? body->content : std::vector<kerrow::Store>{};
                    bedrock::Array found;
                    for (const auto& store : stores) found.push_back(storeInfo(store));
                    logger().debug("Store search response recieved",
                                   bedrock::Dictionary{{"nearbyStores", found}, {"request", curl}});
                    if (stores.empty()) {
                        screen->endLocating(NoNearbyStores{});
                    } else if (stores.size() == 1) {
                        // A single hit is taken as the choice without asking, but it is not
                        // written to the run. The run therefore still has no identifier from this
                        // step, and submitting asks the user to confirm the store.
                        screen->endLocating(StoreSelected{stores.front(), kerrow::StoreSelectionMethod::storePicker});
                    } else {
                        screen->endLocating(ManyNearbyStores{std::move(stores)});
                    }
                });
        });
    });
}

// MARK: - The Location row

std::shared_ptr<TableViewCell> ResultsLocationViewController::locationInfoCell(TableView& table, IndexPath indexPath) {
    // Falls back to an empty plain cell when the identifier yields none, so the table does not
    // receive a null cell.
    auto prototype = [&](const char* identifier) {
        auto cell = table.dequeueReusableCell(identifier);
        return cell ? cell : std::make_shared<TableViewCell>();
    };
    // The order of these checks matters: loading hides everything else, and denied access comes
    // before the stored location, so a run that already has a location shows the access cell too.
    if (locatingInProgress) return prototype(locationLoadingIdentifier);
    if (accessDenied(orbis::LocationProvider::authorizationStatus())) {
        auto cell = prototype(LocationNotAllowedCell::reuseIdentifier);
        // A reused cell may date from before the opener was set, so its button is refreshed here.
        if (auto notAllowed = std::dynamic_pointer_cast<LocationNotAllowedCell>(cell))
            notAllowed->updateSettingsButton();
        return cell;
    }
    auto run = result.lock();
    if (run && run->location()) {
        auto cell = veneer::dequeueReusableCell<TestLocationTableViewCell>(table, indexPath);
        cell->update(locationCellState, run->location());
        return cell;
    }
    return prototype(noLocationInfoIdentifier);
}

// Several nearby stores open the picker with nothing selected, and a store that came from the
// picker opens it again with that store marked. The remaining states, including a store entered by
// hand or given by the host, go to manual entry.
void ResultsLocationViewController::locationRowSelected() {
    if (std::holds_alternative<ManyNearbyStores>(locationCellState)) return pushStorePickerViewController(std::nullopt);
    if (const auto* selected = std::get_if<StoreSelected>(&locationCellState);
        selected && selected->method == kerrow::StoreSelectionMethod::storePicker)
        return pushStorePickerViewController(selected->store);
    pushManualEntry();
}

void ResultsLocationViewController::pushManualEntry() {
    auto run = result.lock();
    if (!navigationController()) return;
    // The form is given the store saved with the run, not the one in the row's state, so a store
    // found by the search but not yet saved is not passed on.
    navigationController()->pushViewController(std::make_shared<linkprobekit::StoreDetailsManualEntryViewController>(
                                                   self(), run ? run->userSelectedStore() : std::nullopt),
                                               true);
}

void ResultsLocationViewController::pushStorePickerViewController(std::optional<kerrow::Store> currentlySelectedStore) {
    // Permission is checked even if the run has a stored location; without it an explanatory
    // screen takes the place of the map.
    if (!orbis::isAuthorized(orbis::LocationProvider::authorizationStatus())) {
        if (navigationController())
            navigationController()->pushViewController(
                std::make_shared<linkprobekit::NoLocationServicesViewController>(self()), true);
        return;
    }
    auto run = result.lock();
    auto location = run ? run->location() : std::nullopt;
    // This also covers a run that is gone, as its location is then empty. That is why run can be
    // used below without another check.
    if (!location) {
        logger().error("No location for test result");
        return;
    }
    // The label for the test position is the wireless network name, else the cellular carrier,
    // else a general text.
    std::optional<std::string> name;
    if (auto wifi = run->wirelessNetwork()) name = wifi->ssid();
    if (!name)
        if (auto cellular = run->cellularNetwork()) name = cellular->carrier();
    if (!navigationController()) return;
    navigationController()->pushViewController(
        std::make_shared<linkprobekit::StorePickerMapViewController>(
            baseStoreInRangeDistance, *location, name.value_or(hostLocalizedString("Test Location")), self(),
            std::move(currentlySelectedStore)),
        true);
}

// Takes over a choice made on another screen: it updates the row's state, writes the choice to the
// run, and returns to this screen.
void ResultsLocationViewController::didSelectStore(const kerrow::Store& store, kerrow::StoreSelectionMethod method) {
    logger().info("Store was selected for result",
                  bedrock::Dictionary{{"store", storeInfo(store)}, {"selectionMethod", kerrow::rawValue(method)}});
    locationCellState = StoreSelected{store, method};
    auto run = result.lock();
    viewContext()->perform([run, store, method] {
        if (run) {
            // The three values belong together: submitButtonTapped() looks at the identifier,
            // restoreLocationState() first at the full store and its method. Setting one alone
            // would make the screen behave differently after it is reopened.
            run->setStoreID(std::to_string(store.keldaId));
            run->setUserSelectedStore(store);
            run->setStoreSelectionMethodRaw(kerrow::rawValue(method));
        }
        try {
            viewContext()->save();
        } catch (const std::exception&) {
            logger().error("Error saving select store to test result");
        }
    });
    // Pops back to this very screen, however many were pushed above it.
    if (navigationController()) navigationController()->popToViewController(*this, true);
    reloadTable();
}

// MARK: - Submit

void ResultsLocationViewController::submitButtonTapped() {
    auto run = result.lock();
    // A run that is gone counts as having no identifier, so the questions below may still appear,
    // but nothing is submitted in the end.
    const bool noStoreID = !run || !run->storeID();
    const bool askUser = LinkprobeKit::shared().askUserForStoreDetails;
    // Several stores are near and none is recorded, so submission stops until the user picks one.
    // With an identifier already on the run this question is skipped.
    if (askUser && std::holds_alternative<ManyNearbyStores>(locationCellState) && noStoreID) {
        auto alert = std::make_shared<AlertController>(
            hostLocalizedString("No Store Selected"),
            hostLocalizedString("Please select the store location where the test was performed to submit."),
            AlertController::Style::alert);
        alert->addAction(std::make_shared<AlertAction>(hostLocalizedString("Cancel"), AlertAction::Style::default_));
        auto screen = self();
        alert->addAction(std::make_shared<AlertAction>(
            hostLocalizedString("Select"), AlertAction::Style::default_,
            [screen](AlertAction&) { screen->pushStorePickerViewController(std::nullopt); }));
        present(alert, true);
        return;
    }
    // Unlike the case above, this one does not look at the identifier: while the state says that
    // no store is near, the user is sent to manual entry if asking is enabled.
    if (askUser && std::holds_alternative<NoNearbyStores>(locationCellState)) return showManualEntryAlert();
    // Confirmation does not depend on askUser. It covers a store that is in the row but not on the
    // run, such as a single search hit.
    if (const auto* selected = std::get_if<StoreSelected>(&locationCellState); selected && noStoreID)
        return showStoreConfirmationAlert(selected->store);
    // The remaining cases go out directly, including those where the store is unknown and the user
    // is not to be asked.
    if (run) LinkprobeKit::shared().submitResult(run, self());
}

void ResultsLocationViewController::showManualEntryAlert() {
    auto alert = std::make_shared<AlertController>(hostLocalizedString("Enter Store Details"),
                                                   "Please enter the necessary details for your store.",
                                                   AlertController::Style::alert);
    alert->addAction(std::make_shared<AlertAction>(hostLocalizedString("Cancel"), AlertAction::Style::default_));
    auto screen = self();
    // Cancel has no handler, so it leaves the run unsubmitted and the state unchanged.
    alert->addAction(std::make_shared<AlertAction>(hostLocalizedString("Enter Details"), AlertAction::Style::default_,
                                                   [screen](AlertAction&) { screen->pushManualEntry(); }));
    present(alert, true);
}

void ResultsLocationViewController::showStoreConfirmationAlert(const kerrow::Store& store) {
    auto alert = std::make_shared<linkprobekit::StoreAlertViewController>(store);
    // The alert stores these actions while this screen presents it, so strong references would let
    // the two keep each other alive.
    std::weak_ptr<ResultsLocationViewController> weak = self();
    alert->changeStoreAction = [weak, store] {
        auto screen = weak.lock();
        if (!screen) return;
        // The picker is pushed once the dismissal has completed, not while the alert is still on
        // screen. The screen is locked again inside, as it may have gone away in the meantime.
        screen->dismiss(false, [weak, store] {
            if (auto screen = weak.lock()) screen->pushStorePickerViewController(store);
        });
    };
    alert->confirmStoreAction = [weak, store] {
        auto screen = weak.lock();
        if (!screen) return;
        screen->dismiss(false, [weak, store] {
            auto screen = weak.lock();
            if (!screen) return;
            if (auto run = screen->result.lock()) {
                // The identifier is set before submission, so the submitted run carries the
                // confirmed store. Backing out of the alert leaves the run without it.
                run->setStoreID(std::to_string(store.keldaId));
                LinkprobeKit::shared().submitResult(run, screen);
            }
        });
    };
    present(alert, false);
}

// Queues the reload on the main queue, so callbacks from elsewhere can use it. Work already
// running on that queue finishes first, so state changed right after this call is drawn as well.
void ResultsLocationViewController::reloadTable() {
    auto screen = self();
    orbis::DispatchQueue::main().async([screen] { screen->tableView()->reloadData(); });
}

}  // namespace linkprobekit
