// The root container, the catalog flows and the screensaver's interaction,
// driven through the interface object model with the catalog app double.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>

#include "CatalogAppDouble.hpp"
#include "FolianTestSupport.hpp"
#include "Orbis/Apps/ApplicationWorkspace.hpp"
#include "Orbis/Apps/DistributedNotificationCenter.hpp"
#include "Orbis/Clock.hpp"
#include "Orbis/DispatchQueue.hpp"
#include "Orbis/Timer.hpp"
#include "Orbis/UI/Animator.hpp"
#include "Orbis/UI/Application.hpp"
#include "Orbis/UI/Device.hpp"
#include "Orbis/UI/NavigationController.hpp"
#include "Orbis/UI/TestDriver.hpp"
#include "Orbis/UserDefaults.hpp"
#include "Vitrine/AppDelegate.hpp"
#include "Vitrine/Shell/ApplicationShell.hpp"
#include "Vitrine/Shell/Services.hpp"
#include "Vitrine/ViewControllers/ScreensaverViewController.hpp"
#include "Vitrine/VitrineContainer/DemoContainerViewController.hpp"
#include "Vitrine/VitrineContainer/FolianFlowControllers.hpp"

namespace vitrine {
namespace {

using foliankit::LaunchTransition;
using foliankit::testing::CatalogAppDouble;
using State = DemoContainerViewController::State;

// Supplies the video items and demo context from plain members that a test may change at any time,
// and keeps the screensaver handed to it so that the hand-over can be checked.
class FakeContent final : public ContentManaging {
public:
    DemoContext demoContext = DemoContext::Retail;
    std::vector<VideoItem> items;
    std::shared_ptr<ScreensaverViewController> screensaver;

    DemoContext context() const override { return demoContext; }
    std::vector<VideoItem> videoItems() const override { return items; }
    void setScreensaver(const std::shared_ptr<ScreensaverViewController>& s) override { screensaver = s; }
};

// Records the identifiers it is asked to open and launches nothing. The answer is success unless a
// test changes it.
class FakeWorkspace final : public orbis::apps::ApplicationWorkspace {
public:
    bool answer = true;
    std::vector<std::string> opened;
    bool openApplication(const std::string& identifier) override {
        opened.push_back(identifier);
        return answer;
    }
};

// Runs the real container and flows in a process whose shared services are replaced for each test.
// Time stands on a manual clock, so delays pass when a test advances them, while answers from the
// catalog app double are awaited with spinUntil.
class AppShell : public ::testing::Test {
protected:
    void SetUp() override {
        // Stored launch flags steer the start-up decision, so leftovers from an earlier test would
        // change which flow is loaded.
        orbis::UserDefaults::standard().resetForTests();
        orbis::Clock::setCurrent(clock);
        // Lets transitions finish without animation time, so tests can wait for a state alone.
        orbis::ui::Animator::shared().setInstant(true);
        foliankit::testing::installTestConfiguration();
        content = std::make_shared<FakeContent>();
        // The item and the stored selection below carry the same name. Without a match a retail
        // device opens the status menu at start, which would cover the screensaver in the other
        // tests.
        content->items.emplace_back("shown");
        orbis::UserDefaults::standard().set("SelectedVideo", std::string("shown"));
        ContentManaging::setShared(content);
        workspace = std::make_shared<FakeWorkspace>();
        orbis::apps::ApplicationWorkspace::setShared(workspace);
        // Suspending and exiting are counted here instead of being carried out, since a real exit
        // would end the test run.
        ProcessControl::shared().setSuspendHandler([this] { ++suspends; });
        ProcessControl::shared().setExitHandler([this](int status) { exits.push_back(status); });
        setStatusMenuFactory([this] {
            ++statusMenus;
            return std::make_shared<orbis::ui::ViewController>();
        });
    }

