// The manual check from the progress screen on: runs, early ends, cancel,
// rerun and the one way out of each run, over scripted tests.

#include <gtest/gtest.h>

#include <thread>

#include "Kerrow/PrimaryActionButton.hpp"
#include "LinkprobeKit/ErrorViewController.hpp"
#include "LinkprobeKit/ResultsViewController.hpp"
#include "LinkprobeKit/TestConstants.hpp"
#include "ManualCheckTestSupport.hpp"
#include "Orbis/UI/AlertController.hpp"
#include "Orbis/UI/Application.hpp"
#include "Orbis/UI/ApplicationNotifications.hpp"
#include "Orbis/UI/Label.hpp"
#include "Orbis/UI/NavigationController.hpp"
#include "Orbis/UI/ProgressView.hpp"
#include "Orbis/UI/Storyboard.hpp"
#include "Orbis/UI/TestDriver.hpp"
#include "Orbis/UI/TextView.hpp"

using namespace linkprobekit;
using namespace manualchecktest;
using orbis::ui::TestDriver;

namespace {

// Looks up the expected text by its key, so the checks follow the kit's own strings and not a copy
// of them.
std::string L(const char* key) {
    return LinkprobeKit::localizedString(key);
}

class ProgressScreenTest : public ::testing::Test {
public:
    void SetUp() override {
        // Has to come before the first call of tcpDomains(), which reads the hosts once per
        // process. If an earlier test has already caused that read, the count is not 17 and this
        // test is skipped.
        writeConfiguration();
        if (TestConstants::tcpDomains().size() != 17)
            GTEST_SKIP() << "the hosts were read before this test wrote them: run it in a process of its own (ctest)";
        // The shared objects are replaced before any screen is presented, so that a run finds the
        // fake environment, the temporary store and the recording host.
        ManualCheckEnvironment::setShared(environment);
        ResultsStoring::setShared(store);
        LinkprobeKit::shared().delegate = host;
        driver.show(nav);
    }
    // These globals outlive the fixture. Clearing them keeps the next test from reaching this
    // one's environment, store or controllers.
    void TearDown() override {
        ManualCheckEnvironment::setShared(nullptr);
        ResultsStoring::setShared(nullptr);
        LinkprobeKit::shared().delegate = nullptr;
        LinkprobeKit::shared().originNavController = nullptr;
        LinkprobeKit::shared().originViewController = nullptr;
    }

    void present() {
        LinkprobeKit::shared().presentLinkprobe(nav);
        driver.finishAnimations();
    }
    // Runs the main queue and the animations until the condition holds.
    bool settle(const std::function<bool()>& condition) {
        // Animations are finished before each check, so the condition looks at the navigation
        // stack after pending transitions and not in the middle of one.
        return driver.waitUntil([&] {
            driver.finishAnimations();
            return condition();
        });
    }
    // Gives null both for an empty stack and for a top controller of another type, so the same
    // call serves as a wait condition and to fetch the screen.
    template <class T>
    std::shared_ptr<T> top() const {
        return nav->viewControllers().empty() ? nullptr : std::dynamic_pointer_cast<T>(nav->viewControllers().back());
    }
    template <class T>
    int countOf() const {
        int n = 0;
        // Looks at the whole stack and not only its top, so a screen pushed twice shows up as 2
        // even when another one covers it. Each comparison adds 0 or 1.
        for (const auto& c : nav->viewControllers()) n += std::dynamic_pointer_cast<T>(c) != nullptr;
        return n;
    }
    // Runs a little longer, so a second, late navigation would show.
    void drain() {
        // One pass is not enough, because a block on the main queue can queue another one or start
        // a transition whose end does so.
        for (int i = 0; i < 5; ++i) {
            driver.runMainQueue();
            driver.finishAnimations();
        }
    }

