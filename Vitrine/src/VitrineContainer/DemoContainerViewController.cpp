/*
 * Hosts the screensaver and, beneath it, an optional Folian flow controller, and decides at
 * start-up which flow to load. The launch transition comes from the stored defaults, a fetch or
 * the first-launch request, and each route ends in loadFolian(). Later the cross-fade methods
 * switch between the two screens and change state_ once the fade is over. The status bar and home
 * indicator are refreshed from that state. Failures meet in handleFolianFailure(), which acts
 * according to what is on screen. Many methods call shared_from_this(), so a shared pointer must
 * own the container.
 */
#include "Vitrine/VitrineContainer/DemoContainerViewController.hpp"

#include "FolianKit/FolianAppExtension.hpp"
#include "FolianKit/FolianCommands.hpp"
#include "FolianKit/FolianError.hpp"
#include "FolianKit/FolianOpenURL.hpp"
#include "FolianKit/FolianURL.hpp"
#include "Orbis/Apps/AppLauncher.hpp"
#include "Orbis/Apps/ApplicationWorkspace.hpp"
#include "Orbis/DispatchQueue.hpp"
#include "Orbis/UI/Device.hpp"
#include "Orbis/UI/PropertyAnimator.hpp"
#include "Orbis/UI/View.hpp"
#include "Orbis/UserDefaults.hpp"
#include "Veneer/ViewConstraints.hpp"
#include "Vitrine/AppDelegate.hpp"
#include "Vitrine/Logger.hpp"
#include "Vitrine/Shell/Services.hpp"
#include "Vitrine/Utilities/MotionManager.hpp"
#include "Vitrine/ViewControllers/ScreensaverViewController.hpp"
#include "Vitrine/VitrineContainer/FolianFlowControllers.hpp"