    // The handlers capture this fixture, so they must be removed before it is destroyed. The time
    // advance has to come first, while they are still in place.
    void TearDown() override {
        driver.advance(orbis::Seconds(1));  // delayed exits run under this test's handlers
        CatalogAppDouble::uninstall();
        ContentManaging::setShared(nullptr);
        orbis::apps::ApplicationWorkspace::setShared(nullptr);
        ProcessControl::shared().setSuspendHandler({});
        ProcessControl::shared().setExitHandler({});
        setStatusMenuFactory({});
        orbis::ui::Animator::shared().setInstant(false);
        orbis::Clock::setCurrent(nullptr);
    }

    std::shared_ptr<CatalogAppDouble> installCatalogApp(std::optional<std::string> version = "1.3") {
        auto app = CatalogAppDouble::install();
        app->version = std::move(version);
        return app;
    }

    // The container decides on its flow at start-up, so the catalog app and the stored keys must
    // be set up before this call. Running the main queue lets the work queued by showing the
    // container take place.
    std::shared_ptr<DemoContainerViewController> start() {
        auto container = DemoContainerViewController::make();
        driver.show(container);
        driver.runMainQueue();
        return container;
    }

    // Returns false after five seconds, so a missing answer fails a test instead of hanging it.
    bool spinUntil(const std::function<bool()>& condition) { return driver.waitUntil(condition, orbis::Seconds(5)); }

    // The default sender is the one accepted as the catalog app; tests of the sender check pass
    // another.
    void postFromCatalogApp(const std::string& name, bedrock::Dictionary userInfo = {},
                            std::string sender = "com.kelda.vzr.Folian") {
        orbis::apps::DistributedNotificationCenter::shared().post({name, sender, std::move(userInfo)});
    }

    // Counts since the double was installed, so later checks in a test must expect running totals.
    int requestsOfType(const CatalogAppDouble& app, const std::string& type) {
        auto types = app.envelopeTypes();
        return static_cast<int>(std::count(types.begin(), types.end(), type));
    }