    // Members are destroyed in reverse order, so the directory has to stand before the store whose
    // file lies in it. The store in turn precedes the environment, and the origin precedes the
    // navigation controller, because each is passed to the next one's constructor.
    vitrine::testing::TemporaryDirectory dir;
    std::shared_ptr<ResultsStorageManager> store = std::make_shared<ResultsStorageManager>(dir / "ResultsModel.sqlite");
    std::shared_ptr<FakeEnvironment> environment = std::make_shared<FakeEnvironment>(store);
    std::shared_ptr<RecordingHost> host = std::make_shared<RecordingHost>();
    TestDriver driver;
    std::shared_ptr<orbis::ui::ViewController> origin = std::make_shared<orbis::ui::ViewController>();
    std::shared_ptr<orbis::ui::NavigationController> nav = std::make_shared<orbis::ui::NavigationController>(origin);
};

TEST_F(ProgressScreenTest, ARunGoesFromStartToResultsWithTheTestsOfItsConnection) {
    // The hosts come from the configuration (17 configured; read once per process).
    std::vector<std::string> tcp;
    for (const auto& domain : TestConstants::tcpDomains()) tcp.push_back("tcp " + domain);
    const bool configured = tcp.size() == 17;
    // Puts the tests every connection shares in front of the ones given: throughput, 17 hosts and
    // latency make 19, so Wi-Fi with three more has 22 and cellular with one more has 20.
    auto expected = [&](std::vector<std::string> tail) {
        std::vector<std::string> names{"throughput"};
        names.insert(names.end(), tcp.begin(), tcp.end());
        names.push_back("latency");
        names.insert(names.end(), tail.begin(), tail.end());
        return names;
    };
    struct Case {
        NetworkStatus status;
        std::vector<std::string> tests;
    };
    const std::vector<Case> cases = {
        {NetworkStatusWiFi, expected({"wifi", "dualband", "olvane"})},
        {NetworkStatusCellular, expected({"cellular"})},
    };
    int run = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        // The environment is kept across the cases, so the tests made for the previous connection
        // must go before names() is compared.
        environment->made.clear();
        environment->probe->status = c.status;
        // Sampled from inside the run, when a test starts, because the idle timer is enabled again
        // by the time the results show. The hook is set anew for each case, as it writes to this
        // iteration's variable.
        bool idleTimerOffDuringRun = false;
        environment->onStart = [&](FakeTest&) {
            idleTimerOffDuringRun = orbis::ui::Application::shared().isIdleTimerDisabled();
        };
        present();
        EXPECT_TRUE(nav->isNavigationBarHidden());
        ASSERT_TRUE(settle([&] { return top<ResultsViewController>() != nullptr; }));
        ++run;
        EXPECT_EQ(environment->names(), c.tests);
        if (configured) {
            EXPECT_EQ(environment->names().size(), c.status == NetworkStatusWiFi ? 22u : 20u);
        }
        EXPECT_TRUE(idleTimerOffDuringRun);
        EXPECT_FALSE(orbis::ui::Application::shared().isIdleTimerDisabled());
        EXPECT_FALSE(environment->probe->notifying);
        // The host's counters add up over the cases, so they are compared with the number of runs
        // so far and not with 1.
        EXPECT_EQ(host->started, run);
        EXPECT_EQ(host->finished, run);

        // The progress screen is gone; back leads to the origin.
        auto results = top<ResultsViewController>();
        ASSERT_EQ(nav->viewControllers().size(), 2u);
        EXPECT_EQ(nav->viewControllers().front(), origin);
        EXPECT_FALSE(nav->isNavigationBarHidden());
        EXPECT_TRUE(results->shouldTagLocationOnTransition);
        // The results screen holds the stored run weakly, so lock() succeeds only while something
        // else still owns that run.
        auto stored = results->result.lock();
        ASSERT_TRUE(stored);
        EXPECT_TRUE(stored->manualTest());
        EXPECT_TRUE(stored->testDate());
        EXPECT_EQ(stored->reachabilityTests().size(), tcp.size());
        EXPECT_EQ(stored->latencyTests().size(), 1u);
        EXPECT_EQ(environment->storedRuns(), static_cast<std::size_t>(run));
        // Goes back to the origin without animation, so the next case again starts from a stack of
        // one.
        nav->popToViewController(*origin, false);
        driver.finishAnimations();
    }
}

