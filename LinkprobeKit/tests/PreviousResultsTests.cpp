// The list of stored results: newest first with date, place and speed,
// deleting a run for good, and opening one in the results screen (a
// stand-in registered as the storyboard "Results").

#include <gtest/gtest.h>

#include "LinkprobeKit/PreviousResultsViewController.hpp"
#include "LinkprobeKit/ResultsViewController.hpp"
#include "Orbis/UI/BarButtonItem.hpp"
#include "Orbis/UI/NavigationController.hpp"
#include "StoreScreenTestSupport.hpp"
#include "Stowage/ManagedObjectContext.hpp"
#include "Stowage/PersistentContainer.hpp"

namespace {

using namespace linkprobekit;
using namespace linkprobetest;
using orbis::ui::NavigationController;
using orbis::ui::Storyboard;

// Shows the list of stored runs inside a navigation controller and works it through a TestDriver,
// as a user would by tapping and swiping. The tests share one ResultsStorageManager, so SetUp
// empties it before it creates the screen. A test then adds runs, which are saved at once, shows
// the screen and compares the row texts. The location backend is scripted, so that requests for a
// position can be counted.
class PreviousResultsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Fixes the date format to day/month/year, on which the expected "05/11/2019" depends,
        // whatever the machine's own locale is.
        setenv("LC_ALL", "en_GB.UTF-8", 1);
        orbis::LocationBackend::setShared(location);
        auto context = store->persistentContainer().viewContext();
        // The shared store outlives a single test, and runs left by an earlier one would show up
        // as extra rows and wrong counts.
        for (auto& old : context->fetch(NetworkTestResult::fetchRequest())) context->deleteObject(old);
        store->save();
        registerLinkprobeStoryboards();
        list = std::dynamic_pointer_cast<PreviousResultsViewController>(
            Storyboard::named("ManualCheck")->instantiateViewController(scenes::previousResults));
        // The list is the root, so a screen opened from it is the second entry of the stack.
        nav = std::make_shared<NavigationController>(list);
    }
    void TearDown() override {
        // The backend belongs to this fixture, so it is taken out of the shared slot before the
        // fixture goes away.
        orbis::LocationBackend::setShared(nullptr);
        unsetenv("LC_ALL");
    }

    // Builds a run from the parts given. Without a date the property is left unset, and without a
    // speed the run gets no throughput child at all, which differs from a speed of 0. The run is
    // saved before it is returned.
    std::shared_ptr<NetworkTestResult> addRun(std::optional<double> date, std::optional<std::string> address,
                                              std::optional<orbis::GeoLocation> where, std::optional<double> speed) {
        auto run = store->newSourceTestResult();
        if (date) run->setTestDate(bedrock::Date::fromUnix(*date));
        run->setGpsDeterminedStoreAddress(address);
        run->setLocation(where);
        if (speed) run->makeChild<ThroughputTestResult>()->setSpeed(*speed);
        store->save();
        return run;
    }
    // Flattens the sections into one list of rows, each holding date, place and speed in that
    // order.
    std::vector<std::vector<std::string>> rows() {
        std::vector<std::vector<std::string>> texts;
        for (const auto& section : driver.table(*list->tableView()))
            for (const auto& row : section.rows) texts.push_back(row.texts);
        return texts;
    }

    std::shared_ptr<ResultsStorageManager> store = ResultsStorageManager::shared();
    std::shared_ptr<ScriptedLocationBackend> location = std::make_shared<ScriptedLocationBackend>();
    std::shared_ptr<PreviousResultsViewController> list;
    std::shared_ptr<NavigationController> nav;
    orbis::ui::TestDriver driver;
};

constexpr double day = 86400;
constexpr double nov5 = 1572972130;  // 2019-11-05 16:42:10 UTC

