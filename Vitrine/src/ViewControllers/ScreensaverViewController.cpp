/*
 * Plays one video file in a loop, either from its beginning or at a position derived from the time
 * of day, and hides the picture outside opening hours. play takes a record, loads its file and
 * hands over to setupPlayback, which ends in beginPlayback or turnScreenOff; end-of-item
 * notifications then decide between looping on, aligning again and going dark. A file that fails
 * is remembered, and the last one that played is loaded instead. Touches and motion are passed to
 * the container or open the status menu. Notification handlers reach this state through onMain, so
 * it stays with the main thread.
 */
#include "Vitrine/ViewControllers/ScreensaverViewController.hpp"

#include <cmath>
#include <filesystem>
#include <numbers>

#include "Orbis/DispatchQueue.hpp"
#include "Orbis/Media/Player.hpp"
#include "Orbis/Media/PlayerLayer.hpp"
#include "Orbis/RunLoop.hpp"
#include "Orbis/Timer.hpp"
#include "Orbis/UI/Animator.hpp"
#include "Orbis/UI/Color.hpp"
#include "Orbis/UI/LongPressGestureRecognizer.hpp"
#include "Orbis/UI/NavigationController.hpp"
#include "Orbis/UI/TapGestureRecognizer.hpp"
#include "Orbis/UI/View.hpp"
#include "Orbis/UserDefaults.hpp"
#include "Veneer/ViewConstraints.hpp"
#include "Vitrine/AppDelegate.hpp"
#include "Vitrine/ContentManagement/ContentNotifications.hpp"
#include "Vitrine/Logger.hpp"
#include "Vitrine/Models/ScreensaverSettings.hpp"
#include "Vitrine/Models/VideoFile.hpp"
#include "Vitrine/Shell/Services.hpp"
#include "Vitrine/Utilities/MotionManager.hpp"
#include "Vitrine/VitrineContainer/DemoContainerViewController.hpp"
#include "VitrineCore/PlayerTimeControlStatus.hpp"

