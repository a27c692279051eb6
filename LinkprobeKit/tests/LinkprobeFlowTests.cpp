// One manual check through the screens as staff use them: the run, the
// results, the store picked on the map for the Location row, the Submit
// button, the store details form, and an earlier result opened from the
// previous results. Scripted tests, location and geocoder; the store search
// and the submissions go to the signed service on loopback.

#include <gtest/gtest.h>

#include <algorithm>

#include "BedrockValue/JSONDecoder.hpp"
#include "LinkprobeKit/NetworkTestResultEncodable.hpp"
#include "LinkprobeKit/PreviousResultsViewController.hpp"
#include "LinkprobeKit/ResultsViewController.hpp"
#include "LinkprobeKit/StoreScreens.hpp"
#include "LinkprobeKit/SubmitInfoViewController.hpp"
#include "LinkprobeKit/TestConstants.hpp"
#include "ManualCheckTestSupport.hpp"
#include "Orbis/UI/BarButtonItem.hpp"
#include "Orbis/UI/NavigationController.hpp"
#include "StoreScreenTestSupport.hpp"

namespace {

using namespace linkprobekit;
using namespace linkprobetest;
using orbis::ui::NavigationController;
using Cell = TestLocationTableViewCell;

const char* const submissions = "/views/linkprobe/api/v1/message";

class LinkprobeFlowTest : public StoreServiceFixture {
protected:
    void SetUp() override {
        manualchecktest::writeConfiguration();
        if (TestConstants::tcpDomains().size() != 17)
            GTEST_SKIP() << "the hosts were read before this test wrote them: run it in a process of its own (ctest)";
        StoreServiceFixture::SetUp();
        ManualCheckEnvironment::setShared(environment);
        location->reading = orbis::LocationReading{orbis::GeoLocation(51.5, -0.12), 1609.344};
        answerStores("[" + storeJSON(11, "Oxford St", 51.51, -0.14) + "," +
                     storeJSON(12, "Regent St", 51.5001, -0.1201) + "," + storeJSON(13, "Strand", 51.6, -0.12) + "]");
        driver.show(nav);
    }
    void TearDown() override {
        ManualCheckEnvironment::setShared(nullptr);
        LinkprobeKit::shared().storeID.reset();
        LinkprobeKit::shared().originNavController = nullptr;
        LinkprobeKit::shared().originViewController = nullptr;
        StoreServiceFixture::TearDown();
    }

    template <class T>
    std::shared_ptr<T> top() const {
        return std::dynamic_pointer_cast<T>(nav->viewControllers().back());
    }
    std::shared_ptr<orbis::ui::TableViewCell> locationRow(ResultsViewController& screen) {
        driver.runMainQueue();
        const auto& order = screen.tableOrder();
        auto at = std::find(order.begin(), order.end(), ResultsViewController::TableSection::Location);
        if (at == order.end()) return nullptr;
        return screen.tableView()->cellForRow({static_cast<int>(at - order.begin()), 0});
    }

