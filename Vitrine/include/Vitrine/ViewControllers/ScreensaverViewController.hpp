#pragma once
// The full-screen attract video. It plays one local file at a time in an
// endless loop. With synchronised playback every start and every loop is
// positioned by the wall clock (seconds since local midnight modulo the
// video's length), so screens showing the same video show the same frame; the
// player times its output to the clock, so the time a seek takes does not
// put screens out of step. Outside the store's opening hours the picture is
// hidden until the next opening. It also enters or leaves single-app mode as
// the item asks and rotates the picture. When the wall clock is set, the
// hours are checked again at once. Main thread only.
//
// A file the player cannot play (no decoder for it, a damaged file) is logged
// with its path and the player's error, and the screensaver goes back to the
// last file that played; the failed file, unchanged, is not tried again while
// that one plays (playbackError() tells why for the status screens).
//
// Make it with make(): the view is loaded and the observers are registered
// before it returns.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Orbis/Calendar.hpp"
#include "Orbis/NotificationCenter.hpp"
#include "Orbis/UI/ViewController.hpp"
#include "Stowage/ManagedObjectID.hpp"
#include "Vitrine/ContentManagement/ContentManager.hpp"
#include "Vitrine/Models/Orientation.hpp"
#include "Vitrine/Models/PlaybackOptions.hpp"
#include "VitrineCore/OpenHours.hpp"

namespace orbis {
class Timer;
}
namespace orbis::ui {
class GestureRecognizer;
class GestureRecognizerDelegate;
}  // namespace orbis::ui
namespace orbis::media {
class Player;
class PlayerItem;
class PlayerLayer;
}  // namespace orbis::media

namespace vitrine {

class DemoContainerViewController;
class VideoFile;

class ScreensaverViewController : public orbis::ui::ViewController, public ContentScreensaver {
public:
    enum class State { idle, loading, streaming, playing, error };

    static std::shared_ptr<ScreensaverViewController> make();
    ScreensaverViewController();
    ~ScreensaverViewController() override;

    // The root container (held weakly).
    std::shared_ptr<DemoContainerViewController> container() const { return container_.lock(); }
    void setContainer(std::weak_ptr<DemoContainerViewController> container) { container_ = std::move(container); }

    const std::shared_ptr<orbis::media::Player>& player() const { return player_; }
    const std::shared_ptr<orbis::media::PlayerLayer>& playerLayer() const { return playerLayer_; }
    State state() const { return state_; }
    const std::optional<stowage::ManagedObjectID>& currentVideoFileID() const { return currentVideoFileID_; }
    const std::optional<PlaybackOptions>& currentPlaybackOptions() const { return currentPlaybackOptions_; }
    const std::shared_ptr<orbis::Timer>& screenOffTimer() const { return screenOffTimer_; }

    // Plays the record's file with the options. The same record is skipped
    // only while it is loaded and playing (its file not failed); a record
    // whose file is not on disk stops playback ("File isn't loaded yet.");
    // a record whose file failed is skipped while its file is unchanged and
    // another plays.
    virtual void play(const VideoFile& file, const PlaybackOptions& options);
    // The content manager's hand-off: the same as play(*file, options).
    void play(const std::shared_ptr<VideoFile>& file, const PlaybackOptions& options) override;
    // Plays a file on disk as the record `fileID` (what play() does once it
    // has the file's location).
    void play(const stowage::ManagedObjectID& fileID, const std::optional<std::filesystem::path>& file,
              const PlaybackOptions& options);
    virtual void applyRotation(int rotation, orbis::ui::Size size, bool useViewBounds);
    // Shows the picture and starts the loop: from zero, or at the clock's
    // position for synchronised items.
    virtual void beginPlayback();
    virtual void replacePlayerItem(std::shared_ptr<orbis::media::PlayerItem> item);
    void setupPlayback(const std::shared_ptr<orbis::media::PlayerItem>& item, const PlaybackOptions& options);
    void clearPlayback() override;
    // The player's error for the record's file while that file, unchanged,
    // is not tried again.
    std::optional<std::string> playbackError(const stowage::ManagedObjectID& fileID) const override;
    virtual void handlePlayerInterruption(const orbis::Notification& notification);
    virtual void handleNewPlayerErrorLogEntry(const orbis::Notification& notification);
    virtual void handleItemDidPlayToEnd(const vitrinecore::OpenHours& openHours);
    // At a wrap of an open store's loop: starts it again if the player
    // stopped, aligns a synchronised loop again once it is off the clock
    // or the day has turned, else leaves the pipeline looping.
    void continueLoop();
    virtual void restartCurrentItemAtBeginning();
    // Hides the picture (the player keeps running) until `until`.
    virtual void turnScreenOff(orbis::Date until);