TEST_F(ProgressScreenTest, StepTextAndProgressFollowTheDownloadTrials) {
    EXPECT_EQ(TestProgressViewController::nthStepName(1), "1st");
    EXPECT_EQ(TestProgressViewController::nthStepName(2), "2nd");
    EXPECT_EQ(TestProgressViewController::nthStepName(3), "3rd");
    EXPECT_EQ(TestProgressViewController::nthStepName(4), "4th");
    EXPECT_EQ(TestProgressViewController::nthStepName(10), "10th");
    EXPECT_EQ(TestProgressViewController::nthStepName(11), "11st");  // the last digit alone decides
    EXPECT_EQ(TestProgressViewController::nthStepName(21), "21st");
    EXPECT_EQ(TestProgressViewController::nthStepName(112), "112nd");

    // Holding the throughput test lets this test send its trial reports by hand. Holding the first
    // TCP test stops the run right after the switch, so the text and the hidden bar can be read
    // before later steps change them.
    environment->hold = {"throughput", "tcp host1.test"};
    present();
    auto progress = top<TestProgressViewController>();
    ASSERT_TRUE(progress);
    auto throughput = environment->test("throughput");
    ASSERT_TRUE(throughput && throughput->started);
    // Reports go through the test's own delegate, so they take the same way to the screen as those
    // of a running test.
    auto suite = throughput->delegate();
    ASSERT_TRUE(suite);

    suite->testStartedNewTrial(*throughput, 1);
    suite->testUpdated(*throughput, 0.5);
    // The screen takes up reports on the main queue, so the label and the bar are current only
    // after it has run.
    driver.runMainQueue();
    EXPECT_EQ(progress->testStepDescription()->text(), "1st Download Test");
    EXPECT_FALSE(progress->testProgressBar()->isHidden());
    EXPECT_FLOAT_EQ(progress->testProgressBar()->progress(), 0.5f);

    suite->testStartedNewTrial(*throughput, 4);
    driver.runMainQueue();
    EXPECT_EQ(progress->testStepDescription()->text(), "4th Download Test");
    // A new trial starts from empty: the 0.5 left by the first one must not remain on the bar.
    EXPECT_FLOAT_EQ(progress->testProgressBar()->progress(), 0.0f);

    throughput->finish();  // the first TCP test starts; the suite's own fraction moves nothing
    driver.runMainQueue();
    EXPECT_EQ(progress->testStepDescription()->text(), "Gathering Network Info");
    EXPECT_TRUE(progress->testProgressBar()->isHidden());
    // Releases the last held test, so the run can reach its end and no test is left waiting when
    // the fixture goes away.
    environment->test("tcp host1.test")->finish();
    ASSERT_TRUE(settle([&] { return top<ResultsViewController>() != nullptr; }));
}

TEST_F(ProgressScreenTest, AFailureMidRunEndsOnTheErrorScreenAndTheRerunRunsEverythingAgain) {
    // A failure and an unreachable host are different things: host5 could not be tested at all,
    // which ends the run, while host6 has a valid negative answer. The first run never gets as far
    // as host6; the rerun does.
    environment->script["tcp host5.test"] =
        TCPConnectTest::TestResult::failure(TCPConnectTest::TestErrorCase::couldNotOpenStream);
    environment->script["tcp host6.test"] = TCPConnectTest::TestResult::notReachable("host6.test");
    present();
    ASSERT_TRUE(settle([&] { return top<ErrorViewController>() != nullptr; }));
    drain();
    auto error = top<ErrorViewController>();
    EXPECT_EQ(error->errorTitleLabel()->text(), L("TestingFailedTitle"));
    EXPECT_EQ(error->errorMessageTextField()->text(), L("TestingFailedGeneric"));
    EXPECT_EQ(countOf<ErrorViewController>(), 1);
    // All 22 tests exist although the run ended at host5, because they are created before the
    // first one starts.
    EXPECT_EQ(environment->names().size(), 22u);
    EXPECT_FALSE(environment->test("tcp host6.test")->started);  // the suite stopped at the failure
    EXPECT_EQ(environment->storedRuns(), 0u);
    EXPECT_EQ(host->started, 1);
    // The host hears of every start but of a finish only when a run is completed, so a failed run
    // leaves the two counters apart.
    EXPECT_EQ(host->finished, 0);

    // Rerun: back to the progress screen, a new suite with new tests; the unreachable host is a result.
    auto progress = std::dynamic_pointer_cast<TestProgressViewController>(nav->viewControllers()[1]);
    ASSERT_TRUE(progress);
    auto suiteBefore = progress->testSuite();
    // Both steps come before the tap, since the rerun makes its tests from the script as it stands
    // then. With `made` emptied, the 22 names below can only be those of the new run.
    environment->script.erase("tcp host5.test");
    environment->made.clear();
    error->rerunButton()->onTapAction()();
    ASSERT_TRUE(settle([&] { return top<ResultsViewController>() != nullptr; }));
    drain();
    EXPECT_NE(progress->testSuite(), suiteBefore);
    EXPECT_EQ(environment->names().size(), 22u);
    EXPECT_EQ(environment->storedRuns(), 1u);
    EXPECT_EQ(host->started, 2);
    EXPECT_EQ(host->finished, 1);
    EXPECT_EQ(nav->viewControllers().size(), 2u);  // origin and results: progress and error removed
    auto stored = top<ResultsViewController>()->result.lock();
    ASSERT_TRUE(stored);
    // Host6 is unreachable but still counts, so all 17 hosts have a record.
    EXPECT_EQ(stored->reachabilityTests().size(), 17u);
}

