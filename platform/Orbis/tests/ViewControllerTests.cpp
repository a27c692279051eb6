// View controllers: appearance, containment, navigation, presentation, alerts.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Orbis/UI/ActivityViewController.hpp"
#include "Orbis/UI/AlertController.hpp"
#include "Orbis/UI/Animator.hpp"
#include "Orbis/UI/Application.hpp"
#include "Orbis/UI/NavigationController.hpp"
#include "Orbis/UI/PopoverPresentationController.hpp"
#include "Orbis/UI/Storyboard.hpp"
#include "Orbis/UI/TestDriver.hpp"

using namespace orbis::ui;

namespace {

using Log = std::vector<std::string>;

// Records its lifecycle into a shared log as "<name>.<event>".
class Screen : public ViewController {
public:
    // The name doubles as the title, so the same word appears in the log and in the navigation
    // bar.
    Screen(std::string name, std::shared_ptr<Log> log) : name_(std::move(name)), log_(std::move(log)) {
        setTitle(name_);
    }
    void viewDidLoad() override { note("load"); }
    void viewWillAppear(bool) override { note("willAppear"); }
    void viewDidAppear(bool) override { note("didAppear"); }
    void viewWillDisappear(bool) override { note("willDisappear"); }
    void viewDidDisappear(bool) override { note("didDisappear"); }
    // A null parent means that the screen has been taken out of its container, which is logged as
    // an event of its own.
    void didMove(ViewController* parent) override { note(parent ? "didMoveToParent" : "didMoveToNoParent"); }
    bool prefersStatusBarHidden() const override { return hidesStatusBar; }
    bool hidesStatusBar = false;

private:
    void note(const char* event) { log_->push_back(name_ + "." + event); }
    std::string name_;
    // Shared with the fixture and the other screens, so events of several screens land in one list
    // and their relative order can be compared.
    std::shared_ptr<Log> log_;
};

// Gives each test a driver and one log for all its screens. Tests clear the log before a step, so
// each comparison covers that step alone.
class ViewControllerTests : public ::testing::Test {
protected:
    std::shared_ptr<Screen> screen(const std::string& name) { return std::make_shared<Screen>(name, log); }
    std::shared_ptr<Log> log = std::make_shared<Log>();
    TestDriver driver;
};

}  // namespace

TEST_F(ViewControllerTests, PushThenPopRunsTheLifecycleInOrder) {
    auto first = screen("A");
    auto nav = std::make_shared<NavigationController>(first);
    driver.show(nav);
    // All four events are there without finishAnimations(), so the first showing is complete when
    // show() returns.
    EXPECT_EQ(*log, (Log{"A.didMoveToParent", "A.load", "A.willAppear", "A.didAppear"}));

    log->clear();
    auto second = screen("B");
    nav->pushViewController(second, true);
    // An animated push stops halfway: the "will" events come at once, while the "did" events and
    // the move to the parent wait for the animation to finish.
    EXPECT_EQ(*log, (Log{"B.load", "A.willDisappear", "B.willAppear"}));
    driver.finishAnimations();
    EXPECT_EQ(*log,
              (Log{"B.load", "A.willDisappear", "B.willAppear", "A.didDisappear", "B.didAppear", "B.didMoveToParent"}));
    EXPECT_EQ(nav->topViewController(), second.get());
    EXPECT_EQ(second->navigationController(), nav.get());
    // The lower screen stays in the stack, but its view has been taken out of the window.
    EXPECT_FALSE(first->view()->window());

    log->clear();
    driver.tapBack(*nav);  // the back button, titled by the screen below
    EXPECT_EQ(*log, (Log{"B.willDisappear", "A.willAppear"}));
    driver.finishAnimations();
    // The popped screen loses its parent last, after both screens have had their final appearance
    // event.
    EXPECT_EQ(*log, (Log{"B.willDisappear", "A.willAppear", "B.didDisappear", "A.didAppear", "B.didMoveToNoParent"}));
    EXPECT_EQ(nav->viewControllers().size(), 1u);
    EXPECT_EQ(second->parent(), nullptr);
}

TEST_F(ViewControllerTests, NavigationBarPlacesItsTitleAgainWhenItsWidthChanges) {
    auto nav = std::make_shared<NavigationController>(screen("Status"));
    driver.show(nav);
    driver.layout();
    for (Size size : {Size{800, 600}, Size{1366, 1024}}) {
        driver.rotate(size);
        driver.layout();
        auto& bar = nav->navigationBar();
        const Rect title = bar.titleLabel()->frame();
        // Compares the middle of the title with the middle of the bar: 400 at a width of 800, then
        // 683 at 1366. A title left where the first layout put it would fail the second round.
        EXPECT_DOUBLE_EQ(title.origin.x + title.size.width / 2, bar.bounds().width() / 2);
        EXPECT_DOUBLE_EQ(bar.bounds().width(), size.width);
    }
}

