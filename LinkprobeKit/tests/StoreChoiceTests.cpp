// The store side of the results screen: tagging a fresh result with its
// location, the nearby-store search deciding the Location row, the store
// screens, the Submit decision tree and restoring the state of a stored
// result. Against a signed store service on loopback and scripted location
// and geocoding.

#include <gtest/gtest.h>

#include "Fetchwell/PrintableValue.hpp"
#include "Kerrow/GetStoresRequest.hpp"
#include "LinkprobeKit/LinkprobeKit.hpp"
#include "LinkprobeKit/StoreScreens.hpp"
#include "Orbis/UI/Label.hpp"
#include "Orbis/UI/NavigationController.hpp"
#include "StoreScreenTestSupport.hpp"
#include "Stowage/PersistentContainer.hpp"

namespace {

using namespace linkprobekit;
using namespace linkprobetest;
using Cell = TestLocationTableViewCell;
using orbis::ui::AlertController;
using orbis::ui::NavigationController;

// The base fixture supplies the signed service, the scripted location and geocoder, the driver and
// a ready result called run. These helpers add the results screen under test. Tests with one
// scenario use run, and tests that loop over cases take a new result for each case, so that a
// store or location written by one case cannot decide the next.
class StoreChoiceTest : public StoreServiceFixture {
protected:
    // A results screen for `result` in a navigation controller, shown.
    std::shared_ptr<StandInResultsScreen> open(const std::shared_ptr<NetworkTestResult>& result, bool fresh) {
        // The result and the tagging flag are set before the screen is shown. Callers rely on
        // that: right after this returns, they already expect the locating to have begun or the
        // stored state to be restored.
        auto screen = std::make_shared<StandInResultsScreen>();
        screen->result = result;
        screen->shouldTagLocationOnTransition = fresh;
        // The controller is kept in the fixture so that tests can follow pushes and pops by the
        // size of its stack: 1 is the results screen alone, 2 is a store screen on top. A second
        // call replaces the controller of the case before.
        nav = std::make_shared<NavigationController>(screen);
        driver.show(nav);
        driver.finishAnimations();
        return screen;
    }
    // Drains the main queue first, so that row changes still waiting there are applied before the
    // cell is read. The cell comes back as the base type. Callers cast it to the kind they expect,
    // and a null cast means the row is showing something else.
    std::shared_ptr<orbis::ui::TableViewCell> locationRow(StandInResultsScreen& screen) {
        driver.runMainQueue();
        return screen.tableView()->cellForRow({0, 0});
    }
    // Makes a filled result in the shared store and saves it. It has no location and no chosen
    // store yet, which is why a case that needs either sets it after this call.
    std::shared_ptr<NetworkTestResult> newRun() {
        auto fresh = ResultsStorageManager::shared()->newSourceTestResult();
        linkprobekit::testing::fillFullRun(*fresh);
        ResultsStorageManager::shared()->save();
        return fresh;
    }