TEST_F(ProgressScreenTest, EachEarlyEndShowsItsTextsOnceAndStoresNothing) {
    struct Case {
        const char* what;
        std::function<void(ProgressScreenTest&)> before;  // before the screen appears
        std::function<void(ProgressScreenTest&)> during;  // while the latency test runs
        const char* title;
        const char* message;
        bool testsRun;
    };
    const std::vector<Case> cases = {
        {"no connection at the start",
         [](auto& t) { t.environment->probe->status = NetworkStatusUnreachable; },
         {},
         "NotConnectedToInternetTitle",
         "NotConnectedToInternetDescription",
         false},
        {"Wi-Fi to cellular",
         {},
         [](auto& t) { t.environment->probe->change(NetworkStatusCellular); },
         "WifiDisconnectedErrorTitle",
         "WifiDisconnectedErrorDescription",
         true},
        {"connection lost",
         {},
         [](auto& t) { t.environment->probe->change(NetworkStatusUnreachable); },
         "WifiDisconnectedErrorTitle",
         "WifiDisconnectedErrorDescription",
         true},
        {"cellular to Wi-Fi", [](auto& t) { t.environment->probe->status = NetworkStatusCellular; },
         [](auto& t) { t.environment->probe->change(NetworkStatusWiFi); }, "WifiDisconnectedErrorTitle",
         "WifiDisconnectedErrorDescription", true},
        {"background",
         {},
         [](auto&) {
             orbis::NotificationCenter::defaultCenter().post(orbis::ui::applicationDidEnterBackgroundNotification);
         },
         "AppClosedErrorTitle",
         "AppClosedErrorDescription",
         true},
    };
    // The cases share one environment, host and navigation stack, so each pass resets what it
    // depends on and ends with only the origin on the stack.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        environment->made.clear();
        // Set before c.before runs, because two of the cases replace the status there and would
        // otherwise be overwritten.
        environment->probe->status = NetworkStatusWiFi;
        // Latency follows all the TCP tests and precedes the Wi-Fi or cellular ones, so holding it
        // keeps the run in the middle while the event arrives.
        environment->hold = {"latency"};
        const int startedBefore = host->started;
        if (c.before) c.before(*this);
        present();
        if (c.during) {
            // The test can be looked up only once it has been made, so its existence is checked
            // before `started` is read.
            ASSERT_TRUE(settle([&] { return environment->test("latency") && environment->test("latency")->started; }));
            c.during(*this);
        }
        ASSERT_TRUE(settle([&] { return top<ErrorViewController>() != nullptr; }));
        // Without a connection at the start no tests are made, so there is no latency test to look
        // at in that case.
        if (auto latency = environment->test("latency")) {
            EXPECT_TRUE(latency->cancelled);
            latency->finish();  // a late report of the cancelled run changes nothing
        }
        drain();
        auto error = top<ErrorViewController>();
        ASSERT_TRUE(error);
        EXPECT_EQ(error->errorTitleLabel()->text(), L(c.title));
        EXPECT_EQ(error->errorMessageTextField()->text(), L(c.message));
        EXPECT_EQ(countOf<ErrorViewController>(), 1);
        EXPECT_EQ(countOf<ResultsViewController>(), 0);
        EXPECT_EQ(environment->made.empty(), !c.testsRun);
        // The host's start count runs on from case to case, so only the difference tells about
        // this one. A run refused for lack of a connection is not announced to the host at all.
        EXPECT_EQ(host->started - startedBefore, c.testsRun ? 1 : 0);
        EXPECT_EQ(host->finished, 0);
        EXPECT_EQ(environment->storedRuns(), 0u);
        EXPECT_FALSE(environment->probe->notifying);

        // The error screen's cancel returns to the origin.
        error->cancelButtonTapped();
        driver.finishAnimations();
        EXPECT_EQ(nav->viewControllers().size(), 1u);
    }
}