namespace vitrine {

using foliankit::Folian;
using foliankit::LaunchTransition;

namespace {

// Suspends the application and ends the process half a second later.
void leaveApplication() {
    // Brightness is restored while the application is still active. The exit is scheduled only
    // after suspend() has been called.
    appDelegate().restoreScreenBrightness();
    ProcessControl::shared().suspend();
    AppDelegate::performAfterDelay(0.5, [] { ProcessControl::shared().exit(0); });
}

}  // namespace

std::shared_ptr<DemoContainerViewController> DemoContainerViewController::make() {
    auto container = std::make_shared<DemoContainerViewController>();
    // This needs the finished shared pointer, which does not exist inside the constructor, so
    // containers should come from make().
    container->screensaver_->setContainer(container);
    // The container holds the observer, so a strong capture would keep it alive for as long as the
    // observer is registered.
    std::weak_ptr<DemoContainerViewController> weak = container;
    // Only the catalog app may change the status bar.
    container->statusBarObserver_ = orbis::apps::DistributedNotificationCenter::shared().addObserver(
        statusBarVisibilityName, [weak](const orbis::apps::DistributedNotification& notification) {
            if (!isFromCatalogApp(notification, "a status bar request")) return;
            if (auto self = weak.lock()) self->receivedStatusBarAnimationRequest(notification);
        });
    return container;
}

DemoContainerViewController::DemoContainerViewController()
    : screensaver_(std::make_shared<ScreensaverViewController>()) {}

DemoContainerViewController::~DemoContainerViewController() = default;

// --- view loading ---

void DemoContainerViewController::loadView() {
    ViewController::loadView();
    screensaver_->willMove(this);
    // The screensaver's view goes in first. Flow views are later inserted at index 0, which puts
    // them behind it.
    view()->addSubview(screensaver_->view());
    veneer::constrainToSuperview(*screensaver_->view());
    addChild(screensaver_);
    screensaver_->didMove(this);
}

void DemoContainerViewController::viewDidLoad() {
    ViewController::viewDidLoad();
    // Without Folian no flow is loaded, and the screensaver runs on its own.
    if (!Folian::isInstalled()) {
        logger().info("Folian is not installed.");
        setFolianFlowController(nullptr);
        return;
    }
    auto& defaults = orbis::UserDefaults::standard();
    // The choice goes from the cheapest source to the dearest: a stored transition is loaded
    // directly, an earlier launch without one asks for it, and a first launch does the full
    // set-up. A missing launch flag counts as a first launch.
    if (auto transition = folianLaunchTransition(defaults)) {
        loadFolian(*transition);
    } else if (defaults.boolean(hasLaunchedKey).value_or(false)) {
        fetchTransition();
    } else {
        bootstrapFirstLaunch();
    }
}

void DemoContainerViewController::viewWillAppear(bool animated) {
    ViewController::viewWillAppear(animated);
    ContentManaging::shared().setScreensaver(screensaver_);
}

// Swaps the child controller: the old one is fully detached before the new one is attached.
// Passing null just removes the current flow.
void DemoContainerViewController::setFolianFlowController(std::shared_ptr<orbis::ui::ViewController> flow) {
    if (auto old = folianFlowController_) {
        old->willMove(nullptr);
        old->removeFromParent();
        // viewIfLoaded() avoids creating a view merely to remove it.
        if (auto oldView = old->viewIfLoaded()) oldView->removeFromSuperview();
        old->didMove(nullptr);
    }
    folianFlowController_ = std::move(flow);
    if (auto flowController = folianFlowController_) {
        flowController->willMove(this);
        // Index 0 keeps the flow behind the screensaver, so it can load unseen until
        // hideScreenSaver() fades the front view out.
        view()->insertSubview(flowController->view(), 0);
        veneer::constrainToSuperview(*flowController->view());
        addChild(flowController);
        flowController->didMove(this);
    }
}

// --- the start-up decision ---

void DemoContainerViewController::loadFolian(LaunchTransition transition) {
    logger().info("Loading FL AppExtension for transition type: " + foliankit::rawValue(transition));
    // Only these two transitions have a flow controller. Another value is logged and leaves the
    // current flow in place.
    if (transition != LaunchTransition::companion && transition != LaunchTransition::crossFadeTimerNotification) {
        logger().error("FL Transition Style Not Supported.");
        return;
    }
    std::shared_ptr<Folian::AppExtension> extension;
    try {
        extension = Folian::AppExtension::create();
    } catch (const std::exception& error) {
        logger().error(error, "Failed to Load FL App Extension");
        handleFolianFailure();
        return;
    }
    auto self = std::static_pointer_cast<DemoContainerViewController>(shared_from_this());
    std::shared_ptr<orbis::ui::ViewController> flow;
    if (transition == LaunchTransition::companion) {
        flow = CompanionFlowController::make(self, extension, flIdleTimeout);
    } else {
        flow = CrossFadeIdleTimerFlowController::make(self, extension, flIdleTimeout);
    }
    setFolianFlowController(flow);

    // Weak, so the callback kept by the extension does not hold the container; a failure reported
    // after the container is gone is only logged.
    std::weak_ptr<DemoContainerViewController> weak = self;
    // The extension reports on the platform's queues; the screen is the main thread's.
    extension->setOnFailure([weak](const foliankit::FolianKitError& error) {
        logger().error(error, "App Extension Failed.");
        orbis::DispatchQueue::main().async([weak] {
            if (auto container = weak.lock()) container->handleFolianFailure();
        });
    });
    extension->setOnCompletion([](const foliankit::AppExtensionResponse& response) {
        logger().info("App Extension Completed with Response: " + foliankit::rawValue(response.destination) + ".");
        // A completed extension ends the application whatever destination it reported, which is
        // why no container is needed here.
        orbis::DispatchQueue::main().async([] { leaveApplication(); });
    });
}

// Saves the transition so that a later start can load it from the defaults instead of fetching it
// again. Both request callbacks call this before loadFolian().
void DemoContainerViewController::storeTransition(LaunchTransition transition) {
    auto& defaults = orbis::UserDefaults::standard();
    defaults.set(folianLaunchTransitionKey, foliankit::rawValue(transition));
    defaults.synchronize();
}

void DemoContainerViewController::fetchTransition() {
    std::shared_ptr<Folian::FetchTransition> request;
    try {
        request = Folian::FetchTransition::create();
    } catch (const std::exception& error) {
        logger().error(error, "Failed to Fetch FL Transition Type");
        handleFolianFailure();
        return;
    }
    auto self = std::static_pointer_cast<DemoContainerViewController>(shared_from_this());
    // The strong capture keeps the container alive until the reply is handled. A null body means
    // failure, and only then is error() dereferenced.
    request->send([self](const foliankit::Result<foliankit::TransitionExtensionResponse>& result) {
        if (auto* response = result.body()) {
            self->storeTransition(response->transition);
            self->loadFolian(response->transition);
        } else {
            logger().error(*result.error(), "Failed to fetch FL transition.");
            self->handleFolianFailure();
        }
    });
}

void DemoContainerViewController::bootstrapFirstLaunch() {
    logger().info("Setting Up FL on first launch");
    auto& defaults = orbis::UserDefaults::standard();
    // The flag is written before the request goes out. If the set-up then fails, the next start
    // finds the flag without a stored transition and takes the fetchTransition() route instead of
    // repeating this one.
    defaults.set(hasLaunchedKey, true);
    defaults.synchronize();
    // Held in an optional because its constructor may throw, and the object is still needed after
    // the try block.
    std::optional<Folian::OpenURL> openURL;
    try {
        openURL.emplace();
    } catch (const std::exception& error) {
        logger().error(error, "Failed to Do First Launch Setup for FL");
        handleFolianFailure();
        return;
    }
    auto self = std::static_pointer_cast<DemoContainerViewController>(shared_from_this());
    openURL->firstLaunch(foliankit::FirstLaunchRequest(true), [self](const Folian::OpenURL::LaunchResult& result) {
        if (auto* response = result.response()) {
            self->storeTransition(response->transition);
            self->loadFolian(response->transition);
        } else {
            logger().error(*result.errorRef(), "Failed to do FL First Launch");
            self->handleFolianFailure();
        }
    });
}

// --- interaction ---

void DemoContainerViewController::handleUserInteraction() {
    // The cast gives null both for an empty pointer and for a controller of another kind, so
    // either case falls through to the next target.
    if (auto* flow = dynamic_cast<FolianFlowController*>(folianFlowController_.get())) {
        logger().info("FL Flow Controller Handling User Interaction.");
        flow->userDidInteractWithScreenSaver();
        return;
    }
    if (Folian::isInstalled()) {
        logger().info("No FL Extension, but FL is installed, doing openURL");
        openFolianFullApp();
        return;
    }
    if (auto selected = orbis::UserDefaults::standard().string("SelectedVideo")) {
        for (const auto& item : ContentManaging::shared().videoItems()) {
            // Only the first item with the selected id counts. If it names no app, the loop ends
            // and the application is suspended below.
            if (item.id != *selected) continue;
            if (item.appBundleIDToOpen) {
                const std::string& bundleID = *item.appBundleIDToOpen;
                logger().info("Opening app by bundle ID", bedrock::Dictionary{{"bundleID", bundleID}});
                // Catalog-supplied: only an identifier of the allowed form is opened.
                if (!orbis::apps::ApplicationWorkspace::isValidIdentifier(bundleID)) {
                    logger().error("Refusing an application identifier of an unexpected form",
                                   bedrock::Dictionary{{"bundleID", bundleID}});
                } else if (auto workspace = orbis::apps::ApplicationWorkspace::shared();
                           workspace && workspace->openApplication(bundleID)) {
                    return;
                }
                // Reached when the identifier was refused, no workspace exists or the app did not
                // open. All three leave the application.
                logger().info("Failed to open app: " + bundleID);
                leaveApplication();
                return;
            }
            break;
        }
    }
    logger().info("No FL Flow Controller, closing the app.");
    // Suspends without scheduling an exit, unlike leaveApplication(), so the process stays.
    ProcessControl::shared().suspend();
}

// Lets one open request run at a time. Further touches are ignored until its callback clears the
// flag.
void DemoContainerViewController::openFolianFullApp() {
    if (flOpenURLInProgress_) {
        logger().debug("OpenURL in progress, ignoring subsequent requests");
        return;
    }
    // Set before open() is called, so the flag is cleared last even if the callback were to run at
    // once.
    flOpenURLInProgress_ = true;
    logger().debug("Calling openURL for FL");
    std::weak_ptr<DemoContainerViewController> weak =
        std::static_pointer_cast<DemoContainerViewController>(shared_from_this());
    orbis::apps::AppLauncher::shared()->open(foliankit::folianURL(), [weak](bool opened) {
        // Cleared on success and failure alike, so a failed attempt can be repeated.
        if (auto self = weak.lock()) self->flOpenURLInProgress_ = false;
        if (opened) {
            logger().info("Successfully launched Folian via openURL");
        } else {
            // This branch does not depend on the container, so suspension follows a failed open
            // even if the container is gone.
            logger().error("Failed to open Folian via openURL");
            ProcessControl::shared().suspend();
        }
    });
}

// --- cross-fades ---

namespace {

// Animates the alpha along an ease-in curve, slow at first and faster towards the end. The
// animation holds the view, so it outlives the call. done must not be empty, because calling an
// empty std::function throws; the callers below wrap their optional completions for that reason.
void crossFade(const std::shared_ptr<orbis::ui::View>& view, double alpha, std::function<void()> done) {
    auto animator = std::make_shared<orbis::ui::PropertyAnimator>(
        orbis::Seconds(DemoContainerViewController::crossFadeAnimationDuration), orbis::ui::Point{0.42, 0.0},
        orbis::ui::Point{1.0, 1.0}, [view, alpha] { view->setAlpha(alpha); });
    // The end position is ignored, so done runs wherever the animation finishes.
    animator->addCompletion([done = std::move(done)](orbis::ui::PropertyAnimator::Position) { done(); });
    animator->startAnimation();
}

}  // namespace

void DemoContainerViewController::hideScreenSaver(Completion completion) {
    logger().info("Hiding Screensaver");
    std::weak_ptr<DemoContainerViewController> weak =
        std::static_pointer_cast<DemoContainerViewController>(shared_from_this());
    crossFade(screensaver_->view(), 0, [weak, completion = std::move(completion)] {
        // Hidden only after the fade, since hiding it earlier would cut the animation off.
        if (auto self = weak.lock()) self->screensaver_->view()->setHidden(true);
        if (completion) completion();
    });
}

void DemoContainerViewController::showScreenSaver(Completion completion) {
    logger().info("Presenting Screensaver");
    auto screensaverView = screensaver_->view();
    // Reverses what hideScreenSaver() left behind: a hidden view with alpha 0. It has to be
    // visible and in front before its alpha rises, or the fade could not be seen.
    screensaverView->setHidden(false);
    view()->bringSubviewToFront(*screensaverView);
    crossFade(screensaverView, 1, [completion = std::move(completion)] {
        if (completion) completion();
    });
}

void DemoContainerViewController::presentFolian(Completion completion) {
    std::weak_ptr<DemoContainerViewController> weak =
        std::static_pointer_cast<DemoContainerViewController>(shared_from_this());
    hideScreenSaver([weak, completion = std::move(completion)] {
        // If the container disappears during the fade, the state change, the pause and the
        // completion are all skipped.
        auto self = weak.lock();
        if (!self) return;
        // The state switches after the fade, so the status bar stays hidden while the screensaver
        // is still visible. The completion then finds the new state in place.
        self->setState(State::folian);
        self->screensaver_->pausePlayback();
        if (completion) completion();
    });
}

void DemoContainerViewController::returnToScreensaver(Completion completion) {
    // Rewinds before the fade-in, so the video appears from its beginning.
    screensaver_->restartCurrentItemAtBeginning();
    std::weak_ptr<DemoContainerViewController> weak =
        std::static_pointer_cast<DemoContainerViewController>(shared_from_this());
    showScreenSaver([weak, completion = std::move(completion)] {
        // Runs before the state changes, so the completion still sees the state from before the
        // return. It also runs if the container is gone, unlike the one in presentFolian().
        if (completion) completion();
        MotionManager::shared().start();
        auto self = weak.lock();
        if (!self) return;
        if (self->state_ == State::folian) {
            // Drops a request to show the bar made while Folian was up, so the next presentation
            // starts with the bar hidden until a new request arrives.
            self->preferStatusBarHidden_ = true;
            self->setNeedsStatusBarAppearanceUpdate();
        }
        self->setState(State::screensaver);
    });
}

void DemoContainerViewController::setState(State state) {
    // Assigned before the refresh requests, because prefersStatusBarHidden() answers from state_.
    state_ = state;
    setNeedsStatusBarAppearanceUpdate();
    setNeedsUpdateOfHomeIndicatorAutoHidden();
}

void DemoContainerViewController::handleFolianFailure() {
    auto self = std::static_pointer_cast<DemoContainerViewController>(shared_from_this());
    // The state is read when the block runs on the main queue, not when the failure was reported,
    // so a fade that ended in between is taken into account. The block holds the container until
    // then.
    orbis::DispatchQueue::main().async([self] {
        if (self->state_ != State::folian) {
            // The screensaver is still in charge, so dropping the flow changes nothing visible. A
            // later touch then finds no flow and opens the full app.
            self->setFolianFlowController(nullptr);
        } else {
            // Folian is already on screen, so the full app takes over from the failed extension.
            self->openFolianFullApp();
        }
    });
}

void DemoContainerViewController::receivedStatusBarAnimationRequest(
    const orbis::apps::DistributedNotification& notification) {
    // A missing key and a value that is not a boolean both end as nullopt, which is logged as
    // missing and treated as a request to show the bar.
    const bedrock::Value* value = notification.userInfo.find("shouldHide");
    const std::optional<bool> shouldHide = value ? value->asBool() : std::nullopt;
    logger().info(std::string("Received Folian notification: set statusbar shouldHide: ") +
                  (shouldHide ? (*shouldHide ? "true" : "false") : "<missing>"));
    preferStatusBarHidden_ = shouldHide.value_or(false);
    setNeedsStatusBarAppearanceUpdate();
}

// --- what the platform asks ---

bool DemoContainerViewController::prefersStatusBarHidden() const {
    // Outside the folian state the bar is hidden whatever was requested. Within it the last
    // request decides: shouldHide false shows the bar, true hides it.
    return state_ != State::folian || preferStatusBarHidden_;
}

orbis::ui::InterfaceOrientationMask DemoContainerViewController::supportedInterfaceOrientations() const {
    // Both conditions must hold for free rotation: a pad in another context, or another device in
    // the Channel context, stays in portrait.
    if (ContentManaging::shared().context() == DemoContext::Channel &&
        orbis::ui::Device::current().userInterfaceIdiom() == orbis::ui::InterfaceIdiom::pad) {
        return orbis::ui::orientations::all;
    }
    return orbis::ui::orientations::portrait;
}

}  // namespace vitrine
