// The results screen over stored results: its sections and rows for Wi-Fi and
// cellular runs, the host sections folding in and out, sharing the report,
// and the storyboards it is reached through.

#include <gtest/gtest.h>

#include "Kerrow/PrimaryActionButton.hpp"
#include "LinkprobeKit/HostReachabilitySection.hpp"
#include "LinkprobeKit/ManualCheckStoryboard.hpp"
#include "LinkprobeKit/ResultScore.hpp"
#include "LinkprobeKit/ResultsViewController.hpp"
#include "ManualCheckTestSupport.hpp"
#include "Orbis/UI/ActivityViewController.hpp"
#include "Orbis/UI/ImageView.hpp"
#include "Orbis/UI/Label.hpp"
#include "Orbis/UI/NavigationController.hpp"
#include "Orbis/UI/StackView.hpp"
#include "Orbis/UI/Storyboard.hpp"
#include "Orbis/UI/TestDriver.hpp"

using namespace linkprobekit;
using orbis::ui::IndexPath;
using orbis::ui::TestDriver;

namespace {

// Expected texts come from the kit's own lookup, so the tests check which key is used and not its
// wording in one language.
std::string L(const char* key) {
    return LinkprobeKit::localizedString(key);
}

// What one table cell shows. An empty optional means that the cell has no such text, which differs
// from an empty string. The two operators let whole lists of rows be compared and printed, with
// "-" standing for an absent text.
struct Row {
    std::optional<std::string> title;
    std::optional<std::string> value;
    friend bool operator==(const Row&, const Row&) = default;
    friend std::ostream& operator<<(std::ostream& os, const Row& r) {
        return os << "(" << r.title.value_or("-") << " | " << r.value.value_or("-") << ")";
    }
};

// Tests build a run with newRun, attach a network if they need one, put it on screen with show,
// and read the table back through headers and rows. The store, driver and navigation controller
// are members so that they outlive those calls.
class ResultsScreenTest : public ::testing::Test {
public:
    // The kit is one shared object, so a switch changed by one test would carry over into the
    // next. TearDown also runs after a failed assertion, which a reset at the end of a test body
    // would not.
    void TearDown() override {
        auto& kit = LinkprobeKit::shared();
        kit.shouldGeotagLocation = true;
        kit.allowResultSharing = true;
    }

    // The run has no network record; addWifi and addCellular supply one. Hosts arrive in a map, so
    // their records are created in order of name, whatever order the caller lists them in.
    std::shared_ptr<NetworkTestResult> newRun(const std::map<std::string, bool>& hosts = {{"a.test", true}}) {
        auto run = store->newSourceTestResult();
        run->setManualTest(true);
        run->setTestDate(bedrock::Date(0));
        for (const auto& [host, reachable] : hosts) {
            auto record = run->makeChild<HostReachabilityTestResult>();
            record->setUrl(host);
            record->setReachable(reachable);
        }
        auto throughput = run->makeChild<ThroughputTestResult>();
        // Shown as "49 Mbps": the speed is rounded to the nearest whole number.
        throughput->setSpeed(48.6);
        auto latency = run->makeChild<LatencyTestResult>();
        latency->setUrl("voice.test");
        // Both samples are 23.9, so their average is as well, yet the screen shows "23 ms".
        // Latency drops its fraction where speed is rounded, and the value is chosen to tell the
        // two apart.
        latency->setLatencies(std::vector<double>{23.9, 23.9});
        // One packet lost out of four attempts gives the "25%" of the packet loss row.
        latency->setPacketsLost(1);
        latency->setTotalAttempts(4);
        return run;
    }
    // Sets the metrics flag along with the values, because without it the local network rows stay
    // blank. A test that wants them blank has to clear the flag after this call.
    std::shared_ptr<WirelessNetwork> addWifi(const std::shared_ptr<NetworkTestResult>& run) {
        auto wifi = run->makeChild<WirelessNetwork>();
        wifi->setSsid("Store WLAN");
        wifi->setPhyMode("802.11ac");
        wifi->setChannel(36);
        wifi->setFrequency("5Ghz");
        wifi->setTransferRate(866);
        wifi->setRssi(-61);
        wifi->setNoise(-92);
        run->setCollectedInternalMetrics(true);
        return wifi;
    }
    // Leaves the metrics flag alone; the carrier and radio rows appear without it.
    std::shared_ptr<CellularNetwork> addCellular(const std::shared_ptr<NetworkTestResult>& run) {
        auto cellular = run->makeChild<CellularNetwork>();
        cellular->setCarrier("Carrier One");
        cellular->setRadioTechnology("LTE");
        return cellular;
    }