TEST_F(ProgressScreenTest, CancelAsksFirstThenEndsTheRunAndReturnsToTheOrigin) {
    environment->hold = {"latency"};
    present();
    auto progress = top<TestProgressViewController>();
    // From here the latency test is held, so the run cannot finish by itself while the alert is
    // open.
    ASSERT_TRUE(settle([&] { return environment->test("latency") && environment->test("latency")->started; }));

    // Return to the test: the run goes on and finishes normally.
    progress->cancelButtonPressed();
    driver.finishAnimations();
    auto* alert = driver.presentedAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), L("CancelTestTitle"));
    EXPECT_EQ(alert->message(), L("CancelTestDescription"));
    EXPECT_EQ(alert->preferredStyle(), orbis::ui::AlertController::Style::alert);
    // The order matters as well as the texts: the destructive action comes first, and the action
    // that returns to the test has the cancel style, which means dismissing the question and not
    // ending the run.
    ASSERT_EQ(alert->actions().size(), 2u);
    EXPECT_EQ(alert->actions()[0]->title(), L("CancelTestAction"));
    EXPECT_EQ(alert->actions()[0]->style(), orbis::ui::AlertAction::Style::destructive);
    EXPECT_EQ(alert->actions()[1]->title(), L("ReturnToTestAction"));
    EXPECT_EQ(alert->actions()[1]->style(), orbis::ui::AlertAction::Style::cancel);
    driver.tapAlertAction(L("ReturnToTestAction"));
    driver.finishAnimations();
    // Finishing the held test after the alert has closed shows that asking the question did not
    // stop the suite.
    environment->test("latency")->finish();
    ASSERT_TRUE(settle([&] { return top<ResultsViewController>() != nullptr; }));
    EXPECT_EQ(host->finished, 1);
    nav->popToViewController(*origin, false);
    driver.finishAnimations();

    // Cancel the test: the suite stops, nothing is stored, the origin shows.
    environment->made.clear();
    present();
    // Fetched again, because the controller of the first run has left the stack and a cancel there
    // would not concern this run. The hold on latency set at the top still applies.
    progress = top<TestProgressViewController>();
    ASSERT_TRUE(settle([&] { return environment->test("latency") && environment->test("latency")->started; }));
    progress->cancelButtonPressed();
    driver.finishAnimations();
    driver.tapAlertAction(L("CancelTestAction"));
    ASSERT_TRUE(settle([&] { return nav->viewControllers().size() == 1u; }));
    auto latency = environment->test("latency");
    EXPECT_TRUE(latency->cancelled);
    // A report after the cancel must not bring up a results or error screen; the drain gives one
    // time to appear.
    latency->finish();
    drain();
    EXPECT_EQ(nav->viewControllers().size(), 1u);
    EXPECT_EQ(environment->storedRuns(), 1u);  // only the first run's
    // Both runs were announced as started, but the cancelled one never as finished.
    EXPECT_EQ(host->started, 2);
    EXPECT_EQ(host->finished, 1);
    EXPECT_FALSE(orbis::ui::Application::shared().isIdleTimerDisabled());
}

