/*
 * Moves a demo device between its screensaver and the catalog app, in three flows built on one
 * another. The base flow embeds the catalog's vended screen and, on a touch, sends willShow, waits
 * for the answer, presents the catalog and then sends didShow. The idle-timer flow adds the way
 * back: a time-out, posted by the catalog app or answered to a timer request, returns to the
 * screensaver and sends didHide. The companion flow adds a timer that shows the catalog again
 * without a touch. Callbacks hold the flows weakly, so a late answer to a destroyed flow changes
 * nothing on screen.
 */
#include "Vitrine/VitrineContainer/FolianFlowControllers.hpp"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <mutex>
#include <utility>

#include "FolianKit/FolianOpenURL.hpp"
#include "Orbis/Clock.hpp"
#include "Orbis/DispatchQueue.hpp"
#include "Orbis/RunLoop.hpp"
#include "Orbis/Timer.hpp"
#include "Orbis/UI/View.hpp"
#include "Veneer/ViewConstraints.hpp"
#include "Vitrine/Logger.hpp"
#include "Vitrine/Utilities/MotionManager.hpp"
#include "Vitrine/VitrineContainer/DemoContainerViewController.hpp"

namespace vitrine {

using foliankit::Folian;

namespace {

// Any peer on the bus may post: ignored posts are logged at most once per
// interval, with how many there were since the last line.
constexpr std::chrono::seconds ignoredPostLogInterval{60};

// The mutex, time and counter are shared by every kind of post, so one noisy sender also delays
// the line for another. The first ignored post is logged at once. With posts at 0, 10, 20 and 61 s
// there are two lines: one at 0 s with a count of 1 and one at 61 s with a count of 3.
void noteIgnoredPost(const char* what, const std::string& sender) {
    static std::mutex mutex;
    static std::optional<std::chrono::nanoseconds> lastLogged;
    static std::int64_t ignored = 0;
    const auto now = orbis::Clock::current().uptime();
    std::int64_t count;
    {
        std::lock_guard lock(mutex);
        ++ignored;
        if (lastLogged && now - *lastLogged < ignoredPostLogInterval) return;
        lastLogged = now;
        // Takes the count and restarts it under the same lock, so that no post is lost or counted
        // twice. The logging itself happens after the lock is released.
        count = std::exchange(ignored, 0);
    }
    logger().info(std::string("Ignoring ") + what + " from an unexpected sender",
                  bedrock::Dictionary{{"sender", sender}, {"ignoredPosts", count}});
}

}  // namespace

// Compares the sender without regard to ASCII case. A post without a sender never matches. The
// size check has to come before std::equal, which reads as many characters from the expected
// identifier as the sender has.
bool isFromCatalogApp(const orbis::apps::DistributedNotification& notification, const char* what) {
    const std::string expected = Folian::OpenURL::kCatalogAppIdentifier;
    const auto& sender = notification.sender;
    const bool matches =
        sender && sender->size() == expected.size() &&
        std::equal(sender->begin(), sender->end(), expected.begin(), [](char a, char b) {
            // std::tolower is undefined for negative values, which a plain char can hold; hence
            // the casts.
            return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
        });
    if (!matches) noteIgnoredPost(what, sender.value_or("<none>"));
    return matches;
}

// Empty when no version text is available. Callers choose their own fallback.
std::optional<kerrow::SoftwareVersion> folianVersion() {
    auto text = Folian::appVersion();
    if (!text) return std::nullopt;
    return kerrow::SoftwareVersion::fromString(*text);
}

namespace {

// Creates and sends a state notification, logging each outcome.
void sendState(Folian::State state, const char* createError, const char* sendError, const char* success,
               bool successAtInfo = false, std::function<void()> then = {}) {
    std::shared_ptr<Folian::StateNotification> notification;
    try {
        notification = Folian::StateNotification::create(state);
    } catch (const std::exception& error) {
        logger().error(error, createError);
        return;
    }
    // The callback keeps the message pointers and not copies of the text, so callers must pass
    // strings that outlive the request, such as literals.
    notification->send([sendError, success, successAtInfo,
                        then = std::move(then)](const foliankit::Result<foliankit::StateNotificationResponse>& result) {
        if (result.isFailure()) {
            logger().error(*result.error(), sendError);
        } else if (successAtInfo) {
            logger().info(success);
        } else {
            logger().debug(success);
        }
        if (then) then();
    });
}

}  // namespace

// --- CrossFadeFlowController ---

CrossFadeFlowController::CrossFadeFlowController(const std::shared_ptr<DemoContainerViewController>& container,
                                                 std::shared_ptr<Folian::AppExtension> appExtension)
    : container_(container), appExtension_(std::move(appExtension)) {}

// Prefers the container the flow currently sits in, found by walking up the parents, and falls
// back to the one given at construction. The result is null when neither exists, so callers must
// check it.
std::shared_ptr<DemoContainerViewController> CrossFadeFlowController::hostingContainer() const {
    for (auto* ancestor = parent(); ancestor; ancestor = ancestor->parent()) {
        if (auto* container = dynamic_cast<DemoContainerViewController*>(ancestor)) {
            return std::static_pointer_cast<DemoContainerViewController>(container->shared_from_this());
        }
    }
    return container_.lock();
}

// Needs a flow owned by a shared_ptr, since shared_from_this is used. Without an extension the
// view stays empty and no failure is reported.
void CrossFadeFlowController::viewDidLoad() {
    ViewController::viewDidLoad();
    if (!appExtension_) return;
    std::weak_ptr<CrossFadeFlowController> weak = std::static_pointer_cast<CrossFadeFlowController>(shared_from_this());
    // The result comes on the platform's queues; views are the main thread's.
    appExtension_->vendViewController([weak](const auto& result) {
        // Both the weak reference and the result travel to the main queue, and the flow is looked
        // up there, as it may be destroyed between the two steps.
        orbis::DispatchQueue::main().async([weak, result] {
            auto self = weak.lock();
            if (!self) return;
            if (result.isFailure()) {
                logger().error(*result.error(), "Failed to vend ViewController for FL");
                if (auto container = self->hostingContainer()) container->handleFolianFailure();
                return;
            }
            // Embedding comes before the hook, because an override may start showing the catalog
            // at once, as the companion flow does.
            self->setExtensionViewController(*result.body());
            self->extensionViewControllerDidLoad();
        });
    });
}

// Replaces the embedded screen; null just removes the present one. The old controller is fully
// detached before the new one goes in, so two catalog screens are never embedded together.
void CrossFadeFlowController::setExtensionViewController(std::shared_ptr<orbis::ui::ViewController> controller) {
    if (auto old = extensionViewController_) {
        old->willMove(nullptr);
        // Asks for the view only if it is loaded, so that removing a controller does not create
        // its view first.
        if (auto oldView = old->viewIfLoaded()) oldView->removeFromSuperview();
        old->removeFromParent();
        old->didMove(nullptr);
    }
    extensionViewController_ = std::move(controller);
    if (auto vended = extensionViewController_) {
        vended->willMove(this);
        view()->addSubview(vended->view());
        // Has to follow addSubview, because the constraints refer to the superview.
        veneer::constrainToSuperview(*vended->view());
        addChild(vended);
        vended->didMove(this);
    }
}

void CrossFadeFlowController::extensionViewControllerDidLoad() {
    logger().info("Extension VC Loaded.");
}

// The catalog is presented from the answer to willShow, so the catalog app hears of the change
// first. A failed answer is logged and the catalog is still presented; if the notification cannot
// be created, nothing is presented.
void CrossFadeFlowController::userDidInteractWithScreenSaver() {
    std::shared_ptr<Folian::StateNotification> willShow;
    try {
        willShow = Folian::StateNotification::create(Folian::State::willShow);
    } catch (const std::exception& error) {
        logger().error(error, "Error Creating willShow State Notification");
        return;
    }
    std::weak_ptr<CrossFadeFlowController> weak = std::static_pointer_cast<CrossFadeFlowController>(shared_from_this());
    willShow->send([weak](const foliankit::Result<foliankit::StateNotificationResponse>& result) {
        if (result.isFailure()) {
            logger().error(*result.error(), "Error Sending willShow StateNotification");
        } else {
            logger().debug("Recieved Success from willShow StateNotification");
        }
        auto self = weak.lock();
        if (!self) return;
        MotionManager::shared().stop();
        if (auto container = self->container()) {
            container->presentFolian([] {
                // Runs as the completion of presentFolian, which keeps didShow behind willShow.
                sendState(Folian::State::didShow, "Error Creating didShow State Notification",
                          "Error Sending didShow StateNotification", "Recieved Success from didShow StateNotification");
            });
        }
    });
}

// --- CrossFadeIdleTimerFlowController ---

std::shared_ptr<CrossFadeIdleTimerFlowController> CrossFadeIdleTimerFlowController::make(
    const std::shared_ptr<DemoContainerViewController>& container, std::shared_ptr<Folian::AppExtension> appExtension,
    double timeOut) {
    // Observing is a second step because shared_from_this throws inside a constructor, before a
    // shared_ptr owns the object. Create these flows through make, or the catalog's time-out posts
    // go unheard.
    auto flow = std::make_shared<CrossFadeIdleTimerFlowController>(container, std::move(appExtension), timeOut);
    flow->observeTimeout();
    return flow;
}

CrossFadeIdleTimerFlowController::CrossFadeIdleTimerFlowController(
    const std::shared_ptr<DemoContainerViewController>& container, std::shared_ptr<Folian::AppExtension> appExtension,
    double timeOut)
    : CrossFadeFlowController(container, std::move(appExtension)), timeOut_(timeOut) {}

void CrossFadeIdleTimerFlowController::observeTimeout() {
    std::weak_ptr<CrossFadeIdleTimerFlowController> weak =
        std::static_pointer_cast<CrossFadeIdleTimerFlowController>(shared_from_this());
    timeoutObserver_ = orbis::apps::DistributedNotificationCenter::shared().addObserver(
        Folian::interactionTimeoutName(), [weak](const orbis::apps::DistributedNotification& notification) {
            // Only the catalog app may end its own interaction time.
            if (!isFromCatalogApp(notification, "an interaction time-out")) return;
            if (auto self = weak.lock()) self->handleFLTimeoutNotification(notification);
        });
}

void CrossFadeIdleTimerFlowController::userDidInteractWithScreenSaver() {
    CrossFadeFlowController::userDidInteractWithScreenSaver();
    const auto version = folianVersion().value_or(kerrow::SoftwareVersion{1, 0});
    if (kerrow::SoftwareVersion{1, 2, 1, 1} < version) return;
    sendInteractionRequest();
}

// Each call replaces the previous timer. When creation throws, the member is cleared and the
// container is told of the failure.
void CrossFadeIdleTimerFlowController::sendInteractionRequest() {
    try {
        timer_ = Folian::InteractionTimer::create(timeOut_);
    } catch (const std::exception& error) {
        timer_.reset();
        logger().error(error, "Failure to send interaction request.");
        if (auto container = hostingContainer()) container->handleFolianFailure();
        return;
    }
    std::weak_ptr<CrossFadeIdleTimerFlowController> weak =
        std::static_pointer_cast<CrossFadeIdleTimerFlowController>(shared_from_this());
    // The answer to this request is itself the time-out signal. The first log line is written
    // before the result is looked at, so it also appears for failures.
    timer_->send([weak](const foliankit::Result<foliankit::UserInteractionTimerExtensionResponse>& result) {
        logger().info("Folian Interaction Timeout Fired.");
        if (result.isFailure()) {
            logger().error(*result.error(), "Error Occured with Interaction Timeout Request.");
            return;
        }
        if (auto self = weak.lock()) self->flInteractionDidTimeout();
    });
}

void CrossFadeIdleTimerFlowController::handleFLTimeoutNotification(const orbis::apps::DistributedNotification&) {
    logger().debug("Recieved timeout notification from FL");
    flInteractionDidTimeout();
}

// Both time-out paths end here. The state check makes a second signal harmless: once the container
// has left the catalog, a further time-out is logged and dropped, and didHide is not sent again.
void CrossFadeIdleTimerFlowController::flInteractionDidTimeout() {
    auto container = this->container();
    if (!container) return;
    if (container->state() != DemoContainerViewController::State::folian) {
        logger().debug("Ignorning timeout, we are not in Folian");
        return;
    }
    container->returnToScreensaver([] {
        sendState(Folian::State::didHide, "Error creating didHide StateNotification",
                  "Error response from didHide state notification.",
                  "Success Response from didHide state notification.");
    });
}

// --- CompanionFlowController ---

std::shared_ptr<CompanionFlowController> CompanionFlowController::make(
    const std::shared_ptr<DemoContainerViewController>& container, std::shared_ptr<Folian::AppExtension> appExtension,
    double timeOut) {
    auto flow = std::make_shared<CompanionFlowController>(container, std::move(appExtension), timeOut);
    flow->observeTimeout();
    return flow;
}

// Stops a pending timer together with the flow instead of leaving it scheduled.
CompanionFlowController::~CompanionFlowController() {
    invalidateAttractLoopTimer();
}

// May be called with no timer set. Clearing the member as well lets attractLoopTimer() read as
// null when nothing is pending.
void CompanionFlowController::invalidateAttractLoopTimer() {
    if (attractLoopTimer_) attractLoopTimer_->invalidate();
    attractLoopTimer_.reset();
}

// Shows the catalog as soon as its screen is embedded, without waiting for a touch.
void CompanionFlowController::extensionViewControllerDidLoad() {
    CrossFadeIdleTimerFlowController::userDidInteractWithScreenSaver();
}

// A touch ends the wait early; a timer left running would present the catalog a second time.
void CompanionFlowController::userDidInteractWithScreenSaver() {
    invalidateAttractLoopTimer();
    CrossFadeIdleTimerFlowController::userDidInteractWithScreenSaver();
}

// Unlike the base version this does not check the container's state, so a time-out on the
// screensaver restarts the wait. The timer is scheduled even if the container is gone.
void CompanionFlowController::flInteractionDidTimeout() {
    if (auto container = this->container()) {
        container->returnToScreensaver([] {
            sendState(Folian::State::didHide, "Error creating didHide State Notification.",
                      "Error Sending didHide State Notification.", "Success Response from didHide State Notification",
                      true);
        });
    }
    // Never two attract-loop timers at once: the earlier one goes first.
    invalidateAttractLoopTimer();
    std::weak_ptr<CompanionFlowController> weak = std::static_pointer_cast<CompanionFlowController>(shared_from_this());
    attractLoopTimer_ = orbis::Timer::scheduledTimer(orbis::Seconds(screensaverRuntime), false, [weak](orbis::Timer&) {
        auto self = weak.lock();
        if (!self) return;
        // Clears the fired timer before the catalog is shown. The qualified call below then goes
        // straight to the base behaviour.
        self->invalidateAttractLoopTimer();
        self->CrossFadeIdleTimerFlowController::userDidInteractWithScreenSaver();
    });
}

}  // namespace vitrine