    std::shared_ptr<NavigationController> nav;
    // The second number is one mile in metres. It widens the search range of a fresh result:
    // 1609.344 * 0.000621371 is about 1, so the search goes out with about 32 instead of 31.
    const orbis::LocationReading reading{orbis::GeoLocation(51.5, -0.12), 1609.344};
};

TEST_F(StoreChoiceTest, AFreshResultIsTaggedOnceAndTheStoreSearchDecidesTheRow) {
    location->reading = reading;
    // All three stores lie well within the range of about 32 miles. The loop serves none, one or
    // three of them and expects a different row each time.
    const std::string three = "[" + storeJSON(11, "Oxford St", 51.51, -0.14) + "," +
                              storeJSON(12, "Regent St", 51.51, -0.13) + "," + storeJSON(13, "Strand", 51.5, -0.12) +
                              "]";
    struct Case {
        std::string stores;
        std::string title;
        std::string disclosure;
        std::size_t pins;  // test location and stores
    } cases[] = {
        {"[]", "No nearby stores", "Enter Info", 1},
        {"[" + storeJSON(11, "Oxford St", 51.51, -0.14) + "]", "Oxford St", "Change", 2},
        {three, "Several stores nearby...", "Select", 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        answerStores(c.stores);
        // The search count runs on across the cases, so each case compares with the count before
        // its own screen was opened.
        const std::size_t before = searchCount();
        auto result = newRun();
        auto screen = open(result, true);
        // Both conditions are needed. The service counts a search before the screen has handled
        // its answer, and a screen that has not begun its search has not raised the count.
        ASSERT_TRUE(until([&] { return searchCount() > before && !screen->locatingInProgress; }));
        driver.runMainQueue();
        EXPECT_EQ(result->location(), reading.coordinate);
        // The range is written as the same product and sum the code is expected to use, not as 32.
        // The product is 0.99999969, so a rounded 32 would not be the same number.
        kerrow::GetStoresRequest expected("en_gb", {.size = 3,
                                                    .latitude = 51.5,
                                                    .longitude = -0.12,
                                                    .mileRange = 1609.344 * 0.000621371 + 31.0,
                                                    .countryCode = "GB"});
        // Comparing the encoded q value checks size, coordinate, range and country in one go,
        // since the expected request is encoded by the same class.
        EXPECT_EQ(lastSearch(), fetchwell::stringified(expected.queryItems())["q"]);
        // The cast fails if the loading row or the no-access row is still in place, so it also
        // checks that the ordinary location cell has taken over.
        auto cell = std::dynamic_pointer_cast<Cell>(locationRow(*screen));
        ASSERT_TRUE(cell);
        EXPECT_EQ(cell->title->text(), c.title);
        EXPECT_EQ(cell->disclosureLabel().text(), c.disclosure);
        EXPECT_EQ(cell->mapView->annotations().size(), c.pins);
        EXPECT_FALSE(result->storeID());  // the search writes nothing
    }
    EXPECT_EQ(location->locationRequests, 3);  // one per fresh result
}

TEST_F(StoreChoiceTest, OneNearbyStoreIsConfirmedAndSubmittedWithItsNumber) {
    location->reading = reading;
    answerStores("[" + storeJSON(11, "Oxford St", 51.51, -0.14) + "]");
    auto screen = open(run, true);
    // Here the count can be compared with 1 directly, because this test opens one screen.
    ASSERT_TRUE(until([&] { return searchCount() == 1 && !screen->locatingInProgress; }));
    driver.runMainQueue();

    screen->submitButtonTapped();
    // A single nearby store is selected by the search without the user's doing, so Submit asks for
    // a confirmation first. That dialog is a controller of its own and not an AlertController,
    // hence the cast.
    auto* confirmation = dynamic_cast<linkprobekit::StoreAlertViewController*>(driver.presented());
    ASSERT_TRUE(confirmation);
    EXPECT_EQ(confirmation->store().keldaId, 11);
    driver.tapText(linkprobekit::StoreAlertViewController::confirmTitle);
    // Confirming starts the upload by itself. The test taps Submit once and then waits for the
    // message to arrive at the service.
    ASSERT_TRUE(until([&] { return arrivedAt("/views/linkprobe/api/v1/message").size() == 1; }));
    EXPECT_EQ(server.verified().back(), true);
    // The number is written to the result on confirming. The search alone leaves the store ID
    // empty, as the first test checks.
    EXPECT_EQ(run->storeID(), "11");
    EXPECT_FALSE(run->userSelectedStore());  // confirming chooses nothing
}

TEST_F(StoreChoiceTest, ManyNearbyStoresArePickedOnTheMap) {
    location->reading = reading;
    // The stores are served out of distance order. From 51.5, -0.12, store 12 is some 13 metres
    // away, store 11 nearly 2 kilometres and store 13 about 11 kilometres, so finding 12 in front
    // further down shows that the picker sorts.
    answerStores("[" + storeJSON(11, "Oxford St", 51.51, -0.14) + "," + storeJSON(12, "Regent St", 51.5001, -0.1201) +
                 "," + storeJSON(13, "Strand", 51.6, -0.12) + "]");
    auto screen = open(run, true);
    ASSERT_TRUE(until([&] { return searchCount() == 1 && !screen->locatingInProgress; }));

    screen->submitButtonTapped();
    // With several stores nearby, none is selected for the user. Submit explains this and sends
    // nothing, and its Select action leads to the map.
    ASSERT_TRUE(driver.presentedAlert());
    EXPECT_EQ(*driver.presentedAlert()->title(), "No Store Selected");
    EXPECT_EQ(driver.presentedAlert()->message(),
              "Please select the store location where the test was performed to submit.");
    driver.tapAlertAction("Select");
    ASSERT_TRUE(until([&] { return nav->viewControllers().size() == 2; }));
    auto picker = std::dynamic_pointer_cast<linkprobekit::StorePickerMapViewController>(nav->viewControllers().back());
    ASSERT_TRUE(picker);
    // The picker opens without a selection, since the results screen had candidates but no choice
    // to hand over.
    EXPECT_FALSE(picker->currentlySelectedStore());
    EXPECT_EQ(picker->networkName(), "StoreNet");
    // The picker uses the plain radius of 31. The extra mile for the reading's accuracy belongs to
    // the results screen's search for a fresh result.
    EXPECT_EQ(picker->searchRadius(), 31.0);
    // The picker runs a search of its own, so its list may be read only after that has ended.
    ASSERT_TRUE(until([&] { return !picker->isSearching(); }));
    ASSERT_EQ(picker->stores().size(), 3u);
    EXPECT_EQ(picker->stores().front().keldaId, 12);  // nearest first

    // A tap on a row both chooses the store and returns to the results screen, so no further
    // confirmation is tapped here.
    driver.tapRow(*picker->tableView(), {0, 0});
    ASSERT_TRUE(until([&] { return nav->viewControllers().size() == 1; }));
    EXPECT_EQ(screen->locationCellState,
              Cell::State(Cell::StoreSelected{picker->stores().front(), kerrow::StoreSelectionMethod::storePicker}));
    // The screen's state is already checked above. The queue is drained before the stored result
    // is read, so that work still queued by the choice is done.
    driver.runMainQueue();
    EXPECT_EQ(run->storeID(), "12");
    EXPECT_EQ(run->storeSelectionMethodRaw(), "storePicker");
    ASSERT_TRUE(run->userSelectedStore());
    EXPECT_EQ(run->userSelectedStore()->keldaId, 12);
    // The choice has to be saved as well as set. With unsaved changes left in the context it could
    // be lost before a later submission.
    EXPECT_FALSE(ResultsStorageManager::shared()->persistentContainer().viewContext()->hasChanges());
}

TEST_F(StoreChoiceTest, NoNearbyStoreLeadsToManualEntryWhichChecksTheID) {
    location->reading = reading;
    // No stores are scripted here, and the default answer of the service leaves the row without a
    // nearby store. The search itself still takes place.
    auto screen = open(run, true);
    ASSERT_TRUE(until([&] { return searchCount() == 1 && !screen->locatingInProgress; }));

    screen->submitButtonTapped();
    ASSERT_TRUE(driver.presentedAlert());
    EXPECT_EQ(*driver.presentedAlert()->title(), "Enter Store Details");
    EXPECT_EQ(driver.presentedAlert()->message(), "Please enter the necessary details for your store.");
    driver.tapAlertAction("Enter Details");
    ASSERT_TRUE(until([&] { return nav->viewControllers().size() == 2; }));
    auto form =
        std::dynamic_pointer_cast<linkprobekit::StoreDetailsManualEntryViewController>(nav->viewControllers().back());
    ASSERT_TRUE(form);

    using Row = linkprobekit::StoreDetailsManualEntryViewController::Row;
    // The three inputs stand for three rules: the ID must be present, must be a number as a whole
    // (12a is not read as 12) and must not be zero. Each one brings up a dialog and leaves the
    // form open.
    for (const char* bad : {"", "12a", "0"}) {
        form->field(Row::idRow)->setText(bad);
        form->doneTapped();
        ASSERT_TRUE(driver.presentedAlert()) << bad;
        driver.tapAlertAction("OK");
        // The dialog must be gone before the next round. Otherwise the next check could find the
        // old dialog and pass without a new one.
        driver.finishAnimations();
    }
    // A refused entry leaves the result untouched. The store ID is written only once the form
    // accepts the input.
    EXPECT_FALSE(run->storeID());
    driver.type(*form->field(Row::idRow), "4711");
    driver.type(*form->field(Row::nameRow), "Corner Shop");
    // The country is typed in lower case on purpose: the stored store is expected to carry GB.
    driver.type(*form->field(Row::countryRow), "gb");
    form->doneTapped();
    ASSERT_TRUE(until([&] { return nav->viewControllers().size() == 1; }));
    driver.runMainQueue();
    EXPECT_EQ(run->storeID(), "4711");
    EXPECT_EQ(run->storeSelectionMethodRaw(), "manualEntry");
    ASSERT_TRUE(run->userSelectedStore());
    EXPECT_EQ(run->userSelectedStore()->storeName, "Corner Shop");
    EXPECT_EQ(run->userSelectedStore()->countryCode, "GB");
    // With a store chosen, Submit sends at once.
    screen->submitButtonTapped();
    ASSERT_TRUE(until([&] { return arrivedAt("/views/linkprobe/api/v1/message").size() == 1; }));
}

TEST_F(StoreChoiceTest, AFailedLocationOrCountryEndsAsNoNearbyStoresNotASpinner) {
    // A host supplies just an ID, so the store made from it has the number 42 and an empty name.
    // The method exhibd marks where it came from.
    const Cell::State hostStore =
        Cell::StoreSelected{kerrow::Store{.keldaId = 42, .storeName = ""}, kerrow::StoreSelectionMethod::exhibd};
    struct Case {
        const char* name;
        bool locates;
        bool geocodes;
        std::optional<std::string> hostStoreID;
        // A failed lookup must not erase a store the host has already given. Without one, the row
        // falls back to no nearby stores.
        Cell::State state;  // what the row keeps
    } cases[] = {
        {"location fails", false, true, std::nullopt, Cell::NoNearbyStores{}},
        {"no country", true, false, std::nullopt, Cell::NoNearbyStores{}},
        {"location fails, the host's store", false, true, "42", hostStore},
        {"no country, the host's store", true, false, "42", hostStore},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // An empty reading makes the location fail. In the country cases the reading succeeds and
        // the geocoder returns nothing, so the search stops one step later.
        location->reading = c.locates ? std::optional(reading) : std::nullopt;
        geocodeTo(c.geocodes ? std::optional(orbis::Placemark{"United Kingdom", "GB"}) : std::nullopt);
        LinkprobeKit::shared().storeID = c.hostStoreID;
        auto screen = open(newRun(), true);
        // Locating starts in all four cases, including those with a host store. The failure has to
        // end it, which the next wait checks.
        EXPECT_TRUE(screen->locatingInProgress);
        ASSERT_TRUE(until([&] { return !screen->locatingInProgress; }));
        EXPECT_EQ(screen->locationCellState, c.state);
        auto cell = locationRow(*screen);
        // Clearing the flag is not enough: the row must also have been exchanged for one that is
        // not the loading row.
        EXPECT_NE(cell->reuseIdentifier(), ResultsLocationViewController::locationLoadingIdentifier);
        // The search request carries both a coordinate and a country code. When either is missing,
        // no request is sent.
        EXPECT_EQ(searchCount(), 0u);
    }
}

TEST_F(StoreChoiceTest, WithoutLocationAccessTheRowOffersSettingsAndTheStoreScreensStillWork) {
    location->status = orbis::LocationAuthorization::denied;
    int opened = 0;
    // The opener is installed for the whole class and holds a reference to the local counter. The
    // empty opener set further down replaces it before the counter goes out of scope.
    LocationNotAllowedCell::setSettingsPageOpener([&] { ++opened; });
    auto screen = open(run, true);
    driver.runMainQueue();
    // The result is fresh and would be tagged, but with access denied the location is not even
    // asked for.
    EXPECT_EQ(location->locationRequests, 0);
    auto cell = std::dynamic_pointer_cast<LocationNotAllowedCell>(locationRow(*screen));
    ASSERT_TRUE(cell);
    driver.tapText("Open Settings");
    EXPECT_EQ(opened, 1);
    // A host without a settings page installs nothing: the row only says so.
    LocationNotAllowedCell::setSettingsPageOpener({});
    // The row is built again after the opener is removed, so that it can leave out the button. A
    // single remaining text shows that the button is gone.
    screen->tableView()->reloadData();
    cell = std::dynamic_pointer_cast<LocationNotAllowedCell>(locationRow(*screen));
    ASSERT_TRUE(cell);
    EXPECT_EQ(driver.texts(*cell), std::vector<std::string>{"Location access is off."});

    screen->tableView()->userSelectRow({0, 0});  // the row itself, beside the button: the form
    ASSERT_TRUE(until([&] { return nav->viewControllers().size() == 2; }));
    EXPECT_TRUE(
        std::dynamic_pointer_cast<linkprobekit::StoreDetailsManualEntryViewController>(nav->viewControllers().back()));
    driver.tapBack(*nav);
    driver.finishAnimations();
    // The map picker cannot start without location access. The same call that would otherwise push
    // it shows the screen about missing location services instead.
    screen->pushStorePickerViewController(std::nullopt);
    driver.finishAnimations();
    EXPECT_TRUE(
        std::dynamic_pointer_cast<linkprobekit::NoLocationServicesViewController>(nav->viewControllers().back()));
}

TEST_F(StoreChoiceTest, AskingForAccessThenGrantingItLocates) {
    location->status = orbis::LocationAuthorization::notDetermined;
    location->reading = reading;
    auto screen = open(run, true);
    // Waiting for the stored location as well as the flag matters, because the flag may still be
    // false while the permission question is open.
    ASSERT_TRUE(until([&] { return run->location().has_value() && !screen->locatingInProgress; }));
    EXPECT_EQ(searchCount(), 1u);
}

// Expected rules: a selected store is confirmed unless the result already has a store ID, whether
// or not the user may be asked. With many stores nearby, the user is stopped only if asking is on
// and there is no ID. With none nearby, the setting alone decides, so an existing ID does not skip
// the form.
TEST_F(StoreChoiceTest, TheSubmitDecisionTree) {
    const kerrow::Store store{.keldaId = 9, .storeName = "Nine"};
    enum Outcome { noStoreSelected, manualEntry, confirmation, submitted };
    struct Case {
        Cell::State state;
        bool askUser;
        bool hasStoreID;
        Outcome outcome;
    } cases[] = {
        {Cell::ManyNearbyStores{{store, store}}, true, false, noStoreSelected},
        {Cell::ManyNearbyStores{{store, store}}, true, true, submitted},
        {Cell::ManyNearbyStores{{store, store}}, false, false, submitted},
        {Cell::NoNearbyStores{}, true, false, manualEntry},
        {Cell::NoNearbyStores{}, true, true, manualEntry},
        {Cell::NoNearbyStores{}, false, false, submitted},
        {Cell::StoreSelected{store, kerrow::StoreSelectionMethod::storePicker}, true, false, confirmation},
        {Cell::StoreSelected{store, kerrow::StoreSelectionMethod::exhibd}, false, false, confirmation},
        {Cell::StoreSelected{store, kerrow::StoreSelectionMethod::manualEntry}, true, true, submitted},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(index++);
        LinkprobeKit::shared().askUserForStoreDetails = c.askUser;
        auto result = newRun();
        if (c.hasStoreID) result->setStoreID("77");
        // The result is opened as not fresh and has no location, so no search runs that could
        // overwrite the state set by hand on the next line.
        auto screen = open(result, false);
        screen->locationCellState = c.state;
        screen->submitButtonTapped();
        auto* presented = driver.presented();
        ASSERT_TRUE(presented);
        // A null alert is compared as an empty title below, so a wrong kind of dialog fails the
        // expectation instead of being dereferenced.
        auto* alert = dynamic_cast<AlertController*>(presented);
        switch (c.outcome) {
            case noStoreSelected:
                EXPECT_EQ(alert ? *alert->title() : "", "No Store Selected");
                break;
            case manualEntry:
                EXPECT_EQ(alert ? *alert->title() : "", "Enter Store Details");
                break;
            case confirmation:
                EXPECT_TRUE(dynamic_cast<linkprobekit::StoreAlertViewController*>(presented));
                break;
            case submitted:
                // The first dialog after a direct submission is the progress dialog, so seeing its
                // title proves that nothing was asked before.
                EXPECT_EQ(alert ? *alert->title() : "", LinkprobeKit::localizedString("SubmittingResultsTitle"));
                break;
        }
        // Let a submission finish before the next screen.
        if (c.outcome == submitted)
            until([&] { return driver.presentedAlert() && driver.presentedAlert()->actions().size() == 1; });
    }
}

// Checks which source wins when a stored result is opened. A store the user chose and a store ID
// already on the result both go before the host's ID. The host's ID is used when the result has
// neither.
TEST_F(StoreChoiceTest, RestoringTheStateOfAStoredResult) {
    const kerrow::Store chosen{.keldaId = 5, .storeName = "Five"};
    struct Case {
        const char* name;
        std::function<void(NetworkTestResult&)> prepare;
        std::optional<std::string> hostStoreID;
        Cell::State state;
        std::optional<std::string> storeID;  // afterwards
    } cases[] = {
        {"chosen store with its method",
         [&](NetworkTestResult& r) {
             r.setUserSelectedStore(chosen);
             r.setStoreSelectionMethodRaw("storePicker");
         },
         "42", Cell::StoreSelected{chosen, kerrow::StoreSelectionMethod::storePicker}, std::nullopt},
        {"chosen store, unknown method",
         [&](NetworkTestResult& r) {
             r.setUserSelectedStore(chosen);
             // An unreadable method does not discard the store. It is kept and treated as entered
             // by hand.
             r.setStoreSelectionMethodRaw("carrier pigeon");
         },
         std::nullopt, Cell::StoreSelected{chosen, kerrow::StoreSelectionMethod::manualEntry}, std::nullopt},
        {"the host's store", [](NetworkTestResult&) {}, "42",
         Cell::StoreSelected{kerrow::Store{.keldaId = 42, .storeName = ""}, kerrow::StoreSelectionMethod::exhibd},
         "42"},
        {"the host's store is not a number", [](NetworkTestResult&) {}, "42a", Cell::NoNearbyStores{}, std::nullopt},
        {"an earlier result keeps its own store ID",
         [](NetworkTestResult& r) {
             // An older result may hold an ID with brand and address but no chosen store. A store
             // is put together from these, here number 7, and the host's 42 neither replaces it
             // nor is written.
             r.setStoreID("7");
             r.setUserGivenStoreBrand("Brand");
             r.setUserGivenStoreAddress("1 Road");
         },
         "42",
         Cell::StoreSelected{kerrow::Store::manualEntry(7, kerrow::Country("US", "", ""), "Brand", "1 Road"),
                             kerrow::StoreSelectionMethod::manualEntry},
         "7"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LinkprobeKit::shared().storeID = c.hostStoreID;
        auto result = newRun();
        // The values are set before the screen opens, because the state is restored while it is
        // being shown.
        c.prepare(*result);
        auto screen = open(result, false);
        // There is no waiting here: without a location on the result, the state is settled as soon
        // as the screen is open.
        EXPECT_EQ(screen->locationCellState, c.state);
        EXPECT_EQ(result->storeID(), c.storeID);
        EXPECT_FALSE(screen->locatingInProgress);
    }
    EXPECT_EQ(location->locationRequests, 0);

    // A stored location is searched again without a margin; nothing is tagged.
    LinkprobeKit::shared().storeID.reset();
    answerStores("[" + storeJSON(11, "Oxford St", 51.51, -0.14) + "]");
    auto located = newRun();
    located->setLocation(orbis::GeoLocation(51.5, -0.12));
    auto screen = open(located, false);
    EXPECT_TRUE(screen->locatingInProgress);
    ASSERT_TRUE(until([&] { return !screen->locatingInProgress; }));
    // The result keeps a coordinate but no accuracy, so the range is exactly 31 and not the 32 or
    // so of a fresh reading.
    kerrow::GetStoresRequest expected(
        "en_gb", {.size = 3, .latitude = 51.5, .longitude = -0.12, .mileRange = 31.0, .countryCode = "GB"});
    EXPECT_EQ(lastSearch(), fetchwell::stringified(expected.queryItems())["q"]);
    EXPECT_EQ(location->locationRequests, 0);
}

// Needs no screen or service: the cell is updated directly with a state and a test location,
// either of which may lack coordinates.
TEST(TestLocationCell, TextsPinsAndCentreFollowTheState) {
    const orbis::GeoLocation here(48.85, 2.35);
    const kerrow::Store located{
        .keldaId = 3, .storeName = "Rivoli", .address = "1 rue de Rivoli", .latitude = 48.86, .longitude = 2.34};
    // A name made of white space counts as missing, and the title falls back to the ID. The padded
    // name below has visible text and is shown as it is, with its leading spaces.
    const kerrow::Store blank{.keldaId = 12, .storeName = " \n\t"};
    const kerrow::Store padded{.keldaId = 13, .storeName = "  Padded"};
    struct Case {
        Cell::State state;
        std::optional<orbis::GeoLocation> location;
        std::string title;
        std::optional<std::string> details;
        std::string disclosure;
        // One pin for the test location, if known, and one for each store with coordinates. The
        // list of located, blank and located gives 1 + 2 = 3, as the blank store has no place on
        // the map.
        std::size_t pins;
        // The centre is the selected store's place, else the test location, else 0, 0. Several
        // nearby stores do not move it away from the test location.
        orbis::ui::LocationCoordinate2D centre;
    } cases[] = {
        {Cell::StoreSelected{located, kerrow::StoreSelectionMethod::storePicker},
         here,
         "Rivoli",
         located.fullAddress(),
         "Change",
         2,
         {48.86, 2.34}},
        {Cell::StoreSelected{blank, kerrow::StoreSelectionMethod::manualEntry},
         here,
         "Store Kelda ID: 12",
         std::nullopt,
         "Change",
         1,
         {48.85, 2.35}},
        {Cell::StoreSelected{padded, kerrow::StoreSelectionMethod::exhibd},
         std::nullopt,
         "  Padded",
         std::nullopt,
         "Change",
         0,
         {0, 0}},
        {Cell::ManyNearbyStores{{located, blank, located}},
         here,
         "Several stores nearby...",
         "Tap to select the store where this test was performed.",
         "Select",
         3,
         {48.85, 2.35}},
        {Cell::ManyNearbyStores{},
         here,
         "Several stores nearby...",
         "Tap to select the store where this test was performed.",
         "Select",
         1,
         {48.85, 2.35}},
        {Cell::NoNearbyStores{},
         here,
         "No nearby stores",
         "Please manually enter store details.",
         "Enter Info",
         1,
         {48.85, 2.35}},
    };
    auto cell = std::make_shared<Cell>(orbis::ui::CellStyle::default_, std::nullopt);
    for (const auto& c : cases) {  // one reused cell
        SCOPED_TRACE(c.title);
        // Because the cell is reused, an update has to remove what the former state left behind:
        // the first case leaves two pins and an address, and the second expects one pin and no
        // details.
        cell->update(c.state, c.location);
        EXPECT_EQ(cell->title->text(), c.title);
        EXPECT_EQ(cell->details->text(), c.details);
        EXPECT_EQ(cell->disclosureLabel().text(), c.disclosure);
        EXPECT_EQ(cell->mapView->annotations().size(), c.pins);
        EXPECT_EQ(cell->mapView->centerCoordinate(), c.centre);
        EXPECT_TRUE(cell->mapView->showsUserLocation());
    }
    EXPECT_FALSE(cell->mapView->isUserInteractionEnabled());
}

}  // namespace
