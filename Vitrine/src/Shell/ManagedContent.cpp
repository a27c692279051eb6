/*
 * Decides whether a data root has content of its own, and joins the content manager to the
 * application: the host answers its questions about the device and hands settings to the delegate,
 * while ManagedContent forwards requests to the manager. The host must be set before the shared
 * manager is used, as the start-up code does. The playback log at the end also serves the embedded
 * demo.
 */
#include "Vitrine/Shell/ManagedContent.hpp"

#include <cstdlib>
#include <filesystem>

#include "Orbis/ManagedConfiguration.hpp"
#include "Orbis/Media/Player.hpp"
#include "Orbis/Paths.hpp"
#include "Orbis/UI/Device.hpp"
#include "Orbis/UI/DisplayBackend.hpp"
#include "Vitrine/AppDelegate.hpp"
#include "Vitrine/ContentManagement/ContentProviders.hpp"
#include "Vitrine/Logger.hpp"
#include "Vitrine/ViewControllers/ScreensaverViewController.hpp"

namespace vitrine {

// Either source is enough: the provider's file, or a configURL in the managed configuration. Only
// the file's presence is checked, not its contents. False makes the start-up code fall back to the
// demo.
bool hasProvisionedContent() {
    std::error_code error;
    // With the error code, a path that cannot be examined counts as absent instead of throwing.
    if (std::filesystem::is_regular_file(orbis::paths::applicationSupport() / ChannelContentProvider::plistName, error))
        return true;
    auto configuration = orbis::ManagedConfiguration::shared().current();
    const bedrock::Value* retail = configuration ? configuration->find("RetailSettings") : nullptr;
    if (!retail || !retail->isDictionary()) return false;
    const bedrock::Value* url = retail->asDictionary()->find("configURL");
    // An empty text counts as no URL.
    return url && url->isText() && !url->asText()->empty();
}

// MARK: - Host

ApplicationContentHost::ApplicationContentHost(std::shared_ptr<AppDelegate> delegate)
    : delegate_(std::move(delegate)) {}

std::string ApplicationContentHost::modelIdentifier() const {
    return delegate_->modelIdentifier();
}

UserInterfaceIdiom ApplicationContentHost::userInterfaceIdiom() const {
    // The qualifier is needed: inside this method the plain name finds the member, not the free
    // function that converts the value.
    return vitrine::userInterfaceIdiom(orbis::ui::Device::current().userInterfaceIdiom());
}

InterfaceOrientation ApplicationContentHost::statusBarOrientation() const {
    // The interface turns against the device: a device held landscape-left
    // shows its interface landscape-right.
    switch (orbis::ui::Device::current().orientation()) {
        case orbis::ui::DeviceOrientation::portrait:
            return InterfaceOrientation::portrait;
        case orbis::ui::DeviceOrientation::portraitUpsideDown:
            return InterfaceOrientation::portraitUpsideDown;
        case orbis::ui::DeviceOrientation::landscapeLeft:
            return InterfaceOrientation::landscapeRight;
        case orbis::ui::DeviceOrientation::landscapeRight:
            return InterfaceOrientation::landscapeLeft;
        // Any other reading is reported as unknown, not as the last known side.
        default:
            return InterfaceOrientation::unknown;
    }
}

void ApplicationContentHost::setSettings(const ScreensaverSettings& settings) {
    delegate_->setSettings(settings);
}

// MARK: - Content

ManagedContent::ManagedContent() = default;

ManagedContent::ManagedContent(std::shared_ptr<ContentManager> manager) : manager_(std::move(manager)) {}

ManagedContent::~ManagedContent() = default;

// Looked up at each call, so without a manager of its own, or with a null one, the object follows
// the shared one.
ContentManager& ManagedContent::manager() const {
    return manager_ ? *manager_ : ContentManager::shared();
}

DemoContext ManagedContent::context() const {
    return manager().context();
}

std::vector<VideoItem> ManagedContent::videoItems() const {
    return manager().videoItems();
}

void ManagedContent::setScreensaver(const std::shared_ptr<ScreensaverViewController>& screensaver) {
    // A new screensaver replaces the old observation; the same one again keeps it, and with it the
    // memory of the last file logged. The manager is told in both cases.
    if (screensaver && screensaver_.lock() != screensaver) playingLog_ = logAttractLoopPlayback(screensaver);
    screensaver_ = screensaver;
    manager().setScreensaver(screensaver);
}

// MARK: - Log

namespace {

// Where the player sends the picture (its own rule).
std::string videoOutput() {
    // The order matters: an installed display backend wins over the environment's sink, and that
    // over a detected display. Empty variables count as unset, so an empty VITRINE_VIDEO_SINK with
    // DISPLAY at ":0" gives "autovideosink".
    if (orbis::ui::installedDisplayBackend()) return "gtksink";
    if (const char* sink = std::getenv("VITRINE_VIDEO_SINK"); sink && *sink) return sink;
    const char* x = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if ((x && *x) || (wayland && *wayland)) return "autovideosink";
    return "fakesink";
}

}  // namespace

// The screensaver must not be null. The caller keeps the returned handle for as long as it wants
// the log; though typed void, releasing its last copy destroys the Observation.
std::shared_ptr<void> logAttractLoopPlayback(const std::shared_ptr<ScreensaverViewController>& screensaver) {
    // Weak, so that the callback does not keep the player alive.
    std::weak_ptr<orbis::media::Player> player = screensaver->player();
    // Shared with the callback, so the last file logged is remembered from one status change to
    // the next.
    auto logged = std::make_shared<std::string>();
    return std::make_shared<
        orbis::media::Player::
            Observation>(screensaver->player()->observeTimeControlStatus(true, [player, logged](
                                                                                   auto, orbis::media::TimeControlStatus
                                                                                             now) {
        if (now != orbis::media::TimeControlStatus::playing) return;
        auto current = player.lock();
        auto item = current ? current->currentItem() : nullptr;
        if (!item) return;
        const std::string file =
            item->url().isFileURL() ? item->url().filePath().string() : item->url().absoluteString();
        // A loop over one file is logged once: playing A, A, B, A writes three lines, for A, B and
        // A.
        if (file == *logged) return;
        *logged = file;
        logger().info("Playing the attract loop", bedrock::Dictionary{{"file", file}, {"videoOutput", videoOutput()}});
    }));
}

}  // namespace vitrine