TEST_F(PreviousResultsTest, NewestFirstWithDatePlaceAndSpeed) {
    // Runs are added oldest first and expected newest first, so the order must come from the dates
    // and not from insertion.
    addRun(nov5, "1 High Street", std::nullopt, 0.4);
    // Without an address the place falls back to the coordinates, and without those to "Unknown
    // Location". Speeds are rounded to whole numbers, 24.6 to 25, while 0.4 reads "< 1" and not 0.
    addRun(nov5 + day, std::nullopt, orbis::GeoLocation(51.5, -0.125), 24.6);
    auto newest = addRun(nov5 + 2 * day, std::nullopt, std::nullopt, std::nullopt);
    driver.show(nav);
    EXPECT_EQ(list->title(), "Previous Results");
    // Only the day is compared. At 16:42 UTC it is still 5 November in time zones up to seven
    // hours ahead.
    EXPECT_NE(list->formattedDate(nov5).find("05/11/2019"), std::string::npos);
    EXPECT_EQ(rows(), (std::vector<std::vector<std::string>>{
                          {list->formattedDate(nov5 + 2 * day), "Unknown Location", newest->formattedSpeed() + " Mbps"},
                          {list->formattedDate(nov5 + day), "51.5, -0.125", "25 Mbps"},
                          {list->formattedDate(nov5), "1 High Street", "< 1 Mbps"},
                      }));
}

TEST_F(PreviousResultsTest, ARunWithoutADateReadsSpeedTest) {
    addRun(std::nullopt, std::nullopt, std::nullopt, 3.0);
    driver.show(nav);
    EXPECT_EQ(rows(), (std::vector<std::vector<std::string>>{{"Speed Test", "Unknown Location", "3 Mbps"}}));
}

TEST_F(PreviousResultsTest, DeletingARowDeletesTheRunForGood) {
    addRun(nov5, "A", std::nullopt, 1);
    addRun(nov5 + day, "B", std::nullopt, 1);
    addRun(nov5 + 2 * day, "C", std::nullopt, 1);
    driver.show(nav);
    driver.tapBarButton(*list->navigationItem().rightBarButtonItem());  // Edit
    EXPECT_TRUE(list->tableView()->isEditing());

    // Section 0, row 1: the rows read C, B, A, so this removes B.
    driver.swipeToDelete(*list->tableView(), {0, 1});
    driver.finishAnimations();
    const auto& updates = list->tableView()->lastUpdates();
    // One deletion of rows, animated, and not a reload of the whole table.
    ASSERT_EQ(updates.size(), 1u);
    EXPECT_EQ(updates[0].kind, orbis::ui::TableView::Update::Kind::deleteRows);
    EXPECT_EQ(updates[0].animation, orbis::ui::RowAnimation::automatic);
    auto shown = rows();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0][1], "C");
    EXPECT_EQ(shown[1][1], "A");
    EXPECT_FALSE(store->persistentContainer().viewContext()->hasChanges());
    // Reopened, the store no longer has it, nor its children.
    EXPECT_EQ(store->persistentContainer().viewContext()->count(NetworkTestResult::fetchRequest()), 2u);
    // Each of the three runs had one throughput child. Two remaining shows that the child went
    // with its run.
    EXPECT_EQ(store->persistentContainer().viewContext()->count(ThroughputTestResult::fetchRequest()), 2u);
}

TEST_F(PreviousResultsTest, TappingARowOpensTheResultsScreenWithoutTagging) {
    addRun(nov5, "A", std::nullopt, 1);
    auto newest = addRun(nov5 + day, "B", std::nullopt, 1);
    driver.show(nav);
    driver.tapRow(*list->tableView(), {0, 0});
    driver.finishAnimations();
    ASSERT_EQ(nav->viewControllers().size(), 2u);
    auto opened = std::dynamic_pointer_cast<ResultsViewController>(nav->viewControllers().back());
    ASSERT_TRUE(opened);
    // The results screen holds the run weakly, so something else has to keep it alive while the
    // screen is open; here the list's selectedItem and the local variable refer to it.
    EXPECT_EQ(opened->result.lock(), newest);
    EXPECT_EQ(list->selectedItem, newest);
    EXPECT_FALSE(opened->shouldTagLocationOnTransition);
    // Looking at an old run must not ask for a position, as that would tag it with today's place.
    EXPECT_EQ(location->locationRequests, 0);

    // The storyboard's segue hands over the same run.
    driver.tapBack(*nav);
    driver.finishAnimations();
    // No row is tapped this time, so the run has to come from what the list kept of the earlier
    // tap.
    list->performSegue(scenes::previousResultToResultSegue, list.get());
    driver.finishAnimations();
    opened = std::dynamic_pointer_cast<ResultsViewController>(nav->viewControllers().back());
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->result.lock(), newest);
}

}  // namespace