    std::shared_ptr<orbis::ManualClock> clock = std::make_shared<orbis::ManualClock>(orbis::Date{1000});
    orbis::ui::TestDriver driver;
    std::shared_ptr<FakeContent> content;
    std::shared_ptr<FakeWorkspace> workspace;
    int suspends = 0;
    std::vector<int> exits;
    int statusMenus = 0;
};

// The blocks share one set of user defaults, so each sets or removes the keys it depends on. The
// first block must stay first, because it needs a process in which no catalog app is installed.
TEST_F(AppShell, StartUpDecision) {
    {  // no catalog app: no flow, whatever is stored
        orbis::UserDefaults::standard().set(folianLaunchTransitionKey, std::string("companion"));
        auto container = start();
        EXPECT_EQ(container->folianFlowController(), nullptr);
        EXPECT_EQ(content->screensaver, container->screensaver());  // content plays on it
    }
    {  // a stored transition is loaded as it is
        auto app = installCatalogApp();
        orbis::UserDefaults::standard().set(folianLaunchTransitionKey, std::string("crossFadeTimerNotification"));
        auto container = start();
        // The companion flow derives from the idle-timer flow, so this cast alone would accept
        // either. The check after it rules the companion out.
        EXPECT_NE(std::dynamic_pointer_cast<CrossFadeIdleTimerFlowController>(container->folianFlowController()),
                  nullptr);
        EXPECT_EQ(std::dynamic_pointer_cast<CompanionFlowController>(container->folianFlowController()), nullptr);
        // No question goes to the catalog app when the answer is already stored.
        EXPECT_EQ(requestsOfType(*app, "TransitionRequest"), 0);
    }
    {  // launched before, nothing stored: asked of the catalog app and stored
        auto app = installCatalogApp();
        app->transition = LaunchTransition::companion;
        // The block above stored a transition, which would otherwise be used without asking.
        orbis::UserDefaults::standard().removeObject(folianLaunchTransitionKey);
        orbis::UserDefaults::standard().set(hasLaunchedKey, true);
        auto container = start();
        ASSERT_TRUE(spinUntil([&] { return container->folianFlowController() != nullptr; }));
        EXPECT_NE(std::dynamic_pointer_cast<CompanionFlowController>(container->folianFlowController()), nullptr);
        EXPECT_EQ(orbis::UserDefaults::standard().string(folianLaunchTransitionKey), "companion");
        // The companion flow shows the catalog as soon as its screen is there.
        EXPECT_TRUE(spinUntil([&] { return container->state() == State::folian; }));
    }
    {  // first launch: "hasLaunched" is set before the exchange, which answers by URL
        auto app = installCatalogApp();
        app->transition = LaunchTransition::crossFadeTimerNotification;
        orbis::UserDefaults::standard().removeObject(folianLaunchTransitionKey);
        orbis::UserDefaults::standard().removeObject(hasLaunchedKey);
        auto container = start();
        // Checked before any waiting: the flag must already be set when start returns, even though
        // the exchange is still open.
        EXPECT_EQ(orbis::UserDefaults::standard().boolean(hasLaunchedKey), true);
        ASSERT_TRUE(spinUntil([&] { return container->folianFlowController() != nullptr; }));
        EXPECT_EQ(orbis::UserDefaults::standard().string(folianLaunchTransitionKey), "crossFadeTimerNotification");
        EXPECT_EQ(app->firstLaunchRequests().size(), 1u);
    }
    {  // an unsupported transition installs nothing
        installCatalogApp();
        // This name is a known transition, so it reads back as a value, yet no flow exists for it.
        orbis::UserDefaults::standard().set(folianLaunchTransitionKey, std::string("crossFadeKeepOpen"));
        auto container = start();
        EXPECT_EQ(container->folianFlowController(), nullptr);
    }
}

// The three taps share their records, so the counts add up: one application opened by the first
// tap, one suspend and exit from the second, and one more suspend from the third.
TEST_F(AppShell, ATapWithoutTheCatalogAppOpensTheItemsAppOrLeaves) {
    auto container = start();
    auto& gestureView = *container->screensaver()->gestureView();

    content->items[0].appBundleIDToOpen = "com.example.Viewer";
    driver.tap(gestureView);
    EXPECT_EQ(workspace->opened, std::vector<std::string>{"com.example.Viewer"});
    EXPECT_EQ(suspends, 0);

    // A catalog-supplied identifier of another form is never handed on.
    content->items[0].appBundleIDToOpen = "com.example.Viewer --evil;rm -rf /";
    driver.tap(gestureView);
    EXPECT_EQ(workspace->opened.size(), 1u);
    EXPECT_EQ(suspends, 1);
    EXPECT_TRUE(exits.empty());
    // The exit follows the suspend after half a second, which is why the list was still empty just
    // before.
    driver.advance(orbis::Seconds(0.5));
    EXPECT_EQ(exits, std::vector<int>{0});

    // An item without an application: the application only suspends.
    content->items[0].appBundleIDToOpen.reset();
    driver.tap(gestureView);
    EXPECT_EQ(suspends, 2);
    driver.advance(orbis::Seconds(1));
    // Still the single exit of the second tap; a full second has passed without another.
    EXPECT_EQ(exits.size(), 1u);
}

TEST_F(AppShell, TapsThatDoNotCount) {
    auto container = start();
    auto screensaver = container->screensaver();
    // The item disables touch exits.
    PlaybackOptions options;
    options.disableTouchToExit = true;
    // Plays an item directly with its own options, so the tap below meets a screensaver that
    // ignores touches.
    screensaver->play(stowage::ManagedObjectID("t", "VideoFile", 1, false), std::nullopt, options);
    driver.tap(*screensaver->gestureView());
    EXPECT_EQ(suspends, 0);
    // Rotation counts whatever the item says.
    orbis::ui::TransitionCoordinator coordinator(orbis::Seconds(0));
    // Rotation is handled as an interaction of its own. With neither a catalog app nor an
    // application on the item, it ends in a suspend, which makes it visible here.
    screensaver->viewWillTransition({768, 1024}, coordinator);
    EXPECT_EQ(suspends, 1);
}

// The stored transition has no flow, so the catalog app is opened by URL instead. The second call
// arrives while the first is in progress and must be dropped, leaving one opened URL.
TEST_F(AppShell, ATapWithTheCatalogAppButNoFlowOpensItOnce) {
    auto app = installCatalogApp();
    orbis::UserDefaults::standard().set(folianLaunchTransitionKey, std::string("crossFadeKeepOpen"));
    auto container = start();
    container->handleUserInteraction();
    container->handleUserInteraction();  // while the first opening is under way
    EXPECT_TRUE(spinUntil([&] { return !container->openURLInProgress(); }));
    EXPECT_EQ(app->openedURLs().size(), 1u);
    EXPECT_EQ(suspends, 0);
}

TEST_F(AppShell, IdleTimerFlowCrossFadesAndComesBackOnTheCatalogsTimeout) {
    auto app = installCatalogApp("1.3");
    orbis::UserDefaults::standard().set(folianLaunchTransitionKey, std::string("crossFadeTimerNotification"));
    auto container = start();
    // The catalog's screen is vended asynchronously, so the flow can exist for a while before its
    // screen does.
    ASSERT_TRUE(spinUntil([&] {
        auto flow = std::dynamic_pointer_cast<CrossFadeFlowController>(container->folianFlowController());
        return flow && flow->extensionViewController();
    }));
    EXPECT_EQ(container->state(), State::screensaver);

    driver.tap(*container->screensaver()->gestureView());
    ASSERT_TRUE(spinUntil([&] { return container->state() == State::folian; }));
    EXPECT_TRUE(container->screensaver()->view()->isHidden());
    EXPECT_FALSE(orbis::ui::Application::shared().isHomeIndicatorAutoHidden());
    ASSERT_TRUE(spinUntil([&] { return requestsOfType(*app, "StateNotificationRequest") == 2; }));  // willShow, didShow
    EXPECT_EQ(requestsOfType(*app, "TimerRequest"), 0);  // a 1.3 catalog keeps its own timer

    // Only the catalog app's own time-out brings the screensaver back.
    postFromCatalogApp(foliankit::Folian::interactionTimeoutName(), {}, "com.example.somebody-else");
    // Gives the foreign post the chance to take effect; checking the state at once would pass even
    // if it were accepted later.
    driver.runMainQueue();
    EXPECT_EQ(container->state(), State::folian);
    postFromCatalogApp(foliankit::Folian::interactionTimeoutName());
    ASSERT_TRUE(spinUntil([&] { return container->state() == State::screensaver; }));
    EXPECT_FALSE(container->screensaver()->view()->isHidden());
    EXPECT_EQ(container->screensaver()->view()->alpha(), 1.0);
    EXPECT_TRUE(container->preferStatusBarHidden());
    ASSERT_TRUE(spinUntil([&] { return requestsOfType(*app, "StateNotificationRequest") == 3; }));  // didHide

    // A time-out outside the catalog changes nothing.
    postFromCatalogApp(foliankit::Folian::interactionTimeoutName());
    // The state alone would not show that the post was processed, so the queue is run before the
    // check.
    driver.runMainQueue();
    EXPECT_EQ(container->state(), State::screensaver);
}

TEST_F(AppShell, InteractionTimerRequestFollowsTheCatalogVersion) {
    struct Case {
        std::optional<std::string> version;
        bool sends;
    };
    const Case cases[] = {{"1.2.1.1", true},  {"1.0", true},  {std::nullopt, true},   {"1.2.1.1.0", true},
                          {"1.2.1.2", false}, {"1.3", false}, {"not.a.version", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version.value_or("<none>"));
        auto app = installCatalogApp(c.version);
        orbis::UserDefaults::standard().set(folianLaunchTransitionKey, std::string("crossFadeTimerNotification"));
        auto container = start();
        ASSERT_TRUE(spinUntil([&] {
            auto flow = std::dynamic_pointer_cast<CrossFadeFlowController>(container->folianFlowController());
            return flow && flow->extensionViewController();
        }));
        container->handleUserInteraction();
        // Two state notifications mean willShow and didShow have both gone through, so the touch
        // has been handled to its end.
        ASSERT_TRUE(spinUntil([&] { return requestsOfType(*app, "StateNotificationRequest") >= 2; }));
        driver.runMainQueue();
        // The catalog app takes each request on the platform's queues, in no set order.
        if (c.sends) spinUntil([&] { return requestsOfType(*app, "TimerRequest") > 0; });
        EXPECT_EQ(requestsOfType(*app, "TimerRequest"), c.sends ? 1 : 0);
        // Removes this version's double, so the next case starts with its own record of requests.
        CatalogAppDouble::uninstall();
    }
}

TEST_F(AppShell, TheCatalogScreenIsEmbeddedOnTheMainThread) {
    // The platform vends the catalog's screen on its own queues.
    struct Flow : CrossFadeFlowController {
        using CrossFadeFlowController::CrossFadeFlowController;
        // Replaces the hook that runs after embedding, and notes which thread it was called on.
        void extensionViewControllerDidLoad() override {
            onMain = orbis::DispatchQueue::isMainThread();
            loaded = true;
        }
        // Atomic because the hook would run on another thread if the hop to the main queue were
        // lost. The override writes onMain first and this flag last, so a test that sees loaded
        // also sees the right onMain.
        std::atomic<bool> loaded{false};
        std::atomic<bool> onMain{false};
    };
    // Started before the catalog app is installed, so the container loads no flow of its own and
    // the one made below is alone.
    auto container = start();
    installCatalogApp();
    auto flow = std::make_shared<Flow>(container, foliankit::Folian::AppExtension::create());
    // Loading the view is what asks the extension for the catalog's screen.
    flow->loadViewIfNeeded();
    ASSERT_TRUE(spinUntil([&] { return flow->loaded.load(); }));
    EXPECT_TRUE(flow->onMain);
    ASSERT_NE(flow->extensionViewController(), nullptr);
    EXPECT_EQ(flow->extensionViewController()->view()->superview(), flow->view().get());
}

TEST_F(AppShell, CompanionFlowAlternatesWithOneAttractLoopTimer) {
    installCatalogApp("1.3");
    orbis::UserDefaults::standard().set(folianLaunchTransitionKey, std::string("companion"));
    auto container = start();
    // No tap is needed: the companion flow presents the catalog once its screen is embedded.
    ASSERT_TRUE(spinUntil([&] { return container->state() == State::folian; }));
    auto flow = std::dynamic_pointer_cast<CompanionFlowController>(container->folianFlowController());
    ASSERT_NE(flow, nullptr);

    postFromCatalogApp(foliankit::Folian::interactionTimeoutName());
    ASSERT_TRUE(spinUntil([&] { return container->state() == State::screensaver; }));
    // Kept as a separate reference, because the flow drops its own when the timer is replaced and
    // the test must still see that this one was invalidated.
    auto first = flow->attractLoopTimer();
    ASSERT_TRUE(first && first->isValid());
    // A second time-out replaces the timer; the earlier one never fires.
    postFromCatalogApp(foliankit::Folian::interactionTimeoutName());
    driver.runMainQueue();
    EXPECT_FALSE(first->isValid());
    ASSERT_TRUE(flow->attractLoopTimer() && flow->attractLoopTimer()->isValid());

    // The wait is 120 s, counted from the second time-out. At 119 s nothing may happen, and one
    // more second completes it.
    driver.advance(orbis::Seconds(119));
    EXPECT_EQ(container->state(), State::screensaver);
    driver.advance(orbis::Seconds(1));
    ASSERT_TRUE(spinUntil([&] { return container->state() == State::folian; }));
    // The fired timer is cleared before the catalog is shown, so none is left by the time the
    // state has changed.
    EXPECT_EQ(flow->attractLoopTimer(), nullptr);

    // Back on the screensaver, a touch before the 120 s stops the timer.
    postFromCatalogApp(foliankit::Folian::interactionTimeoutName());
    ASSERT_TRUE(spinUntil([&] { return container->state() == State::screensaver; }));
    auto timer = flow->attractLoopTimer();
    driver.tap(*container->screensaver()->gestureView());
    // Checked without waiting: the touch stops the timer at once, before the catalog app has
    // answered willShow.
    EXPECT_FALSE(timer->isValid());
    EXPECT_TRUE(spinUntil([&] { return container->state() == State::folian; }));
}

// Opening the menu takes three fingers, a long press and a place inside the corner together. The
// first two presses each miss one of these.
TEST_F(AppShell, ThreeFingersInTheHotCornerOpenTheStatusMenu) {
    auto container = start();
    auto screensaver = container->screensaver();
    driver.layout();
    const double width = screensaver->gestureView()->frame().size.width;
    const auto corner = screensaver->hotCorner(3);
    // The corner is 84 wide and 212 high at the top right. A press 40 from the right edge and 100
    // down is inside it; one at mid-width and 400 down is below it.
    EXPECT_EQ(corner, (orbis::ui::Rect{{width - 84, 0}, {84, 212}}));

    driver.longPressAt({width - 40, 100}, 2, orbis::Seconds(1.2));  // two fingers
    driver.longPressAt({width / 2, 400}, 3, orbis::Seconds(1.2));   // outside the corner
    driver.runMainQueue();
    EXPECT_EQ(statusMenus, 0);
    EXPECT_EQ(suspends, 0);  // and the tap waited for the press to fail... or not to count

    driver.longPressAt({width - 40, 100}, 3, orbis::Seconds(1.2));
    driver.finishAnimations();
    EXPECT_EQ(statusMenus, 1);
    EXPECT_TRUE(screensaver->behindViewController());
    EXPECT_NE(dynamic_cast<orbis::ui::NavigationController*>(screensaver->presentedViewController()), nullptr);
    // While the menu covers it, taps do nothing and no second menu opens.
    screensaver->didSingleTap(*screensaver->gestureView()->gestureRecognizers().front());
    screensaver->presentStatusMenu();
    EXPECT_EQ(suspends, 0);

    screensaver->dismiss(false);
    driver.finishAnimations();
    driver.runMainQueue();
    // The flag has to clear after the menu closes, or the screensaver would go on ignoring
    // touches.
    EXPECT_FALSE(screensaver->behindViewController());
}

TEST_F(AppShell, ARetailDeviceWithoutASelectionShowsTheStatusMenuAtOnce) {
    // Matches no item in the content, which on a retail device counts as having no selection.
    orbis::UserDefaults::standard().set("SelectedVideo", std::string("gone"));
    start();
    driver.finishAnimations();
    EXPECT_EQ(statusMenus, 1);

    content->demoContext = DemoContext::Channel;
    start();
    driver.finishAnimations();
    // The count stays at 1 from the first start, so the second start, in the channel context,
    // opened no menu.
    EXPECT_EQ(statusMenus, 1);
}

TEST_F(AppShell, StatusBarRequestsOnlyFromTheCatalogApp) {
    auto container = start();
    postFromCatalogApp(DemoContainerViewController::statusBarVisibilityName, {{"shouldHide", true}});
    EXPECT_TRUE(container->preferStatusBarHidden());
    // The opposite value from a foreign sender: if it were accepted, the bar would be shown and
    // the next check would fail.
    postFromCatalogApp(DemoContainerViewController::statusBarVisibilityName, {{"shouldHide", false}},
                       "com.example.somebody-else");
    EXPECT_TRUE(container->preferStatusBarHidden());
    // A post without user info reads as a request to show the bar.
    postFromCatalogApp(DemoContainerViewController::statusBarVisibilityName);  // no user info
    EXPECT_FALSE(container->preferStatusBarHidden());
    EXPECT_TRUE(container->prefersStatusBarHidden());  // the screensaver hides it anyway
}

// A touch is passed on under three conditions: the catalog is on screen, its status bar is
// visible, and the touch lies within the bar. The test breaks them one at a time and watches the
// number of state notifications.
TEST_F(AppShell, AStatusBarTouchReachesTheCatalogAppOnlyWhileItIsShownWithItsStatusBar) {
    auto app = installCatalogApp("1.3");
    orbis::UserDefaults::standard().set(folianLaunchTransitionKey, std::string("crossFadeTimerNotification"));
    auto delegate = std::make_shared<AppDelegate>(std::nullopt);
    ApplicationShell shell(*delegate);
    shell.didFinishLaunching();
    // The shell shows its container in the delegate's window, so touches need a driver for that
    // window. The fixture's driver still serves for waiting.
    orbis::ui::TestDriver screen(delegate->idleTrackingWindow());
    auto container = shell.rootContainer();
    ASSERT_TRUE(spinUntil([&] {
        auto flow = std::dynamic_pointer_cast<CrossFadeFlowController>(container->folianFlowController());
        return flow && flow->extensionViewController();
    }));
    auto notifications = [&] { return requestsOfType(*app, "StateNotificationRequest"); };

    // Over the screensaver nothing goes to the catalog app (a touch held, then taken back).
    auto finger = screen.touchDown({100, 10});
    // Cancelled and not lifted, so the touch does not count as a tap that would leave the
    // screensaver.
    finger.cancel();
    screen.runMainQueue();
    EXPECT_EQ(notifications(), 0);

    screen.tap(*container->screensaver()->gestureView());
    ASSERT_TRUE(spinUntil([&] { return container->state() == State::folian && notifications() == 2; }));
    // The bar is 20 high, so a touch at a height of 10 is inside it and one at 300 is below.
    EXPECT_EQ(orbis::ui::Application::shared().statusBarFrame(),
              (orbis::ui::Rect{0, 0, delegate->idleTrackingWindow()->bounds().size.width, 20}));

    struct Case {
        const char* what;
        orbis::ui::Point at;
        bool hideStatusBar;
        int expected;
    };
    // The expected numbers are running totals. Two notifications came from showing the catalog,
    // the first case adds the third, and the other two must leave it at three.
    const Case cases[] = {
        {"in the status bar", {100, 10}, false, 3},
        {"below it", {100, 300}, false, 3},
        {"in it while the catalog hides it", {100, 10}, true, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        postFromCatalogApp(DemoContainerViewController::statusBarVisibilityName, {{"shouldHide", c.hideStatusBar}});
        screen.tapAt(c.at);
        screen.runMainQueue();
        if (c.expected > 2) spinUntil([&] { return notifications() >= c.expected; });
        EXPECT_EQ(notifications(), c.expected);
    }
    // The application object outlives this test while the shell does not, so the touch handler is
    // cleared here.
    orbis::ui::Application::shared().setTouchesBeganHandler({});
}

TEST_F(AppShell, SupportedOrientations) {
    auto container = start();
    EXPECT_EQ(container->supportedInterfaceOrientations(), orbis::ui::orientations::portrait);
    content->demoContext = DemoContext::Channel;
    EXPECT_EQ(container->supportedInterfaceOrientations(), orbis::ui::orientations::all);
    // The context is still Channel, which gave every orientation a moment ago, so portrait here
    // shows that a phone overrides it.
    orbis::ui::Device::current().setUserInterfaceIdiom(orbis::ui::InterfaceIdiom::phone);
    EXPECT_EQ(container->supportedInterfaceOrientations(), orbis::ui::orientations::portrait);
}

// The scheme and path must match exactly. Slashes turn the text into a different URL, with an
// empty or a named authority, and a capital letter in the scheme is refused as well.
TEST(AppShellURL, OnlyTheSettingsURLIsAccepted) {
    const std::pair<const char*, bool> cases[] = {
        {"vitrine:settings", true}, {"vitrine:///settings", false},   {"vitrine://settings", false},
        {"vitrine:", false},        {"vitrine:other", false},         {"Vitrine:settings", false},
        {"https:settings", false},  {"vitrine:settings/more", false},
    };
    for (const auto& [text, accepted] : cases) {
        auto url = orbis::URL::parse(text);
        // Every text has to parse, so that a false below is the decision of openURL and not a
        // parsing failure.
        ASSERT_TRUE(url) << text;
        EXPECT_EQ(ApplicationShell::openURL(*url), accepted) << text;
    }
}

// A valid identifier has at least two parts joined by dots, with no empty part. A leading digit is
// refused, as are spaces, slashes and semicolons, while an underscore or hyphen within a part is
// accepted.
TEST(AppShellWorkspace, IdentifiersOfTheReverseDNSFormOnly) {
    const std::pair<const char*, bool> cases[] = {
        {"com.example.Viewer", true},   {"org.gnome.Calculator", true},
        {"com.example.my_app-2", true}, {"Viewer", false},
        {"com..example", false},        {".com.example", false},
        {"com.example.", false},        {"com.example.Viewer;ls", false},
        {"com.example/../x", false},    {"com.example Viewer", false},
        {"1com.example", false},        {"", false},
    };
    for (const auto& [text, valid] : cases) {
        EXPECT_EQ(orbis::apps::ApplicationWorkspace::isValidIdentifier(text), valid) << text;
    }
    // The form is valid but the application is absent: passing the form check is not enough for
    // opening to succeed.
    EXPECT_FALSE(orbis::apps::ApplicationWorkspace::shared()->openApplication("com.example.NotInstalled"));
}

}  // namespace
}  // namespace vitrine

namespace vitrine {
namespace {

// Notes whether each request was manual and how often tests were cancelled. Cancelling completes
// at once, on the calling thread, so the background path continues without a wait.
class RecordingLinkprobe final : public LinkprobeScheduling {
public:
    std::vector<bool> requests;
    int cancels = 0;
    void performLinkprobeRequest(bool manual) override { requests.push_back(manual); }
    void cancelTestsInBackground(std::function<void()> completion) override {
        ++cancels;
        completion();
    }
};

// Follows the shell through activation, resignation and background. It does not use the fixture
// above, so it resets the defaults and installs and removes its own shared objects.
TEST(AppShellLifecycle, BrightnessChecksAndTheBackgroundPath) {
    orbis::ui::TestDriver driver;
    orbis::UserDefaults::standard().resetForTests();
    auto linkprobe = std::make_shared<RecordingLinkprobe>();
    LinkprobeScheduling::setShared(linkprobe);
    std::vector<int> exits;
    ProcessControl::shared().setExitHandler([&](int status) { exits.push_back(status); });

    AppDelegate delegate(std::nullopt);  // no backlight: the screen model only
    ApplicationShell shell(delegate);
    // A known starting level, so later checks can tell a restored value from a configured one.
    delegate.setScreenBrightness(0.5);

    // Without brightness settings nothing changes, but the check is asked for.
    shell.didBecomeActive();
    shell.willResignActive();
    EXPECT_DOUBLE_EQ(delegate.screenBrightness(), 0.5);
    // Becoming active asks for one check, marked as not manual, even when there is no brightness
    // to set.
    EXPECT_EQ(linkprobe->requests, std::vector<bool>{false});
    EXPECT_TRUE(orbis::UserDefaults::standard().data("MockedExhibd").has_value());

    BrightnessSettings brightness;
    brightness.brightnessPercentage = 80;
    delegate.setSettings(ScreensaverSettings(false, std::nullopt, brightness, std::nullopt));
    shell.didBecomeActive();
    // 80 percent becomes 0.8. The percentages are stored as float, so the comparison allows a
    // small difference.
    EXPECT_NEAR(delegate.screenBrightness(), 0.8, 1e-6);
    shell.willResignActive();  // back to what it was at activation
    EXPECT_NEAR(delegate.screenBrightness(), 0.5, 1e-6);

    // The level before activation is again 0.5, so the 0.4 expected after going to the background
    // can come only from this restore percentage.
    brightness.restoredBrightnessPercentage = 40;
    delegate.setSettings(ScreensaverSettings(false, std::nullopt, brightness, std::nullopt));
    shell.didBecomeActive();
    shell.didEnterBackground();
    EXPECT_NEAR(delegate.screenBrightness(), 0.4, 1e-6);
    EXPECT_EQ(linkprobe->cancels, 1);
    // The exit is put on the main queue, so it is not recorded until the queue runs.
    driver.runMainQueue();
    EXPECT_EQ(exits, std::vector<int>{0});
    shell.didEnterBackground();  // once only
    driver.runMainQueue();
    EXPECT_EQ(exits.size(), 1u);

    LinkprobeScheduling::setShared(nullptr);
    // The handler refers to the local list of exits and must not outlive it.
    ProcessControl::shared().setExitHandler({});
}

}  // namespace
}  // namespace vitrine