    // Seconds from the start of the local day of `now` to `now` (real
    // elapsed time, so a daylight-saving change in between counts as it was).
    static double secondsSinceMidnight(orbis::Date now, const orbis::Calendar& calendar);
    static double secondsSinceMidnight();
    // t − d⌊t/d⌋; none for a duration that is zero, negative or not finite.
    static std::optional<double> synchronizedPosition(double secondsSinceMidnight, double duration);

    // Pauses the player (the catalog is on screen).
    void pausePlayback();

    // --- interaction ---
    // The transparent view on top that carries the tap and the staff's
    // three-finger long press.
    const std::shared_ptr<orbis::ui::View>& gestureView() const { return gestureView_; }
    bool behindViewController() const { return behindViewController_; }
    bool autoLaunchSettings() const { return autoLaunchSettings_; }
    void didSingleTap(orbis::ui::GestureRecognizer& recognizer);
    void didInvokeAdminPanel(orbis::ui::GestureRecognizer& recognizer);
    void motionManagerDidDetectMovement();
    void presentStatusMenu();
    void resumeActiveState();
    void resumeInteractionTracking(int motionTrackingDelay);
    void pauseInteractionTracking();
    // The staff's hot corner in the gesture view for `touches` fingers: a
    // strip 84 points wide at the top right.
    orbis::ui::Rect hotCorner(int touches) const;

    // The view controller's overrides.
    void loadView() override;
    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    void viewWillTransition(orbis::ui::Size size, orbis::ui::TransitionCoordinator& coordinator) override;
    orbis::ui::InterfaceOrientationMask supportedInterfaceOrientations() const override;
    bool prefersStatusBarHidden() const override { return true; }
    bool prefersHomeIndicatorAutoHidden() const override { return true; }

private:
    // A file as it was handed to the player.
    struct LoadedFile {
        stowage::ManagedObjectID fileID;
        std::filesystem::path path;
        std::filesystem::file_time_type changed;
        PlaybackOptions options;
    };

    void followUntilPlaying(const std::shared_ptr<orbis::media::PlayerItem>& item);
    void setScreenOffTimer(std::shared_ptr<orbis::Timer> timer);
    // Shows the loop again at the end of a screen-off.
    void turnScreenOn();
    // The wall clock was set (or the device woke): the opening hours are
    // checked against the new time now, not at the item's end or a screen-on
    // time worked out from the old one.
    void handleSystemClockDidChange();
    void setPlayerLayerHidden(bool hidden, double duration);
    void removePlayerLayer();
    void videoDidPlayToEndTime(const orbis::Notification& notification);
    void handleSyncSettingChanged();
    void handleFailure(const orbis::Notification& notification, const char* message);

    std::weak_ptr<DemoContainerViewController> container_;
    std::shared_ptr<orbis::media::Player> player_;
    std::shared_ptr<orbis::media::PlayerLayer> playerLayer_;
    std::shared_ptr<void> playStatusObserver_;
    std::optional<stowage::ManagedObjectID> currentVideoFileID_;
    std::optional<PlaybackOptions> currentPlaybackOptions_;
    State state_ = State::idle;
    std::shared_ptr<orbis::Timer> screenOffTimer_;
    orbis::Date alignedDay_;  // local midnight of the day the loop was aligned in
    std::vector<orbis::NotificationCenter::ObserverToken> observers_;
    std::shared_ptr<orbis::ui::View> gestureView_;
    std::shared_ptr<orbis::ui::GestureRecognizerDelegate> touchDelegate_;
    std::shared_ptr<void> motionForwarder_;
    std::optional<LoadedFile> loadedFile_;      // the current item's
    std::optional<LoadedFile> lastPlayedFile_;  // the last that reached playing
    std::optional<LoadedFile> failedFile_;      // the last that could not be played
    std::string failedFileError_;
    std::shared_ptr<void> playedObserver_;
    bool behindViewController_ = false;
    bool autoLaunchSettings_ = false;
};

}  // namespace vitrine