TEST_F(ViewControllerTests, NavigationBarShowsTitlesItemsAndBackTitle) {
    auto first = screen("Status");
    auto nav = std::make_shared<NavigationController>(first);
    driver.show(nav);
    int done = 0;
    // The item is set while the bar is already on screen, so the bar has to pick up the change.
    // layout() runs before the tap to give the button its place.
    first->navigationItem().setRightBarButtonItem(
        std::make_shared<BarButtonItem>(SystemItem::done, [&](BarButtonItem&) { ++done; }));
    driver.layout();
    EXPECT_EQ(nav->navigationBar().titleLabel()->text(), "Status");
    driver.tapBarButton(*first->navigationItem().rightBarButtonItem());
    EXPECT_EQ(done, 1);

    nav->pushViewController(screen("Details"), false);
    driver.layout();
    ASSERT_NE(nav->navigationBar().backButton(), nullptr);
    EXPECT_EQ(nav->navigationBar().backButton()->textContent(), "Status");
    // Replacing the stack below the top shows no transition.
    log->clear();
    auto top = nav->viewControllers().back();
    nav->setViewControllers({top}, false);
    EXPECT_EQ(*log, (Log{"Status.didMoveToNoParent"}));
    driver.layout();
    // With a single screen left in the stack there is nothing to go back to, so the button is gone
    // and not merely hidden.
    EXPECT_EQ(nav->navigationBar().backButton(), nullptr);
}

TEST_F(ViewControllerTests, FullScreenPresentationTakesThePresenterOffScreen) {
    auto root = screen("Root");
    auto child = screen("Child");
    driver.show(root);
    // The root has already appeared, so the child has to catch up: once it is added, its view
    // inserted and didMove() called, it must count as appeared too.
    root->addChild(child);
    root->view()->addSubview(child->view());
    child->didMove(root.get());
    EXPECT_EQ(child->appearanceState(), ViewController::AppearanceState::appeared);

    log->clear();
    auto menu = screen("Menu");
    menu->hidesStatusBar = true;
    menu->setModalPresentationStyle(ModalPresentationStyle::fullScreen);
    bool presented = false;
    child->present(menu, true, [&] { presented = true; });
    EXPECT_EQ(child->presentedViewController(), menu.get());
    // The child asked for the presentation, but full screen covers the whole tree, so the root
    // above it becomes the presenter. The child still reports the menu as what it presented.
    EXPECT_EQ(menu->presentingViewController(), root.get());
    // A second presentation while one is up is ignored; its completion never runs.
    bool second = false;
    root->present(screen("Other"), false, [&] { second = true; });
    driver.finishAnimations();
    EXPECT_TRUE(presented);
    EXPECT_FALSE(second);
    // The root passes its appearance events on, so each event of the child directly follows the
    // same event of the root.
    EXPECT_EQ(*log, (Log{"Menu.load", "Menu.willAppear", "Root.willDisappear", "Child.willDisappear", "Menu.didAppear",
                         "Root.didDisappear", "Child.didDisappear"}));
    // The menu on top decides about the status bar. After the dismissal the root's answer, false,
    // applies again.
    EXPECT_TRUE(Application::shared().isStatusBarHidden());
    EXPECT_EQ(driver.presented(), menu.get());

    log->clear();
    // Called on the presented screen itself, which takes itself down and lets the root and its
    // child appear again.
    menu->dismiss(true);
    driver.finishAnimations();
    EXPECT_EQ(*log, (Log{"Menu.willDisappear", "Root.willAppear", "Child.willAppear", "Menu.didDisappear",
                         "Root.didAppear", "Child.didAppear"}));
    EXPECT_FALSE(Application::shared().isStatusBarHidden());
    EXPECT_EQ(driver.presented(), nullptr);
}