    // The result is assigned before the screen is presented, so its sections are built from this
    // run. Each call replaces the navigation controller, and finishing the animations means
    // callers see a settled screen.
    std::shared_ptr<ResultsViewController> show(const std::shared_ptr<NetworkTestResult>& run) {
        auto screen = std::make_shared<ResultsViewController>();
        screen->result = run;
        nav = std::make_shared<orbis::ui::NavigationController>(screen);
        driver.show(nav);
        driver.finishAnimations();
        return screen;
    }
    // Asks the screen directly as the table's data source, so sections are covered whether or not
    // they are scrolled into view. The position in the list is the section number.
    static std::vector<std::optional<std::string>> headers(ResultsViewController& screen) {
        auto& table = *screen.tableView();
        std::vector<std::optional<std::string>> out;
        for (int s = 0; s < screen.numberOfSections(table); ++s)
            out.push_back(screen.titleForHeaderInSection(table, s));
        return out;
    }
    // Builds each cell anew through the data source and reduces it to its texts. A cell without
    // labels or texts becomes an empty Row, which is how blank rows are expected below.
    static std::vector<Row> rows(ResultsViewController& screen, int section) {
        auto& table = *screen.tableView();
        std::vector<Row> out;
        for (int r = 0; r < screen.numberOfRowsInSection(table, section); ++r) {
            auto cell = screen.cellForRowAt(table, {section, r});
            Row row;
            if (cell->textLabel()) row.title = cell->textLabel()->text();
            if (cell->detailTextLabel()) row.value = cell->detailTextLabel()->text();
            // Host cells and the headings of host blocks keep their text in labels of their own,
            // so these two checks override whatever the standard text label gave.
            if (auto* ping = dynamic_cast<PingTestResultTableViewCell*>(cell.get()))
                row.title = ping->hostNameLabel->text();
            if (auto* title = dynamic_cast<HostReachabilitySectionTitleCell*>(cell.get()))
                row.title = title->titleLabel->text();
            out.push_back(row);
        }
        return out;
    }