    std::shared_ptr<manualchecktest::FakeEnvironment> environment =
        std::make_shared<manualchecktest::FakeEnvironment>(ResultsStorageManager::shared());
    std::shared_ptr<orbis::ui::ViewController> origin = std::make_shared<orbis::ui::ViewController>();
    std::shared_ptr<NavigationController> nav = std::make_shared<NavigationController>(origin);
};

TEST_F(LinkprobeFlowTest, ARunIsTaggedGivenAStoreOnTheMapSubmittedTwiceAndFoundAgainAmongThePreviousResults) {
    // The run, to the results screen with the stored result.
    LinkprobeKit::shared().presentLinkprobe(nav);
    ASSERT_TRUE(until([&] { return top<ResultsViewController>() != nullptr; }));
    auto results = top<ResultsViewController>();
    auto fresh = results->result.lock();
    ASSERT_TRUE(fresh);
    EXPECT_NE(fresh, run);

    // Tagged on appearing: three stores near, the Location row asks to select one.
    ASSERT_TRUE(until([&] { return searchCount() == 1 && !results->locatingInProgress; }));
    EXPECT_EQ(location->locationRequests, 1);
    EXPECT_TRUE(fresh->location());
    EXPECT_TRUE(std::holds_alternative<Cell::ManyNearbyStores>(results->locationCellState));
    auto row = std::dynamic_pointer_cast<Cell>(locationRow(*results));
    ASSERT_TRUE(row);
    EXPECT_EQ(row->disclosureArrowText(), "Select");

    // Submit without a store asks for one; the map picker chooses the nearest.
    driver.tapText(LinkprobeKit::localizedString("Submit"));
    ASSERT_TRUE(driver.presentedAlert());
    EXPECT_EQ(driver.presentedAlert()->title(), "No Store Selected");
    driver.tapAlertAction("Select");
    ASSERT_TRUE(until([&] { return top<linkprobekit::StorePickerMapViewController>() != nullptr; }));
    auto picker = top<linkprobekit::StorePickerMapViewController>();
    ASSERT_TRUE(until([&] { return !picker->isSearching(); }));
    ASSERT_FALSE(picker->stores().empty());
    EXPECT_EQ(picker->stores().front().keldaId, 12);
    driver.tapRow(*picker->tableView(), {0, 0});
    ASSERT_TRUE(until([&] { return top<ResultsViewController>() == results; }));
    driver.runMainQueue();
    EXPECT_EQ(fresh->storeID(), "12");
    EXPECT_EQ(std::dynamic_pointer_cast<Cell>(locationRow(*results))->disclosureArrowText(), "Change");

    // With the store known, Submit sends the result, signed, with its alerts.
    driver.tapText(LinkprobeKit::localizedString("Submit"));
    EXPECT_EQ(watchAlerts(2), (std::vector<std::string>{LinkprobeKit::localizedString("SubmittingResultsTitle"),
                                                        LinkprobeKit::localizedString("SubmitSuccessfulTitle")}));
    driver.tapAlertAction("Ok");
    ASSERT_TRUE(until([&] { return driver.presented() == nullptr; }));
    ASSERT_EQ(arrivedAt(submissions).size(), 1u);
    EXPECT_EQ(top<ResultsViewController>(), results);

    // The store details form, as the storyboard shows it, has the same result.
    results->performSegue(scenes::toSubmitInfoSegue, results.get());
    driver.finishAnimations();
    auto form = top<SubmitInfoViewController>();
    ASSERT_TRUE(form);
    EXPECT_EQ(form->result, fresh);
    driver.type(*form->keldaIDInput, "4711");
    driver.type(*form->storeBrandInput, "Kelda Corner");
    driver.tapBarButton(*form->navigationItem().rightBarButtonItem());
    EXPECT_EQ(watchAlerts(2), (std::vector<std::string>{"Submitting Results...", "Submit Successful"}));
    driver.tapAlertAction("Ok");
    ASSERT_TRUE(until([&] { return top<ResultsViewController>() == results && !driver.presented(); }));
    EXPECT_EQ(fresh->storeID(), "4711");

    auto posts = arrivedAt(submissions);
    ASSERT_EQ(posts.size(), 2u);
    const auto verified = server.verified();  // the searches and the two posts, all signed
    EXPECT_EQ(verified.size(), searchCount() + 2);
    EXPECT_TRUE(std::all_of(verified.begin(), verified.end(), [](bool ok) { return ok; }));
    linkprobekit::testing::expectSameJSON(
        bedrock::JSONDecoder::parse(posts[1].body),
        bedrock::JSONDecoder::parse(NetworkTestResultEncodable(*fresh, std::nullopt).jsonString(false)));

    // The previous results: the fresh run first; the earlier one opens with
    // its own store and without being located again.
    run->setStoreID("2001");
    ResultsStorageManager::shared()->save();
    LinkprobeKit::shared().storeID = "999";
    auto list = std::dynamic_pointer_cast<PreviousResultsViewController>(
        orbis::ui::Storyboard::named("ManualCheck")->instantiateViewController(scenes::previousResults));
    ASSERT_TRUE(list);
    nav->pushViewController(list, false);
    driver.finishAnimations();
    auto rows = list->fetchedResultsController()->fetchedObjects();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0], fresh);
    EXPECT_EQ(rows[1], run);
    driver.tapRow(*list->tableView(), {0, 1});
    driver.finishAnimations();
    auto earlier = top<ResultsViewController>();
    ASSERT_TRUE(earlier);
    EXPECT_NE(earlier, results);
    EXPECT_EQ(earlier->result.lock(), run);
    driver.runMainQueue();
    EXPECT_EQ(run->storeID(), "2001");
    EXPECT_EQ(location->locationRequests, 1);
    EXPECT_EQ(searchCount(), 2u);
}

}  // namespace