TEST_F(ProgressScreenTest, ARunThatEndsTwoWaysAtOnceNavigatesOnce) {
    // The finish is reported, then the connection changes before the main queue stores the run.
    environment->hold = {"olvane"};
    present();
    ASSERT_TRUE(settle([&] { return environment->test("olvane") && environment->test("olvane")->started; }));
    environment->test("olvane")->finish();  // suiteFinished: storing is queued
    environment->probe->change(NetworkStatusCellular);
    // Waits for either screen, so a wrong winner shows in the checks below and not as a time-out
    // here.
    ASSERT_TRUE(settle([&] { return top<ErrorViewController>() || top<ResultsViewController>(); }));
    drain();
    EXPECT_EQ(countOf<ErrorViewController>() + countOf<ResultsViewController>(), 1);
    // The connection change wins over the queued storing: the run is neither kept nor announced as
    // finished, although all its tests had ended.
    EXPECT_EQ(environment->storedRuns(), 0u);
    EXPECT_EQ(host->finished, 0);
    nav->popToViewController(*origin, false);
    driver.finishAnimations();

    // A failure on a test's thread racing a connection change on the main thread.
    for (int round = 0; round < 20; ++round) {
        // Which thread comes first differs from round to round, so the race is repeated 20 times
        // to meet both orders.
        SCOPED_TRACE(round);
        environment->made.clear();
        environment->probe->status = NetworkStatusWiFi;
        environment->hold = {"tcp host3.test"};
        environment->script["tcp host3.test"] =
            TCPConnectTest::TestResult::failure(TCPConnectTest::TestErrorCase::timeout);
        present();
        ASSERT_TRUE(settle(
            [&] { return environment->test("tcp host3.test") && environment->test("tcp host3.test")->started; }));
        auto held = environment->test("tcp host3.test");
        // The thread holds its own shared pointer to the test. It is joined before the main queue
        // runs, so both ends have been reported when the screen is chosen.
        std::thread failing([held] { held->finish(); });
        environment->probe->change(NetworkStatusUnreachable);
        failing.join();
        // Either winner leads to an error screen, so the type is certain and the count of one is
        // what this checks.
        ASSERT_TRUE(settle([&] { return top<ErrorViewController>() != nullptr; }));
        drain();
        EXPECT_EQ(countOf<ErrorViewController>(), 1);
        nav->popToViewController(*origin, false);
        driver.finishAnimations();
    }
}

TEST_F(ProgressScreenTest, ARunThatCannotBeStoredEndsOnTheErrorScreenWithItsOwnTexts) {
    // All tests succeed here; only the storing at the end fails, so the error comes after the
    // suite has finished.
    environment->storeFails = true;
    present();
    ASSERT_TRUE(settle([&] { return top<ErrorViewController>() != nullptr; }));
    drain();
    auto error = top<ErrorViewController>();
    EXPECT_EQ(error->errorTitleLabel()->text(), "Unable to Complete Test");
    EXPECT_EQ(error->errorMessageTextField()->text(), "Please Try Running the Test Again.");
    EXPECT_EQ(countOf<ErrorViewController>(), 1);
    EXPECT_EQ(host->started, 1);
    // The host is told of a finish only once the run is stored, so here it hears just the start.
    EXPECT_EQ(host->finished, 0);
}

TEST_F(ProgressScreenTest, WithoutAProbeOnlyTheCommonTestsRun) {
    // Without a probe the kind of connection is unknown, so neither the Wi-Fi nor the cellular
    // tests are added and latency comes last.
    environment->withProbe = false;
    present();
    ASSERT_TRUE(settle([&] { return top<ResultsViewController>() != nullptr; }));
    EXPECT_EQ(environment->names().size(), 19u);  // throughput, 17 TCP, latency
    EXPECT_EQ(environment->names().back(), "latency");
}

}  // namespace

namespace {

// A plain TEST and not the fixture, as it needs neither the environment nor the store. The
// statement runs in a child process, so the replaced "ManualCheck" storyboard does not reach the
// other tests.
TEST(PresentLinkprobe, AStoryboardThatDoesNotStartAtTheProgressScreenEndsTheProcess) {
    // In this style the child starts the test binary afresh instead of going on from a fork, which
    // matters when threads of earlier tests may exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            orbis::ui::Storyboard::registerStoryboard(
                "ManualCheck", [](const std::string&) { return std::make_shared<orbis::ui::ViewController>(); });
            auto nav = std::make_shared<orbis::ui::NavigationController>(std::make_shared<orbis::ui::ViewController>());
            LinkprobeKit::shared().presentLinkprobe(nav);
        },
        "Fatal error");
}

}  // namespace