    vitrine::testing::TemporaryDirectory dir;
    // Must stay below dir: members are initialized in order of declaration, and the path is built
    // from dir. Destruction runs the other way, so this reference to the store is released before
    // the directory goes.
    std::shared_ptr<ResultsStorageManager> store = std::make_shared<ResultsStorageManager>(dir / "ResultsModel.sqlite");
    TestDriver driver;
    std::shared_ptr<orbis::ui::NavigationController> nav;
};

// Covers the fullest layout: Wi-Fi with collected metrics and a second band, with location tagging
// on.
TEST_F(ResultsScreenTest, AWiFiRunShowsItsSectionsAndRows) {
    auto run = newRun();
    auto wifi = addWifi(run);
    run->setCollectedDualbandInfo(true);
    wifi->setDualbandChannel(149);
    addCellular(run);  // both: only the Wi-Fi sections
    auto screen = show(run);

    EXPECT_EQ(screen->navigationItem().title(), "Results");
    // The order matters for the rest of the test, which addresses sections by number: 0 overview,
    // 1 speed, 2 hosts, 3 olvane, 4 local network, 5 location.
    EXPECT_EQ(headers(*screen), (std::vector<std::optional<std::string>>{
                                    L("DetailsPageOverviewTitle"), L("DetailsPageDownloadSpeedTitle"),
                                    L("DetailsPageHostConnectivityTitle"), L("DetailsPageOlvaneSharingTitle"),
                                    L("DetailsPageLocalNetworkTitle"), L("DetailsPageLocationTitle")}));
    auto& table = *screen->tableView();
    EXPECT_EQ(screen->titleForFooterInSection(table, 1), L("SpeedDetailExplanation"));
    EXPECT_EQ(screen->titleForFooterInSection(table, 2), L("HostReachableDetailExplanation"));
    EXPECT_EQ(screen->titleForFooterInSection(table, 3), L("OlvaneDetailExplanation"));
    EXPECT_EQ(screen->titleForFooterInSection(table, 4), L("LocalNetworkDetailExplanation"));
    // The overview has no footer text because its footer is a view holding the Submit button. That
    // view has a fixed height of 74, while the text footer of section 1 sizes itself.
    EXPECT_EQ(screen->titleForFooterInSection(table, 0), std::nullopt);
    EXPECT_EQ(screen->heightForFooterInSection(table, 0), 74.0);
    EXPECT_EQ(screen->heightForFooterInSection(table, 1), orbis::ui::TableView::automaticDimension);

    // The figures come from newRun: 48.6 rounded, 23.9 cut to 23, and 1 lost of 4 as a percentage.
    EXPECT_EQ(rows(*screen, 1), (std::vector<Row>{{"Download Speed", "49 Mbps"},
                                                  {L("NetworkLatencyCellTitle"), "23 ms"},
                                                  {L("NetworkPacketLossCellTitle"), "25%"}}));
    // The run has no olvane record at all, and that reads the same as none found: a single row
    // without a value.
    EXPECT_EQ(rows(*screen, 3), (std::vector<Row>{{L("NoOlvaneFoundDescription"), std::nullopt}}));
    // Channel and frequency share one row. The last row reads Yes because the dual-band flag is
    // set and a second channel, 149, is present.
    EXPECT_EQ(rows(*screen, 4), (std::vector<Row>{{L("NetworkSSIDCellTitle"), "Store WLAN"},
                                                  {L("NetworkTypeCellTitle"), "802.11ac"},
                                                  {L("NetworkFrequencyCellTitle"), "Channel 36 (5Ghz)"},
                                                  {L("NetworkTransferRateCellTitle"), "866 Mbps"},
                                                  {L("NetworkSignalStrengthCellTitle"), "-61 dBm"},
                                                  {L("NetworkNoiseCellTitle"), "-92 dBm"},
                                                  {L("NetworkDualbandTitle"), L("Yes")}}));

    // The overview row and the Submit button of its footer.
    auto overview = std::dynamic_pointer_cast<ResultOverviewCell>(screen->cellForRowAt(table, {0, 0}));
    ASSERT_TRUE(overview);
    // Follows whatever tier the run works out, so a change to the scoring does not break this
    // test; only the link between tier and title is fixed.
    EXPECT_EQ(overview->titleLabel->text(),
              run->tier() == ResultTier::great ? L("GreatResultTitle") : L("BadResultTitle"));
    EXPECT_EQ(overview->descriptionLabel->text(), run->score().scoreDescription());
    ASSERT_TRUE(overview->iconImageView->image());
    auto footer = std::dynamic_pointer_cast<orbis::ui::StackView>(screen->viewForFooterInSection(table, 0));
    ASSERT_TRUE(footer);
    // The button has to be the first view in the stack; at(0) throws if the stack is empty.
    auto submit = std::dynamic_pointer_cast<kerrow::PrimaryActionButton>(footer->arrangedSubviews().at(0));
    ASSERT_TRUE(submit);
    EXPECT_EQ(submit->title(), L("Submit"));
    EXPECT_EQ(submit->accessibilityHint(), L("submitButtonAccessibilityHint"));
    EXPECT_EQ(screen->viewForFooterInSection(table, 1), nullptr);
}

// Each case builds a fresh run and screen and compares the section headers, then the rows of the
// network section where there is one.
TEST_F(ResultsScreenTest, SectionsFollowTheNetworkAndTheSwitches) {
    // networkSection is the index of the section whose rows are compared, or -1 if the case has
    // none. It is 3 for cellular but 4 for Wi-Fi, because Wi-Fi puts the olvane section in front.
    struct Case {
        const char* what;
        bool wifi, cellular, geotag, metrics, dualband;
        std::vector<std::string> headerKeys;
        int networkSection;
        std::vector<Row> networkRows;
    };
    // The five flags after the name are, in order, wifi, cellular, geotag, metrics and dualband.
    // With metrics off, the Wi-Fi section keeps its six rows but leaves them blank; the seventh
    // row, for the second band, appears only in the case that sets dualband.
    const std::vector<Case> cases = {
        {"cellular",
         false,
         true,
         true,
         false,
         false,
         {"DetailsPageOverviewTitle", "DetailsPageDownloadSpeedTitle", "DetailsPageHostConnectivityTitle",
          "DetailsPageCellularNetworkTitle", "DetailsPageLocationTitle"},
         3,
         {{L("CellularNetworkInfoCarrierName"), "Carrier One"}, {L("CellularNetworkInfoRadioTechnology"), "LTE"}}},
        {"cellular without tagging",
         false,
         true,
         false,
         false,
         false,
         {"DetailsPageOverviewTitle", "DetailsPageDownloadSpeedTitle", "DetailsPageHostConnectivityTitle",
          "DetailsPageCellularNetworkTitle"},
         3,
         {{L("CellularNetworkInfoCarrierName"), "Carrier One"}, {L("CellularNetworkInfoRadioTechnology"), "LTE"}}},
        {"neither network",
         false,
         false,
         true,
         false,
         false,
         {"DetailsPageOverviewTitle", "DetailsPageDownloadSpeedTitle", "DetailsPageHostConnectivityTitle",
          "DetailsPageLocationTitle"},
         -1,
         {}},
        {"Wi-Fi whose facts were not collected: rows empty",
         true,
         false,
         true,
         false,
         false,
         {"DetailsPageOverviewTitle", "DetailsPageDownloadSpeedTitle", "DetailsPageHostConnectivityTitle",
          "DetailsPageOlvaneSharingTitle", "DetailsPageLocalNetworkTitle", "DetailsPageLocationTitle"},
         4,
         std::vector<Row>(6, Row{})},
        {"Wi-Fi without a second band",
         true,
         false,
         true,
         true,
         true,
         {"DetailsPageOverviewTitle", "DetailsPageDownloadSpeedTitle", "DetailsPageHostConnectivityTitle",
          "DetailsPageOlvaneSharingTitle", "DetailsPageLocalNetworkTitle", "DetailsPageLocationTitle"},
         4,
         {{L("NetworkSSIDCellTitle"), "Store WLAN"},
          {L("NetworkTypeCellTitle"), "802.11ac"},
          {L("NetworkFrequencyCellTitle"), L("NotAvailable")},
          {L("NetworkTransferRateCellTitle"), "866 Mbps"},
          {L("NetworkSignalStrengthCellTitle"), "-61 dBm"},
          {L("NetworkNoiseCellTitle"), "-92 dBm"},
          {L("NetworkDualbandTitle"), L("No")}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Set in every case before the screen is built, so no case depends on the one before it.
        // When false, the location section is missing.
        LinkprobeKit::shared().shouldGeotagLocation = c.geotag;
        auto run = newRun();
        if (c.wifi) {
            auto wifi = addWifi(run);
            // Overrides the true that addWifi has just set, so it has to come after that call.
            run->setCollectedInternalMetrics(c.metrics);
            // The flag says that the second band was looked for, but no second channel is set, so
            // the row reads No. Clearing the frequency shows that channel 36 alone is not enough:
            // the whole frequency row falls back to NotAvailable.
            if (c.dualband) {
                run->setCollectedDualbandInfo(true);
                wifi->setFrequency(std::nullopt);
            }
        }
        if (c.cellular) addCellular(run);
        auto screen = show(run);
        std::vector<std::optional<std::string>> expected;
        for (const auto& key : c.headerKeys) expected.push_back(L(key.c_str()));
        EXPECT_EQ(headers(*screen), expected);
        if (c.networkSection >= 0) {
            EXPECT_EQ(rows(*screen, c.networkSection), c.networkRows);
        }
    }
}

// Uses a bare run straight from the store, without the records that newRun adds. A missing speed
// is shown as "< 1 Mbps", while missing latency and packet loss read NotAvailable.
TEST_F(ResultsScreenTest, MissingFiguresShowNotAvailable) {
    auto run = store->newSourceTestResult();
    auto screen = show(run);
    EXPECT_EQ(rows(*screen, 1), (std::vector<Row>{{"Download Speed", "< 1 Mbps"},
                                                  {L("NetworkLatencyCellTitle"), L("NotAvailable")},
                                                  {L("NetworkPacketLossCellTitle"), L("NotAvailable")}}));
    EXPECT_EQ(screen->numberOfRowsInSection(*screen->tableView(), 2), 0);  // no hosts, no rows

    // A result that is gone: no sections, plain cells.
    run.reset();
    // This controller is never given a result, and it must still answer the table's questions,
    // with zero sections.
    auto gone = std::make_shared<ResultsViewController>();
    EXPECT_EQ(gone->numberOfSections(*gone->tableView()), 0);
}

// Follows one host section through opening a block, closing the other and tapping a host, checking
// both the rows and the table updates behind them.
TEST_F(ResultsScreenTest, HostSectionsFoldInAndOut) {
    // The hosts are listed as c, b, a on purpose: the opened block must still show a.test before
    // c.test.
    auto screen = show(newRun({{"c.test", true}, {"b.test", false}, {"a.test", true}}));
    auto& table = *screen->tableView();
    const std::string reachable2 = "2 " + L("ReachableHostsTitle");
    const std::string unreachable1 = "1 " + L("UnreachableHostsTitle");
    // The unreachable block comes first and starts open, so problems are visible at once; the
    // reachable block starts folded and shows only its heading with the count.
    EXPECT_EQ(rows(*screen, 2), (std::vector<Row>{{unreachable1, {}}, {"b.test", {}}, {reachable2, {}}}));
    auto title = std::dynamic_pointer_cast<HostReachabilitySectionTitleCell>(screen->cellForRowAt(table, {2, 0}));
    ASSERT_TRUE(title);
    EXPECT_FALSE(title->toggleImage->transform().isIdentity());  // the open block's arrow is turned
    // The spoken label adds the state to the host name, since the visible title is the name alone.
    auto host = screen->cellForRowAt(table, {2, 1});
    EXPECT_EQ(host->accessibilityLabel(), "b.test, " + L("HostUnreachableAccessibilityLabel"));
    EXPECT_EQ(host->separatorInset().left, 40);

    // Only host and location rows can be selected.
    EXPECT_EQ(screen->willSelectRowAt(table, {1, 0}), std::nullopt);
    EXPECT_EQ(screen->willSelectRowAt(table, {2, 1}), (IndexPath{2, 1}));

    // Row 2 is the reachable heading: row 0 is the unreachable heading and row 1 its single host.
    driver.tapRow(table, {2, 2});  // open the reachable block
    driver.finishAnimations();
    EXPECT_EQ(rows(*screen, 2),
              (std::vector<Row>{{unreachable1, {}}, {"b.test", {}}, {reachable2, {}}, {"a.test", {}}, {"c.test", {}}}));
    // Guards the two indexed reads that follow.
    ASSERT_GE(table.lastUpdates().size(), 2u);
    EXPECT_EQ(table.lastUpdates()[0].kind, orbis::ui::TableView::Update::Kind::insertRows);
    // The two hosts go in directly below the heading at row 2, hence rows 3 and 4.
    EXPECT_EQ(table.lastUpdates()[0].rows, (std::vector<IndexPath>{{2, 3}, {2, 4}}));
    EXPECT_EQ(table.lastUpdates()[0].animation, orbis::ui::RowAnimation::top);
    EXPECT_EQ(table.lastUpdates()[1].kind, orbis::ui::TableView::Update::Kind::reloadRows);
    // Only the tapped heading is reloaded, so that its arrow turns. Its index is still 2, because
    // the new rows went in below it.
    EXPECT_EQ(table.lastUpdates()[1].rows, (std::vector<IndexPath>{{2, 2}}));
    EXPECT_FALSE(std::dynamic_pointer_cast<HostReachabilitySectionTitleCell>(screen->cellForRowAt(table, {2, 2}))
                     ->toggleImage->transform()
                     .isIdentity());

    driver.tapRow(table, {2, 0});  // fold the unreachable block in
    driver.finishAnimations();
    EXPECT_EQ(rows(*screen, 2),
              (std::vector<Row>{{unreachable1, {}}, {reachable2, {}}, {"a.test", {}}, {"c.test", {}}}));
    EXPECT_EQ(table.lastUpdates()[0].kind, orbis::ui::TableView::Update::Kind::deleteRows);
    // The block holds one host, so one row goes. The rows below move up by one, and the reachable
    // heading is now at row 1.
    EXPECT_EQ(table.lastUpdates()[0].rows, (std::vector<IndexPath>{{2, 1}}));
    EXPECT_EQ(table.lastUpdates()[0].animation, orbis::ui::RowAnimation::bottom);

    // The same index path as the first tap, but after the fold row 2 is a.test and no longer a
    // heading. The count stays at 4: two headings and two hosts.
    driver.tapRow(table, {2, 2});  // a host row: nothing changes, nothing stays selected
    driver.finishAnimations();
    EXPECT_EQ(screen->numberOfRowsInSection(table, 2), 4);
    EXPECT_TRUE(table.indexPathsForSelectedRows().empty());
}

// Drives the section manager by itself, without a screen. When all hosts agree there is a single
// block, and its title says so instead of giving a count.
TEST_F(ResultsScreenTest, HostSectionsWhenAllHostsAgree) {
    auto table = std::make_shared<orbis::ui::TableView>();
    HostReachabilitySectionManager allReachable(table, {{"a.test", true}, {"b.test", true}});
    EXPECT_EQ(allReachable.numberOfCells(), 1);
    auto title = std::dynamic_pointer_cast<HostReachabilitySectionTitleCell>(allReachable.cell({0, 0}));
    ASSERT_TRUE(title);
    EXPECT_EQ(title->titleLabel->text(), L("AllReachableHostsTitle"));
    // Selecting the heading unfolds the block: one heading plus two hosts makes 3.
    allReachable.didSelect({0, 0});
    EXPECT_EQ(allReachable.numberOfCells(), 3);

    // An unreachable block starts open even when it is the only one, so all 3 cells are there
    // without a selection.
    HostReachabilitySectionManager allUnreachable(table, {{"a.test", false}, {"b.test", false}});
    EXPECT_EQ(allUnreachable.numberOfCells(), 3);
    title = std::dynamic_pointer_cast<HostReachabilitySectionTitleCell>(allUnreachable.cell({0, 0}));
    ASSERT_TRUE(title);
    EXPECT_EQ(title->titleLabel->text(), L("AllUnreachableHostsTitle"));

    // Without hosts there is not even a heading. Asking for row 5, far out of range, must still
    // return a cell and not fail.
    HostReachabilitySectionManager none(table, {});
    EXPECT_EQ(none.numberOfCells(), 0);
    EXPECT_EQ(none.cell({0, 5})->reuseIdentifier(), std::nullopt);  // a plain cell for any row
}

// Triggers the button's action as a tap would, then questions the presented sheet the way a chosen
// activity would.
TEST_F(ResultsScreenTest, SharingHandsTheReportToTheShareSheet) {
    auto run = newRun();
    auto screen = show(run);
    auto button = screen->navigationItem().rightBarButtonItem();
    ASSERT_TRUE(button);
    button->sendAction();
    driver.finishAnimations();
    auto* sheet = dynamic_cast<orbis::ui::ActivityViewController*>(driver.presented());
    ASSERT_TRUE(sheet);
    ASSERT_EQ(sheet->activityItems().size(), 1u);
    EXPECT_TRUE(sheet->applicationActivities().empty());
    // The item is a source object and not plain text, which lets the subject be supplied apart
    // from the body. std::get throws if the item is of another kind.
    auto source = std::get<std::shared_ptr<orbis::ui::ActivityItemSource>>(sheet->activityItems()[0]);
    EXPECT_EQ(source->placeholderItem(*sheet), run->emailDescription());
    EXPECT_EQ(source->itemForActivityType(*sheet, std::string("mail")), run->emailDescription());
    EXPECT_EQ(source->subjectForActivityType(*sheet, std::nullopt), L("EmailTitle"));

    // The switch is changed before a second screen is built for the same run, and that screen has
    // no share button. TearDown turns sharing back on.
    LinkprobeKit::shared().allowResultSharing = false;
    auto unshared = show(run);
    EXPECT_EQ(unshared->navigationItem().rightBarButtonItem(), nullptr);
}

// Takes the place of the submit form. It is a receiver of results like the form, so the segue can
// hand it the run, which it keeps for the test to compare.
class ResultReceivingStandIn : public orbis::ui::ViewController, public NetworkTestResultReceiver {
public:
    void setResult(std::shared_ptr<NetworkTestResult> result) override { received = std::move(result); }
    std::shared_ptr<NetworkTestResult> received;
};

// Checks that both storyboards give a results screen, then goes forward to the form and back
// again.
TEST_F(ResultsScreenTest, TheStoryboardsLeadToTheResultsScreenAndOnToTheForm) {
    auto fromResults = orbis::ui::Storyboard::named("Results");
    ASSERT_TRUE(fromResults);
    EXPECT_TRUE(std::dynamic_pointer_cast<ResultsViewController>(fromResults->instantiateInitialViewController()));

    auto standIn = std::make_shared<ResultReceivingStandIn>();
    // The factory returns the same object each time, so the test can compare pointers to see that
    // this very controller was pushed. It has to be registered before the segue creates the scene.
    registerStoryboardScene("ManualCheck", scenes::submitInfo, [standIn] { return standIn; });
    auto manualCheck = orbis::ui::Storyboard::named("ManualCheck");
    ASSERT_TRUE(manualCheck);
    auto screen =
        std::dynamic_pointer_cast<ResultsViewController>(manualCheck->instantiateViewController(scenes::results));
    ASSERT_TRUE(screen);
    auto run = newRun();
    screen->result = run;
    nav = std::make_shared<orbis::ui::NavigationController>(screen);
    driver.show(nav);
    driver.finishAnimations();
    // The segue does two things that are checked next: it puts the form on top of the stack and
    // passes it the run shown on the results screen.
    screen->performSegue(scenes::toSubmitInfoSegue, screen.get());
    driver.finishAnimations();
    EXPECT_EQ(nav->viewControllers().back(), standIn);
    EXPECT_EQ(standIn->received, run);

    // The form's unwind comes back to the results screen.
    standIn->addSegue({"ResultsSubmittedBackToResults",
                       orbis::ui::SegueDefinition::Kind::unwind,
                       {},
                       scenes::unwindToResultFromSubmitAction});
    standIn->performSegue("ResultsSubmittedBackToResults", standIn.get());
    driver.finishAnimations();
    EXPECT_EQ(nav->viewControllers().back(), screen);
    registerStoryboardScene("ManualCheck", scenes::submitInfo, {});
}

}  // namespace