TEST_F(ViewControllerTests, AlertActionRunsItsHandlerOnceAfterDismissal) {
    auto root = screen("Root");
    driver.show(root);
    auto alert = std::make_shared<AlertController>("Cancel Test", "Are you sure?", AlertController::Style::alert);
    int cancelled = 0;
    bool dismissedWhenRun = false;
    alert->addAction(std::make_shared<AlertAction>("Cancel Test", AlertAction::Style::destructive, [&](AlertAction&) {
        ++cancelled;
        // Notes whether the alert is already gone when the handler runs. The order matters because
        // a presentation is ignored while another is up, so a handler run too early could not
        // present anything.
        dismissedWhenRun = driver.presented() == nullptr;
    }));
    alert->addAction(std::make_shared<AlertAction>("Return", AlertAction::Style::cancel));
    // An alert takes one cancel action at most. The refused one must not be kept, hence the two
    // actions counted below.
    EXPECT_THROW(alert->addAction(std::make_shared<AlertAction>("Again", AlertAction::Style::cancel)),
                 std::logic_error);
    root->present(alert, true);
    driver.finishAnimations();

    ASSERT_EQ(driver.presentedAlert(), alert.get());
    EXPECT_EQ(alert->actions().size(), 2u);
    // Texts come as title, message and then the actions in the order they were added. "Cancel
    // Test" occurs twice because the title and the first action share it.
    EXPECT_EQ(driver.texts(*alert->view()),
              (std::vector<std::string>{"Cancel Test", "Are you sure?", "Cancel Test", "Return"}));
    auto button = alert->button(*alert->actions().front());
    driver.tap(*button);
    driver.tap(*button);  // a second tap before the alert has gone does nothing
    // The tap only starts the dismissal. The handler waits until the animation has finished, and
    // then runs once despite the two taps.
    EXPECT_EQ(cancelled, 0);
    driver.finishAnimations();
    EXPECT_EQ(cancelled, 1);
    EXPECT_TRUE(dismissedWhenRun);
    EXPECT_EQ(driver.presentedAlert(), nullptr);
    // The presenter never left the screen.
    EXPECT_EQ(root->appearanceState(), ViewController::AppearanceState::appeared);
}

TEST_F(ViewControllerTests, ActionSheetsAndShareSheetsNeedAnAnchorOnATablet) {
    auto root = screen("Root");
    driver.show(root);
    Device::current().setUserInterfaceIdiom(InterfaceIdiom::pad);
    auto sheet = std::make_shared<AlertController>(std::nullopt, std::nullopt, AlertController::Style::actionSheet);
    sheet->addAction(std::make_shared<AlertAction>("Reset", AlertAction::Style::destructive));
    // On a tablet an action sheet without a source view is refused. The refusal leaves nothing
    // presented, so the same sheet can be presented again once it has its anchor.
    EXPECT_THROW(root->present(sheet, true), std::logic_error);
    EXPECT_EQ(driver.presented(), nullptr);
    sheet->popoverPresentationController()->setSourceView(root->view());
    root->present(sheet, true);
    // An action sheet also counts as a presented alert, and does so before its animation has
    // finished.
    EXPECT_EQ(driver.presentedAlert(), sheet.get());
    driver.finishAnimations();
    driver.tapAlertAction("Reset");
    driver.finishAnimations();

    Device::current().setUserInterfaceIdiom(InterfaceIdiom::phone);
    auto share = std::make_shared<ActivityViewController>(std::vector<ActivityItem>{std::string("report")});
    // On a phone the share sheet has no popover controller at all, so it is presented below
    // without an anchor.
    EXPECT_EQ(share->popoverPresentationController(), nullptr);
    std::optional<std::string> chosen;
    share->setCompletionWithItemsHandler([&](const std::optional<std::string>& type, bool) { chosen = type; });
    root->present(share, false);
    // Plays the part of the user picking "mail": the handler receives that type, and the sheet
    // goes away without a call to dismiss().
    share->complete("mail", true);
    driver.finishAnimations();
    EXPECT_EQ(chosen, "mail");
    EXPECT_EQ(driver.presented(), nullptr);
}

TEST_F(ViewControllerTests, SeguesPrepareThenShowAndUnwindToTheirTarget) {
    auto progress = screen("Progress");
    bool unwound = false;
    // The unwind segue further down finds its target by this name, so the two strings must match.
    progress->addUnwindAction("unwindAndRedo", [&](StoryboardSegue&) { unwound = true; });
    std::shared_ptr<Screen> error;
    // The destination is built when the segue is performed, not here. Keeping it in the outer
    // variable lets the test reach the screen afterwards.
    progress->addSegue({"ToError", SegueDefinition::Kind::show, [&] {
                            error = screen("Error");
                            // An unwind segue leaves its factory empty, because it returns to a
                            // screen that already exists instead of making one.
                            error->addSegue({"Rerun", SegueDefinition::Kind::unwind, {}, "unwindAndRedo"});
                            return error;
                        }});
    auto nav = std::make_shared<NavigationController>(progress);
    driver.show(nav);

    progress->performSegue("ToError", nullptr);
    driver.finishAnimations();
    EXPECT_EQ(nav->topViewController(), error.get());
    // An unknown identifier throws instead of being ignored, so a misspelt segue name does not go
    // unnoticed.
    EXPECT_THROW(progress->performSegue("Missing", nullptr), std::logic_error);

    error->performSegue("Rerun", nullptr);
    driver.finishAnimations();
    EXPECT_TRUE(unwound);
    // Unwinding runs the named action and also takes the error screen off the stack, which leaves
    // the target on top.
    EXPECT_EQ(nav->topViewController(), progress.get());
}