namespace vitrine {

using orbis::media::MediaTime;
using orbis::media::Player;
using orbis::media::PlayerItem;
using orbis::media::PlayerLayer;

namespace {

// Translates the media library's status for the log description. The playing case leaves the
// switch and shares the final return, which also covers a value outside the enumerators.
vitrinecore::PlayerTimeControlStatus coreStatus(orbis::media::TimeControlStatus status) {
    switch (status) {
        case orbis::media::TimeControlStatus::paused:
            return vitrinecore::PlayerTimeControlStatus::paused;
        case orbis::media::TimeControlStatus::waitingToPlayAtSpecifiedRate:
            return vitrinecore::PlayerTimeControlStatus::waitingToPlayAtSpecifiedRate;
        case orbis::media::TimeControlStatus::playing:
            break;
    }
    return vitrinecore::PlayerTimeControlStatus::playing;
}

// Notifications may come from any thread; the screen's state is the main
// thread's.
void onMain(std::function<void()> work) {
    // On the main thread the work is finished before onMain returns. From another thread it is
    // queued, so the state may have moved on by the time it runs, and handlers have to check it
    // again.
    if (orbis::DispatchQueue::isMainThread()) {
        work();
    } else {
        orbis::DispatchQueue::main().async(std::move(work));
    }
}

// Lets the staff's press be recognised alongside any other gesture.
class ScreensaverTouchDelegate final : public orbis::ui::GestureRecognizerDelegate {
public:
    bool shouldRecognizeSimultaneouslyWith(orbis::ui::GestureRecognizer&, orbis::ui::GestureRecognizer&) override {
        return true;
    }
};

// The motion manager keeps its delegate; this one holds the screensaver weakly.
class MotionForwarder final : public MotionManagerDelegate {
public:
    explicit MotionForwarder(std::weak_ptr<ScreensaverViewController> screensaver)
        : screensaver_(std::move(screensaver)) {}
    void motionManagerDidDetectMovement() override {
        if (auto screensaver = screensaver_.lock()) screensaver->motionManagerDidDetectMovement();
    }

private:
    std::weak_ptr<ScreensaverViewController> screensaver_;
};

}  // namespace

// Loads the view straight away, so the observers and gestures exist before the controller is
// shown. This cannot move into the constructor: viewDidLoad calls shared_from_this, which needs a
// shared_ptr that already owns the object.
std::shared_ptr<ScreensaverViewController> ScreensaverViewController::make() {
    auto controller = std::make_shared<ScreensaverViewController>();
    controller->loadViewIfNeeded();
    return controller;
}

ScreensaverViewController::ScreensaverViewController()
    : player_(std::make_shared<Player>()),
      gestureView_(std::make_shared<orbis::ui::View>()),
      touchDelegate_(std::make_shared<ScreensaverTouchDelegate>()) {}

// The gesture view covers the whole screen. replacePlayerItem later inserts the picture at index
// 0, so touches keep landing on the gesture view above it.
void ScreensaverViewController::loadView() {
    ViewController::loadView();
    view()->addSubview(gestureView_);
    veneer::constrainToSuperview(*gestureView_);
}

// The main run loop was given the timer as well, so letting go of the member is not enough to
// cancel it.
ScreensaverViewController::~ScreensaverViewController() {
    if (screenOffTimer_) screenOffTimer_->invalidate();
}

void ScreensaverViewController::viewDidLoad() {
    ViewController::viewDidLoad();
    std::weak_ptr<ScreensaverViewController> weak =
        std::static_pointer_cast<ScreensaverViewController>(shared_from_this());
    auto& center = orbis::NotificationCenter::defaultCenter();
    // The handler is a plain function pointer, so the lambdas passed below cannot capture and
    // receive the controller as an argument instead. The notification is copied into the queued
    // work, and the weak pointer is locked only when that work runs.
    auto observe = [&](const char* name, void (*handler)(ScreensaverViewController&, const orbis::Notification&)) {
        observers_.push_back(center.addObserver(name, nullptr, std::nullopt, [weak, handler](const auto& n) {
            onMain([weak, handler, n] {
                if (auto self = weak.lock()) handler(*self, n);
            });
        }));
    };
    observe(PlayerItem::didPlayToEndTimeNotification,
            [](ScreensaverViewController& self, const orbis::Notification& n) { self.videoDidPlayToEndTime(n); });
    observe(VideoSynchronizedSettingsChanged,
            [](ScreensaverViewController& self, const orbis::Notification&) { self.handleSyncSettingChanged(); });
    observe(orbis::media::audioSessionInterruptionNotification,
            [](ScreensaverViewController& self, const orbis::Notification& n) { self.handlePlayerInterruption(n); });
    observe(PlayerItem::failedToPlayToEndTimeNotification, [](ScreensaverViewController& self, const auto& n) {
        self.handleFailure(n, "Failed to play to end of time");
    });
    // A stall shares the handler with a real failure; handleFailure logs both and goes on only if
    // the item's status is failed.
    observe(PlayerItem::playbackStalledNotification,
            [](ScreensaverViewController& self, const auto& n) { self.handleFailure(n, "Playback stalled"); });
    observe(PlayerItem::timeJumpedNotification,
            [](ScreensaverViewController&, const auto&) { logger().debug("Playback time jumped"); });
    observe(PlayerItem::newErrorLogEntryNotification,
            [](ScreensaverViewController& self, const auto& n) { self.handleNewPlayerErrorLogEntry(n); });
    observe(orbis::Clock::systemClockDidChangeNotification,
            [](ScreensaverViewController& self, const auto&) { self.handleSystemClockDidChange(); });

    // The status is reported at once, then on every change.
    playStatusObserver_ = std::make_shared<Player::Observation>(
        player_->observeTimeControlStatus(true, [weak](auto, orbis::media::TimeControlStatus now) {
            // Once the controller is gone the status is no longer logged.
            if (!weak.lock()) return;
            logger().debug("Playback status changed",
                           bedrock::Dictionary{{"currentValue", vitrinecore::description(coreStatus(now))}});
        }));

    // A Retail device without a usable selection opens the status menu.
    auto& content = ContentManaging::shared();
    if (content.context() == DemoContext::Retail) {
        auto selected = orbis::UserDefaults::standard().string("SelectedVideo");
        bool known = false;
        if (selected) {
            for (const auto& item : content.videoItems()) known = known || item.id == *selected;
        }
        // Only noted here, because the menu is presented from a view that has appeared;
        // viewDidAppear acts on it.
        if (!known) autoLaunchSettings_ = true;
    }

    // The view is clear so that the video shows through, yet it still takes the touches.
    gestureView_->setOpaque(false);
    gestureView_->setBackgroundColor(orbis::ui::Color::clear());
    gestureView_->setUserInteractionEnabled(true);
    auto tap = std::make_shared<orbis::ui::TapGestureRecognizer>();
    tap->addTarget(std::static_pointer_cast<ScreensaverViewController>(shared_from_this()),
                   &ScreensaverViewController::didSingleTap, "didSingleTap:");
    gestureView_->addGestureRecognizer(tap);
    auto press = std::make_shared<orbis::ui::LongPressGestureRecognizer>();
    press->addTarget(std::static_pointer_cast<ScreensaverViewController>(shared_from_this()),
                     &ScreensaverViewController::didInvokeAdminPanel, "didInvokeAdminPanel:");
    // The staff's press takes three fingers held for one second, and didInvokeAdminPanel also
    // requires it to be in the corner.
    press->setMinimumPressDuration(orbis::Seconds(1.0));
    press->setNumberOfTouchesRequired(3);
    press->setDelegate(touchDelegate_);
    gestureView_->addGestureRecognizer(press);
    // The tap waits until the long press has failed; otherwise the staff's press could also count
    // as a tap and leave the screensaver.
    tap->requireToFail(press);

    auto forwarder = std::make_shared<MotionForwarder>(weak);
    motionForwarder_ = forwarder;
    // The delegate is set before the manager starts, so that the first movement already has a
    // receiver.
    MotionManager::shared().setDelegate(forwarder);
    MotionManager::shared().start();
}

// --- interaction ---

void ScreensaverViewController::didSingleTap(orbis::ui::GestureRecognizer&) {
    // A tap is ignored if the current item forbids it, in single app mode, or while another screen
    // covers this one. Otherwise the container decides what follows; if it no longer exists,
    // nothing happens.
    if (currentPlaybackOptions_ && currentPlaybackOptions_->disableTouchToExit) return;
    if (appDelegate().isSingleAppModeActive()) return;
    if (behindViewController_) return;
    if (auto container = container_.lock()) container->handleUserInteraction();
}

void ScreensaverViewController::motionManagerDidDetectMovement() {
    // Motion has its own option, separate from the one for touch, so an item can allow one way out
    // and block the other.
    if (currentPlaybackOptions_ && currentPlaybackOptions_->disableMotionToExit) return;
    if (appDelegate().isSingleAppModeActive()) return;
    if (auto container = container_.lock()) container->handleUserInteraction();
}

// The area sits at the top right and grows with the number of touches n. For n = 3 and a view 1024
// wide it starts at x = 940, is 84 wide and 3 * 44 + 4 * 20 = 212 high. The width is read on each
// call, so the area follows a turned screen.
orbis::ui::Rect ScreensaverViewController::hotCorner(int n) const {
    const double width = gestureView_->frame().size.width;
    return {{width - 84, 0}, {84, n * 44.0 + (n + 1) * 20.0}};
}

void ScreensaverViewController::didInvokeAdminPanel(orbis::ui::GestureRecognizer& recognizer) {
    if (behindViewController_) return;
    auto* press = dynamic_cast<orbis::ui::LongPressGestureRecognizer*>(&recognizer);
    // Another kind of recognizer falls back to 3, the count set in viewDidLoad.
    const int touches = press ? press->numberOfTouchesRequired() : 3;
    // The location is taken in the gesture view's coordinates, the same ones hotCorner uses. A
    // screen that is already presented blocks a second menu.
    if (hotCorner(touches).contains(recognizer.location(gestureView_.get())) && !presentedViewController()) {
        presentStatusMenu();
    }
}

void ScreensaverViewController::presentStatusMenu() {
    logger().info("Transitioning to Status Menu");
    // A delayed resume may still be pending. It checks this flag when it runs, so a press on the
    // corner is not followed by motion tracking starting again under the menu.
    behindViewController_ = true;
    pauseInteractionTracking();
    auto navigation = std::make_shared<orbis::ui::NavigationController>(makeStatusMenu());
    navigation->setModalPresentationStyle(orbis::ui::ModalPresentationStyle::fullScreen);
    present(navigation, true);
}

void ScreensaverViewController::viewDidAppear(bool animated) {
    ViewController::viewDidAppear(animated);
    // The flag from viewDidLoad works once; it is cleared so that later appearances do not open
    // the menu again.
    if (autoLaunchSettings_) {
        presentStatusMenu();
        autoLaunchSettings_ = false;
    }
    behindViewController_ = false;
    resumeActiveState();
}

void ScreensaverViewController::resumeActiveState() {
    logger().info("Screensaver resuming active state");
    resumeInteractionTracking(2);
}

void ScreensaverViewController::resumeInteractionTracking(int motionTrackingDelay) {
    // Tracking stays off for an item that does not let motion end the screensaver.
    if (currentPlaybackOptions_ && currentPlaybackOptions_->disableMotionToExit) return;
    std::weak_ptr<ScreensaverViewController> weak =
        std::static_pointer_cast<ScreensaverViewController>(shared_from_this());
    auto resume = [weak] {
        // Both conditions are tested when the delay is over, not when it begins: by then the
        // controller may be gone or covered.
        auto self = weak.lock();
        if (!self || self->behindViewController_) return;
        logger().info("Resume interaction tracking");
        MotionManager::shared().start();
    };
    // A delay below 1 resumes within this call; resumeActiveState passes 2 and so takes the
    // delayed path.
    if (motionTrackingDelay < 1) {
        resume();
    } else {
        AppDelegate::performAfterDelay(motionTrackingDelay, resume);
    }
}

void ScreensaverViewController::pauseInteractionTracking() {
    logger().info("Paused interaction tracking");
    MotionManager::shared().stop();
}

void ScreensaverViewController::pausePlayback() {
    // Stops the player and nothing more. clearPlayback also sets the state to idle and takes the
    // picture away.
    player_->pause();
}

// --- loading ---

void ScreensaverViewController::play(const std::shared_ptr<VideoFile>& file, const PlaybackOptions& options) {
    // A null file means there is nothing to show, so the current picture is cleared too.
    if (!file) {
        clearPlayback();
        return;
    }
    play(*file, options);
}

void ScreensaverViewController::play(const VideoFile& file, const PlaybackOptions& options) {
    // A record without a file URL passes on an empty path, which the next overload treats as a
    // file that is not there yet.
    std::optional<std::filesystem::path> path;
    if (auto url = file.fileURL()) path = url->filePath();
    play(file.objectID(), path, options);
}

void ScreensaverViewController::play(const stowage::ManagedObjectID& fileID,
                                     const std::optional<std::filesystem::path>& file, const PlaybackOptions& options) {
    // The same record is left alone only while it plays; once cleared, while
    // it was still missing, or when its file failed, it is taken up again.
    const auto loaded = player_->currentItem();
    // No item at all and an item that failed both count as not playable, so neither can hold back
    // a new load below.
    const bool playable = loaded && loaded->status() != orbis::media::PlayerItemStatus::failed;
    if (currentVideoFileID_ == fileID && state_ == State::playing && playable) return;
    // The error_code overloads are used so that a missing or unreadable path does not throw; it
    // just counts as not present.
    std::error_code error;
    const bool present = file && std::filesystem::is_regular_file(*file, error);
    // The write time is part of what identifies a failed file. New content at the same path
    // normally has a new time, so it is tried again.
    const auto changed = present ? std::filesystem::last_write_time(*file, error) : std::filesystem::file_time_type{};
    // A file that failed fails again until it changes: what plays goes on.
    if (present && state_ == State::playing && playable && failedFile_ && failedFile_->fileID == fileID &&
        failedFile_->path == *file && failedFile_->changed == changed) {
        logger().info("Not trying again a file that could not be played.",
                      bedrock::Dictionary{{"file", file->string()}, {"error", failedFileError_}});
        return;
    }
    // Recorded before the test for presence, so a record still waiting for its file is already the
    // current one. Calling again with it is not cut short, because clearPlayback leaves the state
    // idle.
    currentVideoFileID_ = fileID;
    currentPlaybackOptions_ = options;

    if (!present) {
        logger().info("File isn't loaded yet.");
        clearPlayback();
        return;
    }
    logger().info("Content already loaded, using file on device.");
    auto item = PlayerItem::make(orbis::URL::fileURL(*file));
    // Set before the item reaches the player, because the playing observer and handleFailure both
    // read it to tell which file they are dealing with.
    loadedFile_ = LoadedFile{fileID, *file, changed, options};
    // The observer is in place before the item is swapped in, so a quick change to playing is not
    // missed.
    followUntilPlaying(item);
    replacePlayerItem(item);
    setupPlayback(item, options);
    // This also holds when setupPlayback has left the screen dark outside opening hours;
    // handleSystemClockDidChange depends on it to bring the picture back.
    state_ = State::playing;
}

// The item's file becomes the one to go back to once it plays.
void ScreensaverViewController::followUntilPlaying(const std::shared_ptr<PlayerItem>& item) {
    std::weak_ptr<ScreensaverViewController> weak =
        std::static_pointer_cast<ScreensaverViewController>(shared_from_this());
    // The observer is kept in a member, so it refers to the item weakly and does not prolong its
    // life.
    std::weak_ptr<PlayerItem> weakItem = item;
    playedObserver_ = std::make_shared<Player::Observation>(
        player_->observeTimeControlStatus(false, [weak, weakItem](auto, orbis::media::TimeControlStatus now) {
            // A change counts only if it is to playing and this item is still the player's current
            // one; a late report about a replaced item must not mark the new file as played.
            auto self = weak.lock();
            auto played = weakItem.lock();
            if (!self || !played || now != orbis::media::TimeControlStatus::playing ||
                self->player_->currentItem() != played || !self->loadedFile_)
                return;
            // From here on handleFailure can return to this file. A failure stored for the same
            // record is dropped, so playbackError stops reporting it.
            self->lastPlayedFile_ = self->loadedFile_;
            if (self->failedFile_ && self->failedFile_->fileID == self->loadedFile_->fileID) self->failedFile_.reset();
        }));
}

// A single failure is remembered, the latest one, so asking about another record gives nullopt.
std::optional<std::string> ScreensaverViewController::playbackError(const stowage::ManagedObjectID& fileID) const {
    if (!failedFile_ || failedFile_->fileID != fileID) return std::nullopt;
    return failedFileError_;
}

// Each item gets a new layer, so rotation has to be applied again after this; setupPlayback does
// that next. The old layer is removed first so that two pictures are not stacked.
void ScreensaverViewController::replacePlayerItem(std::shared_ptr<PlayerItem> item) {
    player_->replaceCurrentItem(std::move(item));
    removePlayerLayer();
    playerLayer_ = std::make_shared<PlayerLayer>(player_);
    playerLayer_->setVideoGravity(orbis::media::VideoGravity::resizeAspectFill);
    view()->insertSubview(playerLayer_, 0);  // beneath the gesture view
}

void ScreensaverViewController::setupPlayback(const std::shared_ptr<PlayerItem>&, const PlaybackOptions& options) {
    // The rotation is reduced before the cast, so 450 becomes 90. The size is ignored here because
    // the view's own bounds are asked for.
    applyRotation(static_cast<int>(options.rotation % 360), {0, 0}, true);

    auto& delegate = appDelegate();
    // A session is requested or ended only if the present mode differs from what the item wants,
    // so moving between two items with the same option does nothing. Playback does not wait for
    // the answer; the result is just logged.
    if (options.disableAppExit && !delegate.isSingleAppModeActive()) {
        delegate.requestSingleAppModeSession([](FailableResult<bool> result) {
            if (auto error = result.error()) {
                logger().error(*error, "Failed to enter Lockstep Mode.");
            } else {
                logger().info("Successfully entered Lockstep Mode");
            }
        });
    } else if (!options.disableAppExit && delegate.isSingleAppModeActive()) {
        delegate.endSingleAppModeSession([](FailableResult<bool> result) {
            if (auto error = result.error()) {
                logger().error(*error, "Failed to exit Lockstep mode.");
            } else {
                logger().info("Successfully exited Lockstep mode.");
            }
        });
    }

    const auto& openHours = delegate.settings().openHours();
    const auto interval = openHours ? openHours->dateInterval() : std::nullopt;
    // Without opening hours, or without an interval that says when to come back, the video plays
    // at any time. Otherwise a closed store starts dark, and turnScreenOff sets the timer for the
    // interval's start.
    if (!openHours || !interval || openHours->isOpenNow()) {
        beginPlayback();
        return;
    }
    logger().debug("Store closed, setting screensaver off",
                   bedrock::Dictionary{{"openAt", openHours->openAt().rawValue()},
                                       {"closeAt", openHours->closeAt().rawValue()},
                                       {"offUntil", interval->start}});
    turnScreenOff(interval->start);
}

void ScreensaverViewController::applyRotation(int rotation, orbis::ui::Size size, bool useViewBounds) {
    // The layer is absent before the first item and after clearPlayback.
    if (!playerLayer_) return;
    const orbis::ui::Rect frame = useViewBounds ? view()->bounds() : orbis::ui::Rect{0, 0, size.width, size.height};
    // The layer's own size is the frame's, turned with the picture: a
    // quarter turn swaps width and height so that the turned picture fills
    // the frame.
    const bool quarterTurn = ((rotation % 180) + 180) % 180 == 90;
    // In a frame of 1024 by 768 with a turn of 90, the layer is 768 by 1024 and centred on (512,
    // 384), so its origin is (128, -128). Turned about that centre it covers the frame exactly.
    const orbis::ui::Size own = quarterTurn ? orbis::ui::Size{frame.size.height, frame.size.width} : frame.size;
    const orbis::ui::Point center = frame.center();
    orbis::ui::performWithoutAnimation([&] {
        // The old turn is taken off first, because the frame that follows is worked out for an
        // unturned layer.
        playerLayer_->setTransform(orbis::ui::AffineTransform::identity());
        playerLayer_->setFrame({{center.x - own.width / 2, center.y - own.height / 2}, own});
        if (rotation != 0)
            playerLayer_->setTransform(orbis::ui::AffineTransform::rotation(rotation * std::numbers::pi / 180));
    });
}

void ScreensaverViewController::viewWillTransition(orbis::ui::Size size,
                                                   orbis::ui::TransitionCoordinator& coordinator) {
    ViewController::viewWillTransition(size, coordinator);
    std::weak_ptr<ScreensaverViewController> weak =
        std::static_pointer_cast<ScreensaverViewController>(shared_from_this());
    // Lays out for the size the view is changing to, passed in directly, so the result does not
    // depend on whether the bounds have been updated yet.
    coordinator.animateAlongside([weak, size] {
        auto self = weak.lock();
        if (!self) return;
        const int rotation =
            self->currentPlaybackOptions_ ? static_cast<int>(self->currentPlaybackOptions_->rotation % 360) : 0;
        self->applyRotation(rotation, size, false);
    });
    // Turning the device counts as interaction, whatever the item says.
    if (auto container = container_.lock()) container->handleUserInteraction();
}

// Before the first item is taken up, every orientation is allowed.
orbis::ui::InterfaceOrientationMask ScreensaverViewController::supportedInterfaceOrientations() const {
    return (currentPlaybackOptions_ ? currentPlaybackOptions_->orientations : OrientationMask::all)
        .interfaceOrientationMask();
}

// --- the loop ---

double ScreensaverViewController::secondsSinceMidnight(orbis::Date now, const orbis::Calendar& calendar) {
    // On an ordinary day 06:00 gives 21600. The calendar decides where the day starts, so the
    // result depends on its time zone.
    return now.timeIntervalSince(calendar.startOfDay(now));
}

double ScreensaverViewController::secondsSinceMidnight() {
    return secondsSinceMidnight(orbis::Clock::current().now(), orbis::Calendar::current());
}

// Gives how far into the loop a player would be if it had started at midnight and repeated without
// a gap. With t = 21600 and d = 70, 308 whole loops take 21560 seconds, so the position is 40.
// Rounding down keeps a negative t in range as well: -10 with d = 60 gives 50. A duration that is
// zero, negative or not finite has no position.
std::optional<double> ScreensaverViewController::synchronizedPosition(double t, double d) {
    if (!std::isfinite(d) || d <= 0 || !std::isfinite(t)) return std::nullopt;
    return t - d * std::floor(t / d);
}

void ScreensaverViewController::beginPlayback() {
    // Shown at once, since an earlier closing time may have hidden the layer.
    setPlayerLayerHidden(false, 0.0);
    std::weak_ptr<ScreensaverViewController> weak =
        std::static_pointer_cast<ScreensaverViewController>(shared_from_this());
    // The pipeline loops by itself: no seek, flush or preroll at the end.
    player_->setLoops(true);

    if (!currentPlaybackOptions_ || !currentPlaybackOptions_->synchronized) {
        // The zero tolerances ask for the exact first frame. The player starts from the callback,
        // after the seek, so that it does not show frames from the old position.
        player_->seek(MediaTime::zero(), MediaTime::zero(), MediaTime::zero(), [weak](bool) {
            logger().debug("Done seeking to beginning of item.");
            if (auto self = weak.lock()) self->player_->play();
        });
        return;
    }
    auto item = player_->currentItem();
    if (!item) return;
    // Remembered so that continueLoop can tell when the date has changed since the last alignment.
    alignedDay_ = orbis::Calendar::current().startOfDay(orbis::Clock::current().now());
    // The position is worked out when the player is about to seek (the
    // duration is known once the item is loaded), for the moment it will
    // show it. Without a usable duration the loop starts at zero.
    std::weak_ptr<PlayerItem> weakItem = item;
    player_->seekAligned(
        [weakItem](orbis::Date at) {
            auto item = weakItem.lock();
            // If the item has gone by now, the invalid duration leads to a start at zero.
            const MediaTime duration = item ? item->duration() : MediaTime::invalid();
            const auto position =
                duration.isNumeric()
                    ? synchronizedPosition(secondsSinceMidnight(at, orbis::Calendar::current()), duration.seconds())
                    : std::nullopt;
            if (!position) return MediaTime::zero();
            // The item's own timescale is used, so the position is expressed in the same units as
            // its duration.
            return MediaTime::fromSeconds(*position, duration.timescale);
        },
        [weak](bool) {
            logger().debug("Done seeking to synced time.");
            if (auto self = weak.lock()) self->player_->play();
        });
}

void ScreensaverViewController::videoDidPlayToEndTime(const orbis::Notification& notification) {
    // Only the end of the item this screensaver plays concerns its loop.
    if (!player_->currentItem() || notification.object != player_->currentItem()) return;
    // Without opening hours there is no closing time to look for at the end of the video.
    const auto& openHours = appDelegate().settings().openHours();
    if (!openHours) {
        continueLoop();
        return;
    }
    handleItemDidPlayToEnd(*openHours);
}

void ScreensaverViewController::handleItemDidPlayToEnd(const vitrinecore::OpenHours& openHours) {
    // Closing time takes effect at the end of a pass, so the video is not cut off in the middle.
    // Without an interval there would be no moment to turn the screen on again, so the loop goes
    // on.
    if (!openHours.isOpen(orbis::Clock::current().now())) {
        if (auto interval = openHours.dateInterval()) {
            player_->pause();
            turnScreenOff(interval->start);
            return;
        }
    }
    continueLoop();
}

void ScreensaverViewController::continueLoop() {
    // A player that stopped at the end (it was not looping) starts again.
    if (!player_->loops() || player_->rate() == 0) {
        // Starts from the right place for the item, whether synchronised or not.
        beginPlayback();
        return;
    }
    // An unsynchronised loop is repeated by the player and needs nothing more.
    if (!currentPlaybackOptions_ || !currentPlaybackOptions_->synchronized) return;
    // A synchronised loop keeps the clock's schedule by itself; it is put
    // right once the day has turned (the position counts from midnight) or
    // the clock has moved under it.
    const orbis::Date now = orbis::Clock::current().now();
    // Midnight sets the count back to zero. A 70 second video is 20 seconds into a pass at that
    // moment, since 1234 passes take 86380 of the day's 86400 seconds, so it has to be moved.
    const bool newDay = orbis::Calendar::current().startOfDay(now) != alignedDay_;
    // The item is used without a test, so a caller has to make sure there is one, as
    // videoDidPlayToEndTime does.
    auto item = player_->currentItem();
    const MediaTime duration = item->duration();
    const auto expected =
        duration.isNumeric() ? synchronizedPosition(secondsSinceMidnight(), duration.seconds()) : std::nullopt;
    bool offTheClock = false;
    if (expected) {
        const double length = duration.seconds();
        double off = player_->currentTime().seconds() - *expected;
        // Takes out whole loops, so that positions on either side of the seam count as close. With
        // a length of 60, a current time of 0.05 and 59.98 expected, the difference of -59.93
        // becomes 0.07, which is within the 0.1 allowed.
        off -= length * std::round(off / length);
        offTheClock = std::abs(off) > 0.1;
    }
    if (newDay || offTheClock) {
        logger().debug("Loop off the clock, aligning again");
        // This also renews alignedDay_, so the change of day is dealt with once.
        beginPlayback();
    }
}

// Fades the picture out and sets one timer for the next opening. The player itself is not paused
// here; handleItemDidPlayToEnd does that before calling.
void ScreensaverViewController::turnScreenOff(orbis::Date until) {
    setPlayerLayerHidden(true, 1.0);
    std::weak_ptr<ScreensaverViewController> weak =
        std::static_pointer_cast<ScreensaverViewController>(shared_from_this());
    auto timer = orbis::Timer::create(until, orbis::Seconds(0), false, [weak](orbis::Timer&) {
        if (auto self = weak.lock()) self->turnScreenOn();
    });
    setScreenOffTimer(std::move(timer));
}

void ScreensaverViewController::turnScreenOn() {
    logger().info("Store open, setting screensaver on");
    // Seeks again instead of resuming, so a synchronised video comes back at the position for the
    // present time.
    beginPlayback();
    setPlayerLayerHidden(false, 1.0);
}

void ScreensaverViewController::handleSystemClockDidChange() {
    // With nothing loaded there is no picture to hide or show.
    if (state_ != State::playing) return;
    const auto& openHours = appDelegate().settings().openHours();
    const auto interval = openHours ? openHours->dateInterval() : std::nullopt;
    // A timer that is still valid stands for a dark screen waiting to open.
    const bool screenOff = screenOffTimer_ && screenOffTimer_->isValid();
    if (!openHours || !interval || openHours->isOpenNow()) {
        if (!screenOff) return;
        // Cancelled first, or the timer would start playback a second time at its old date.
        screenOffTimer_->invalidate();
        turnScreenOn();
    } else if (!screenOff || screenOffTimer_->fireDate() != interval->start) {
        // Dark until the next opening as seen from the new time.
        turnScreenOff(interval->start);
    }
}

// Cancels the old timer before keeping the new one, so at most one opening is pending. A null
// timer just cancels.
void ScreensaverViewController::setScreenOffTimer(std::shared_ptr<orbis::Timer> timer) {
    if (screenOffTimer_) screenOffTimer_->invalidate();
    screenOffTimer_ = std::move(timer);
    if (screenOffTimer_) orbis::RunLoop::main().add(screenOffTimer_);
}

void ScreensaverViewController::setPlayerLayerHidden(bool hidden, double duration) {
    // The closure holds this layer itself, so the animation works on the same one even if the
    // member is reset or replaced meanwhile.
    auto layer = playerLayer_;
    if (!layer) return;
    orbis::ui::animate(orbis::Seconds(duration), [layer, hidden] { layer->setHidden(hidden); });
}

void ScreensaverViewController::restartCurrentItemAtBeginning() {
    // The callback holds the controller strongly, unlike those in beginPlayback, so it stays alive
    // until the seek has reported back.
    auto self = std::static_pointer_cast<ScreensaverViewController>(shared_from_this());
    player_->seek(MediaTime::zero(), [self](bool) { self->player_->play(); });
}

void ScreensaverViewController::clearPlayback() {
    // Being idle makes play accept the same record again, and it makes the clock, sync setting and
    // interruption handlers leave the player alone.
    state_ = State::idle;
    player_->pause();
    removePlayerLayer();
}

// The reset matters as much as the removal: applyRotation and setPlayerLayerHidden take a null
// layer to mean that there is no picture.
void ScreensaverViewController::removePlayerLayer() {
    if (playerLayer_) playerLayer_->removeFromSuperview();
    playerLayer_.reset();
}

// --- notifications ---

void ScreensaverViewController::handleSyncSettingChanged() {
    if (state_ != State::playing) return;
    // The player stands still while beginPlayback seeks, and its callback starts it again.
    player_->pause();
    beginPlayback();
}

void ScreensaverViewController::handleNewPlayerErrorLogEntry(const orbis::Notification&) {
    auto item = player_->currentItem();
    // An empty log has no last entry, and calling back() on it would be undefined.
    if (!item || item->errorLog().empty()) {
        logger().error("New OrbisPlayerItemLogEntry, but unable to retrieve it");
        return;
    }
    const auto& event = item->errorLog().back();
    bedrock::Dictionary userInfo{{"statusCode", bedrock::Value(static_cast<long long>(event.statusCode))},
                                 {"domain", event.domain}};
    // A detail the event lacks is logged as an explicit null, so each entry has the same keys.
    auto optional = [&](const char* key, const auto& value) {
        userInfo[key] = value ? bedrock::Value(*value) : bedrock::Value(nullptr);
    };
    optional("comment", event.comment);
    optional("date", event.date);
    optional("uri", event.uri);
    optional("serverAddress", event.serverAddress);
    optional("playbackSessionID", event.playbackSessionID);
    logger().error("New entry in OrbisPlayerItemErrorLog", std::move(userInfo));
}

void ScreensaverViewController::handleFailure(const orbis::Notification& notification, const char* message) {
    const auto error = orbis::media::errorFromUserInfo(notification.userInfo);
    const auto item = player_->currentItem();
    // Requires the notification to be about the item now in the player. A report about another
    // item is logged without a path and changes nothing.
    const bool ours = item && notification.object == item && loadedFile_;
    std::optional<bedrock::Dictionary> where;
    if (ours) where = bedrock::Dictionary{{"file", loadedFile_->path.string()}};
    if (error) {
        logger().error(*error, message, std::move(where));
    } else {
        logger().error(message, std::move(where));
    }
    // An item that merely stalled has not failed and may carry on, so it is neither marked nor
    // replaced.
    if (!ours || item->status() != orbis::media::PlayerItemStatus::failed) return;

    // The failure and its text are stored before the notification goes out, because the settings
    // screen answers it by rebuilding its rows and asking for the playback error. The stored path
    // and write time also let play refuse the same file later.
    failedFile_ = loadedFile_;
    failedFileError_ = error ? error->localizedDescription() : message;
    orbis::NotificationCenter::defaultCenter().post(
        VideoPlaybackFailed, nullptr, bedrock::Dictionary{{"videoFileID", loadedFile_->fileID.uriRepresentation()}});
    // Back to the last file that played; at the same path its bytes are gone.
    if (!lastPlayedFile_ || lastPlayedFile_->path == loadedFile_->path) return;
    // Copied, because lastPlayedFile_ may change before the queued block runs.
    const LoadedFile previous = *lastPlayedFile_;
    logger().info("Returning to the last file that played", bedrock::Dictionary{{"file", previous.path.string()}});
    std::weak_ptr<ScreensaverViewController> weak =
        std::static_pointer_cast<ScreensaverViewController>(shared_from_this());
    // Once the player has finished telling of the failure.
    orbis::DispatchQueue::main().async([weak, item, previous] {
        auto self = weak.lock();
        // If something else was loaded in the meantime, that choice stands.
        if (!self || self->player_->currentItem() != item) return;
        // The failed item is still current, so play does not count it as playable and loads the
        // earlier file, even for the same record.
        self->play(previous.fileID, previous.path, previous.options);
    });
}

void ScreensaverViewController::handlePlayerInterruption(const orbis::Notification& notification) {
    const bedrock::Value* type = notification.userInfo.find("type");
    const bedrock::Value* options = notification.userInfo.find("options");
    const auto typeValue = type ? type->asInteger() : std::nullopt;
    const auto optionsValue = options ? options->asInteger() : std::nullopt;
    // Both values have to be present as integers and not negative, or the notification is ignored.
    // The optionals are read last, once the tests before them have shown that they hold a value.
    if (!type || !type->isInteger() || !options || !options->isInteger() || *typeValue < 0 || *optionsValue < 0) return;
    // Type 1 is just logged. Playback starts again on type 0, provided that options is exactly 1
    // and an item is meant to be playing, so a cleared screen stays quiet.
    if (*typeValue == 1) {
        logger().debug("Playback paused due to interruption");
    } else if (*typeValue == 0 && *optionsValue == 1 && state_ == State::playing) {
        logger().debug("Playback resumed after pause");
        player_->play();
    }
}

}  // namespace vitrine
