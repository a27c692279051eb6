// The content manager: context, provider, items, selection, playback driving
// and the nightly refresh.
#include "Vitrine/ContentManagement/ContentManager.hpp"

#include <sys/utsname.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>

#include "BedrockValue/PropertyListDecoder.hpp"
#include "BedrockValue/PropertyListEncoder.hpp"
#include "Orbis/Calendar.hpp"
#include "Orbis/Clock.hpp"
#include "Orbis/DispatchQueue.hpp"
#include "Orbis/ManagedConfiguration.hpp"
#include "Orbis/RunLoop.hpp"
#include "Orbis/Timer.hpp"
#include "Orbis/UI/Device.hpp"
#include "Orbis/UserDefaults.hpp"
#include "Stowage/ManagedObjectContext.hpp"
#include "Vitrine/ContentManagement/ContentNotifications.hpp"
#include "Vitrine/ContentManagement/ContentProviders.hpp"
#include "Vitrine/ContentManagement/DownloadManager.hpp"
#include "Vitrine/ContentManagement/ProviderError.hpp"
#include "Vitrine/ContentManagement/StoreManager.hpp"
#include "Vitrine/Logger.hpp"
#include "Vitrine/Models/ScreensaverSettings.hpp"
#include "Vitrine/Models/VideoFile.hpp"

namespace vitrine {

namespace {

orbis::UserDefaults& defaults() {
    return orbis::UserDefaults::standard();
}

// An ErrorRef has to be rethrown to reach the exception inside. Anything that is not a
// std::exception is logged with the message alone, without the user info.
void logError(const bedrock::ErrorRef& error, const std::string& message,
              std::optional<bedrock::Dictionary> userInfo = std::nullopt) {
    try {
        error.rethrow();
    } catch (const std::exception& failure) {
        logger().error(failure, message, std::move(userInfo));
    } catch (...) {
        logger().error(message);
    }
}

// "2026-12-15 00:00:00 +0000"
std::string gmtText(bedrock::Date date) {
    // Rounds down, not towards zero, so a date half a second before 1970 becomes -1 and not 0.
    std::time_t seconds = static_cast<std::time_t>(std::floor(date.timeIntervalSince1970()));
    std::tm parts{};
    gmtime_r(&seconds, &parts);
    char text[40];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S +0000", &parts);
    return text;
}

// The application's side until the application delegate takes it over.
class DefaultHost final : public ContentHost {
public:
    std::string modelIdentifier() const override {
        if (const char* model = std::getenv("SIMULATOR_MODEL_IDENTIFIER")) return model;
        utsname name{};
        return uname(&name) == 0 ? name.machine : "";
    }
    UserInterfaceIdiom userInterfaceIdiom() const override {
        return vitrine::userInterfaceIdiom(orbis::ui::Device::current().userInterfaceIdiom());
    }
    InterfaceOrientation statusBarOrientation() const override { return InterfaceOrientation::unknown; }
    void setSettings(const ScreensaverSettings& settings) override { settings_ = settings; }

private:
    std::optional<ScreensaverSettings> settings_;
};

// Guards sharedHost and the fields of SharedSlot. It is not recursive, which is why shared() lets
// go of it while the manager starts.
std::mutex sharedMutex;
std::shared_ptr<ContentHost> sharedHost;

// The process's manager, and whether its start has ended: a thread other
// than the one making it waits for that.
struct SharedSlot {
    std::shared_ptr<ContentManager> manager;
    // Lets the making thread be told apart, so it can call shared() again during the start without
    // waiting for itself.
    std::thread::id maker;
    bool started = false;
    std::condition_variable startedChanged;
};

// Whether an asset of the items finds this record (an asset without a hash
// finds its address's record whatever its hash).
bool isNamedBy(const std::vector<VideoItem>& items, const VideoFile& file) {
    // An asset without an address names nothing. One with a hash must match both address and hash,
    // so when a catalog changes the hash at the same address, the record of the old hash is no
    // longer named.
    for (const auto& item : items)
        for (const auto& asset : item.assets)
            if (asset.sourceURL && asset.sourceURL == file.sourceURL() &&
                (!asset.sha256Hash || asset.sha256Hash == file.sha256Hash()))
                return true;
    return false;
}

// Downloaded files of records that no item names any more (but `kept`) are
// given up: the records lose their location, and each file that no record
// then names is removed. The file goes before the save, so a kill between
// leaves a record naming a missing file, which is downloaded again when it
// is needed and given up again at the next start otherwise.
void releaseUnlistedFiles(stowage::ManagedObjectContext& context, const std::vector<VideoItem>& items,
                          const std::optional<stowage::ManagedObjectID>& kept) {
    try {
        // Keyed by the address text, so two records that share a file lead to one check and one
        // removal.
        std::map<std::string, orbis::URL> released;
        for (const auto& object : context.fetch(VideoFile::fetchRequest())) {
            auto file = std::dynamic_pointer_cast<VideoFile>(object);
            if (!file || !file->sourceURL() || !file->fileRelativeURL() || (kept && file->objectID() == *kept) ||
                isNamedBy(items, *file))
                continue;
            released.emplace(file->fileRelativeURL()->absoluteString(), *file->fileRelativeURL());
            file->setFileRelativeURL(std::nullopt);
        }
        for (const auto& [text, location] : released) {
            // The check waits until the first pass has cleared all the locations. A file shared by
            // two released records then counts as unused, while one that a remaining record still
            // names stays on disk.
            stowage::FetchRequest request = VideoFile::fetchRequest();
            request.predicate = VideoFileLookupDescriptor{std::nullopt, std::nullopt, location}.predicate();
            if (context.count(request) == 0) DownloadManager::removeStoredFile(location);
        }
        if (!released.empty()) context.save();
    } catch (const std::exception& error) {
        logger().error(error, "Failed to update video record in OrbisStore");
    }
}

// The record of the last verified file, as stored.
std::optional<stowage::ManagedObjectID> storedVerifiedFileID() {
    // A missing entry, or an ID that is not text, gives nothing, and the release then spares no
    // file beyond those the catalog names.
    auto stored = defaults().dictionary(LastVerifiedFileKey);
    const bedrock::Value* uri = stored ? stored->find("videoFileID") : nullptr;
    return uri && uri->isText() ? stowage::ManagedObjectID::fromURIRepresentation(*uri->asText()) : std::nullopt;
}

}  // namespace

std::optional<DemoContext> demoContext(std::string_view rawValue) {
    // The match is exact, including case: "retail" gives nothing.
    if (rawValue == "Retail") return DemoContext::Retail;
    if (rawValue == "Channel") return DemoContext::Channel;
    return std::nullopt;
}

std::string rawValue(DemoContext context) {
    return context == DemoContext::Retail ? "Retail" : "Channel";
}

DemoContext currentDeviceContext() {
    auto configuration = defaults().dictionary(orbis::ManagedConfiguration::key);
    if (!configuration) return DemoContext::Channel;
    // The presence of the dictionary decides, not its contents: an empty RetailSettings still
    // means Retail, while a value of another type means Channel.
    const bedrock::Value* retail = configuration->find("RetailSettings");
    return retail && retail->isDictionary() ? DemoContext::Retail : DemoContext::Channel;
}

// MARK: - Creation

void ContentManager::setSharedHost(std::shared_ptr<ContentHost> host) {
    // The host is read only when shared() makes its manager, so it has to be set before the first
    // call of shared(); a later one does not reach the existing manager.
    std::lock_guard lock(sharedMutex);
    sharedHost = std::move(host);
}

ContentManager& ContentManager::shared() {
    // Never destroyed: worker threads may still use it while the process exits.
    static auto& slot = *new SharedSlot;
    std::unique_lock lock(sharedMutex);
    if (!slot.manager) {
        // Reachable before its start posts anything: an observer of the
        // start-up notifications may ask for it on this thread.
        slot.manager = create(sharedHost ? sharedHost : std::make_shared<DefaultHost>());
        slot.maker = std::this_thread::get_id();
        // start() can bring this same thread back into shared(), which would deadlock if the lock
        // were still held. Other threads that get in meanwhile find the manager already set and go
        // to the wait below.
        lock.unlock();
        slot.manager->start();
        lock.lock();
        slot.started = true;
        slot.startedChanged.notify_all();
    } else if (slot.maker != std::this_thread::get_id()) {
        // The condition is checked under the lock before sleeping, so a thread that comes after
        // the start has ended passes straight through, and a spurious wake goes back to sleep.
        slot.startedChanged.wait(lock, [&] { return slot.started; });
    }
    // The making thread can get here in the middle of the start; it then receives a manager whose
    // start() has not returned.
    return *slot.manager;
}

// Gives a manager of its own, apart from the shared one. Creation and start are two steps because
// start() hands out shared and weak pointers to the manager, which do not work inside its
// constructor.
std::shared_ptr<ContentManager> ContentManager::make(std::shared_ptr<ContentHost> host) {
    auto manager = create(std::move(host));
    manager->start();
    return manager;
}

std::shared_ptr<ContentManager> ContentManager::create(std::shared_ptr<ContentHost> host) {
    // Read once and kept: a configuration that changes later does not turn a running manager from
    // Channel to Retail or back.
    DemoContext context = currentDeviceContext();
    std::shared_ptr<VideoContentProvider> provider;
    try {
        if (context == DemoContext::Channel)
            provider = ChannelContentProvider::make();
        else
            provider = RetailContentProvider::standardProvider();
    } catch (const std::exception& error) {
        // No source of items: the manager stays, with nothing to play.
        logger().error(error, "Error setting up ContentManager.");
    }
    return std::make_shared<ContentManager>(std::move(host), std::move(provider), context);
}

void ContentManager::start() {
    // Only Channel reads settings from its catalog. The callback holds the manager strongly, so it
    // lives until the answer comes. On failure the host keeps the settings it has; a catalog
    // without settings resets them to the defaults.
    if (auto channel = std::dynamic_pointer_cast<ChannelContentProvider>(provider_)) {
        channel->fetchPlist([self = shared_from_this(), url = channel->plistURL()](FailableResult<VideoPlist> plist) {
            if (plist.isFailure())
                return logError(plist.error(), "Unable to parse screensaver settings.",
                                bedrock::Dictionary{{"catalogURL", loggedAddress(url)}});
            if (plist.body()->Settings)
                self->host_->setSettings(*plist.body()->Settings);
            else
                self->host_->setSettings(ScreensaverSettings(false, std::nullopt, std::nullopt, std::nullopt));
        });
    }
    if (context_ == DemoContext::Retail && provider_) setupAutorefreshTimer();
    // Runs ahead of the refresh, so it works from the catalog cached by the last run. The
    // observers are then in place before refreshContent() can lead to a download, so its end is
    // not missed.
    releaseFilesOfEarlierCatalogs();
    observeDownloads();
    refreshContent();
}

// Files that the last catalog no longer names go; the last verified one
// stays until its replacement plays. Without a store, once it opens.
void ContentManager::releaseFilesOfEarlierCatalogs() {
    auto cached = cachedVideoItems();
    // No cached catalog means it is unknown which files are still listed, so nothing is released.
    // Treating that as an empty list would give up all files but the verified one.
    if (!cached || !StoreManager::shared().isAvailable()) return;
    auto store = StoreManager::shared().viewContext();
    // The items and the kept ID are copied now, so the block works on the state of this moment
    // even if the selection or catalog changes before it runs.
    store->perform([store, items = std::move(*cached), kept = storedVerifiedFileID()] {
        releaseUnlistedFiles(*store, items, kept);
    });
}

ContentManager::ContentManager(std::shared_ptr<ContentHost> host, std::shared_ptr<VideoContentProvider> provider,
                               DemoContext context)
    : host_(std::move(host)), provider_(std::move(provider)), context_(context) {
    // The last catalog fills in until the first fetch ends, so a stored selection can already be
    // found and played.
    videoItems_ = cachedVideoItems().value_or(std::vector<VideoItem>{});
}

ContentManager::~ContentManager() {
    // The timers were also added to the main run loop, so dropping the members alone would not be
    // a sure way to stop them.
    if (autoUpdateTimer_) autoUpdateTimer_->invalidate();
    if (retryTimer_) retryTimer_->invalidate();
    if (catalogRetryTimer_) catalogRetryTimer_->invalidate();
}

void ContentManager::observeDownloads() {
    // Made now: on its way it clears what transfers of an ended process left behind.
    DownloadManager::shared();
    // The observers are kept in this manager's members; a strong pointer in their blocks would be
    // a cycle that keeps the manager alive for good.
    std::weak_ptr<ContentManager> weak = weak_from_this();
    auto& center = orbis::NotificationCenter::defaultCenter();
    finishedObserver_ = center.addObserver(VideoDownloadDidFinish, nullptr, orbis::DispatchQueue::main(),
                                           [weak](const orbis::Notification&) {
                                               auto self = weak.lock();
                                               if (!self) return;
                                               // A finished download starts the pauses over. The
                                               // pending timer has to go before the update, because
                                               // while it is valid waitsOutBackoff() would hold
                                               // back a new request for the file it waits for.
                                               self->retryDelay_ = RetrySchedule::first;
                                               if (self->retryTimer_) self->retryTimer_->invalidate();
                                               self->updatePlayingContent();
                                           });
    erroredObserver_ = center.addObserver(VideoDownloadErrored, nullptr, orbis::DispatchQueue::main(),
                                          [weak](const orbis::Notification&) {
                                              if (auto self = weak.lock()) self->downloadFailed();
                                          });
    // The store opened late: what plays is looked up again.
    storeOpenedObserver_ = center.addObserver(VideoStoreDidOpen, nullptr, orbis::DispatchQueue::main(),
                                              [weak](const orbis::Notification&) {
                                                  auto self = weak.lock();
                                                  if (!self) return;
                                                  self->releaseFilesOfEarlierCatalogs();
                                                  self->updatePlayingContent();
                                              });
}

// The selected file is asked for again after the pause; until then what
// plays (the item's last verified file, or nothing) stays.
void ContentManager::downloadFailed() {
    // A further failure of the file already being waited for neither restarts nor lengthens the
    // pause. If the selection has moved to another file, the old timer is dropped and a new one is
    // set for that file.
    if (retryTimer_ && retryTimer_->isValid() && backoffFileID_ == selectedFileID_) return;
    if (retryTimer_) retryTimer_->invalidate();
    backoffFileID_ = selectedFileID_;
    logger().info("Retrying the download in " + std::to_string(retryDelay_.count()) + " s.");
    // This call also moves retryDelay_ on, so the pause logged above is the one used now and the
    // next failure waits by the schedule's following value.
    retryTimer_ = scheduleRetry(retryDelay_, [](ContentManager& self) { self.updatePlayingContent(); });
}

// Runs `step` once after `delay`, which then moves on to the schedule's next pause.
std::shared_ptr<orbis::Timer> ContentManager::scheduleRetry(std::chrono::seconds& delay,
                                                            void (*step)(ContentManager&)) {
    // The timer holds only a weak pointer, and `step` is a plain function that can capture
    // nothing, so a pending retry does not keep the manager alive.
    std::weak_ptr<ContentManager> weak = weak_from_this();
    auto timer =
        orbis::Timer::create(orbis::Seconds(static_cast<double>(delay.count())), false, [weak, step](orbis::Timer&) {
            if (auto self = weak.lock()) step(*self);
        });
    orbis::RunLoop::main().add(timer);
    // The delay is passed by reference and changed only after the timer was made: a value of 10 s
    // fires this timer after 10 s and leaves the following pause for the next call.
    delay = RetrySchedule::after(delay);
    return timer;
}

// MARK: - Refresh

void ContentManager::refreshContent(std::function<void()> completion) {
    // There is no provider when create() failed to make one. The completion still runs, so a
    // caller waiting for the end of the refresh is not left hanging.
    if (!provider_) {
        logger().error(ProviderError::noPlistFound(), "Failed to get Video Items.");
        if (completion) completion();
        return;
    }
    std::weak_ptr<ContentManager> weak = weak_from_this();
    bedrock::Dictionary where;
    if (auto url = provider_->catalogURL()) where.set("catalogURL", loggedAddress(*url));
    provider_->fetchVideoItems([weak, completion, where](FailableResult<std::vector<VideoItem>> result) {
        auto apply = [weak, completion, where, result = std::move(result)]() mutable {
            // Looked up here, on the main thread and at the moment of use, because the manager may
            // have gone while the result was on its way. The completion runs even then.
            auto self = weak.lock();
            if (result.isFailure()) {
                logError(result.error(), "Failed to get Video Items.", where);
                // The items in memory and in the cache are left as they were, so the earlier
                // catalog goes on playing through a failed fetch.
                if (self) self->catalogFetchFailed();
            } else {
                bedrock::Dictionary fetched = where;
                fetched.set("items", static_cast<std::int64_t>(result.body()->size()));
                logger().info("Fetched the video catalog", std::move(fetched));
                if (self) {
                    // Any successful fetch, nightly or retried, ends the retries: the pause
                    // returns to its first value and a pending timer is cancelled.
                    self->catalogRetryDelay_ = RetrySchedule::first;
                    if (self->catalogRetryTimer_) self->catalogRetryTimer_->invalidate();
                    self->handleUpdateItems(std::move(*result.body()));
                }
            }
            if (completion) completion();
        };
        // The provider may answer on another thread, but the manager's state is changed on the
        // main one. An answer that is already there is applied at once, so the completion can run
        // before refreshContent() returns.
        if (orbis::DispatchQueue::isMainThread())
            apply();
        else
            orbis::DispatchQueue::main().async(std::move(apply));
    });
}

// A Retail catalog that could not be fetched (the network or its server not
// up yet) is asked for again after a pause that doubles up to the longest,
// until a fetch succeeds; the nightly refresh goes on beside it.
void ContentManager::catalogFetchFailed() {
    // With a retry already pending, a nightly refresh that fails as well adds no second timer and
    // does not lengthen the pause.
    if (context_ != DemoContext::Retail || (catalogRetryTimer_ && catalogRetryTimer_->isValid())) return;
    logger().info("Retrying the catalog in " + std::to_string(catalogRetryDelay_.count()) + " s.");
    catalogRetryTimer_ = scheduleRetry(catalogRetryDelay_, [](ContentManager& self) { self.refreshContent(); });
}

// Puts a fetched catalog in place of the old one while keeping the selection if its ID is still
// listed. `holds` captures `stored` by reference, so after the second read below it tests the new
// value.
void ContentManager::handleUpdateItems(std::vector<VideoItem> items) {
    auto stored = defaults().string(SelectedVideoKey);
    auto holds = [&](const std::vector<VideoItem>& list) {
        return stored &&
               std::any_of(list.begin(), list.end(), [&](const VideoItem& item) { return item.id == *stored; });
    };
    // The selection must be cleared while the old list is still in place. setSelectedVideo() finds
    // the current item by looking in videoItems_; with the new list there it would see no
    // selection, return early and leave the stale ID in the defaults.
    if (holds(videoItems_) && !holds(items)) setSelectedVideo(std::nullopt);
    videoItems_ = std::move(items);
    cacheVideoItems();
    // The content picker lists the new items (also on its first visit).
    orbis::NotificationCenter::defaultCenter().post(VideoItemsDidChange);
    // Read again, because the call above may have removed the ID and observers of the notification
    // may have chosen another item.
    stored = defaults().string(SelectedVideoKey);
    // The item keeps its ID but may carry other assets now, so playback is brought up to date even
    // though the selection has not changed.
    if (holds(videoItems_)) return updatePlayingContent();
    if (context_ == DemoContext::Channel) {
        // Channel falls back to the first item in catalog order that is live and fits the device.
        // Retail makes no choice of its own here.
        auto first = std::find_if(videoItems_.begin(), videoItems_.end(),
                                  [&](const VideoItem& item) { return isLiveAndCompatible(item); });
        if (first != videoItems_.end())
            setSelectedVideo(*first);
        else
            logger().error("No video to play on this device");
    }
    // With nothing selected, this clears what the screensaver was playing.
    updatePlayingContent();
}

bool ContentManager::isLiveAndCompatible(const VideoItem& item) const {
    // An item without a date is live at once; one whose date equals the present moment is not live
    // yet.
    bool live = !item.goLive || *item.goLive < orbis::Clock::current().now();
    return live && item.isCompatibleWithDevice(host_->modelIdentifier(), host_->userInterfaceIdiom());
}

// Only the device is checked here, not the go-live date, so the result can include items that the
// automatic choice in handleUpdateItems() would pass over.
std::vector<VideoItem> ContentManager::compatibleVideoItems() const {
    std::vector<VideoItem> items;
    for (const auto& item : videoItems_)
        if (item.isCompatibleWithDevice(host_->modelIdentifier(), host_->userInterfaceIdiom())) items.push_back(item);
    return items;
}

std::optional<std::vector<VideoItem>> ContentManager::cachedVideoItems() const {
    auto data = defaults().data(CachedVideoItemsKey);
    // Nothing cached is kept apart from an empty list, and data that cannot be decoded counts as
    // nothing cached; releaseFilesOfEarlierCatalogs() depends on the difference.
    if (!data) return std::nullopt;
    try {
        return bedrock::PropertyListDecoder().decode<std::vector<VideoItem>>(*data);
    } catch (const std::exception& error) {
        logger().error(error, "Couldn't decode cached videoItems.");
        return std::nullopt;
    }
}

void ContentManager::cacheVideoItems() const {
    try {
        defaults().set(CachedVideoItemsKey, bedrock::PropertyListEncoder().encode(videoItems_));
    } catch (const std::exception& error) {
        logger().error(error, "Unable to encode videoItems as Plist.");
    }
}

// MARK: - Selection

std::optional<VideoItem> ContentManager::selectedVideo() const {
    // Only the ID is stored, and the item is looked up afresh in the current list. An ID that the
    // list does not hold reads as no selection, though it stays in the defaults.
    auto stored = defaults().string(SelectedVideoKey);
    if (!stored) return std::nullopt;
    for (const auto& item : videoItems_)
        if (item.id == *stored) return item;
    return std::nullopt;
}

void ContentManager::setSelectedVideo(const std::optional<VideoItem>& item) {
    auto current = selectedVideo();
    // Items are compared by ID alone, so passing the same item with changed assets does nothing
    // here; handleUpdateItems() covers that case by updating playback itself.
    if ((!item && !current) || (item && current && item->id == current->id)) return;
    auto& center = orbis::NotificationCenter::defaultCenter();
    if (item) {
        logger().info("New video selected, ID: " + item->id + ", Label: " + item->label.value_or("No Label"));
        // Stored before the notification goes out, so an observer that asks for selectedVideo()
        // gets the new item.
        defaults().set(SelectedVideoKey, item->id);
        center.post(SelectedItemDidChange, nullptr, bedrock::Dictionary{{"SelectedVideoItemID", item->id}});
    } else {
        logger().info("Selected video set to nil.");
        defaults().removeObject(SelectedVideoKey);
        center.post(SelectedItemDidChange);
    }
    // A new selection starts its downloads without a pause.
    retryDelay_ = RetrySchedule::first;
    if (retryTimer_) retryTimer_->invalidate();
    // A coordinate chosen for the previous item does not carry over. If one was stored, this call
    // updates playback itself; if none was, it returns early, and the update on the next line is
    // the one that starts the new item.
    setSelectedCoordinate(std::nullopt);
    updatePlayingContent();
    defaults().synchronize();
}

std::optional<Coordinate> ContentManager::selectedCoordinate() const {
    auto stored = defaults().string(SelectedCoordinateKey);
    return stored ? Coordinate::fromRawValue(*stored) : std::nullopt;
}

void ContentManager::setSelectedCoordinate(const std::optional<Coordinate>& coordinate) {
    auto current = selectedCoordinate();
    // Setting the stored coordinate again, or clearing one that is not there, stops here, without
    // restarting playback or writing the defaults.
    if ((!coordinate && !current) || (coordinate && current && coordinate->rawValue() == current->rawValue())) return;
    if (coordinate)
        defaults().set(SelectedCoordinateKey, coordinate->rawValue());
    else
        defaults().removeObject(SelectedCoordinateKey);
    updatePlayingContent();
    defaults().synchronize();
}

void ContentManager::setScreensaver(std::shared_ptr<ContentScreensaver> screensaver) {
    // Compared before the member is replaced. Setting the same screensaver again does not restart
    // playback; a null one is stored, and updatePlayingContent() then does nothing until another
    // is set.
    bool changed = screensaver && screensaver != screensaver_;
    screensaver_ = std::move(screensaver);
    if (changed) updatePlayingContent();
}

// MARK: - Playback

std::optional<VideoAsset> ContentManager::currentAsset(const VideoItem& item) const {
    // The orientation and the coordinate are read at each call, so the same item can give a
    // different asset when either has changed.
    return item.assetForDevice(host_->modelIdentifier(), host_->userInterfaceIdiom(),
                               OrientationMask::fromOrientation(host_->statusBarOrientation()), selectedCoordinate());
}

// Unset values mean no rotation, no synchronized playback, all ways of leaving allowed and all
// orientations. The orientations come from the asset, the rest from the item.
PlaybackOptions ContentManager::playbackOptions(const VideoItem& item, const VideoAsset& asset) {
    return PlaybackOptions{item.rotation.value_or(0),
                           item.synchronizedPlayback.value_or(false),
                           item.disableAppExit.value_or(false),
                           item.disableMotionToExit.value_or(false),
                           item.disableTouchToExit.value_or(false),
                           asset.orientations.value_or(OrientationMask::all)};
}

// Brings the screen in line with the stored selection, and can be called whenever something it
// depends on has changed. It goes from item to asset to file record; a record with a file on disk
// is played, otherwise the last verified file stands in while the download is asked for. Without a
// screensaver nothing is fetched or downloaded.
void ContentManager::updatePlayingContent() {
    if (!screensaver_) return;
    auto item = selectedVideo();
    if (!item) return screensaver_->clearPlayback();
    auto asset = currentAsset(*item);
    if (!asset) {
        logger().info("No assets for this item matched this device.");
        return screensaver_->clearPlayback();
    }
    std::weak_ptr<ContentManager> weak = weak_from_this();
    // Held strongly, so the answer goes to the screensaver that was set when the file was asked
    // for, even if another has been set since.
    auto screensaver = screensaver_;
    PlaybackOptions options = playbackOptions(*item, *asset);
    // The coordinate and the item ID are copied with the request, so a file is remembered under
    // the selection that asked for it and not under one made in the meantime.
    auto coordinate = selectedCoordinate();
    std::string itemID = item->id;
    asset->fetchFile(
        [weak, screensaver, options, itemID, coordinate](FailableResult<std::shared_ptr<VideoFile>> result) {
            if (result.isFailure()) return logError(result.error(), "Failed to get file for assset.");
            std::shared_ptr<VideoFile> file = *result.body();
            auto self = weak.lock();
            // Noted before it is known whether the file is there, because downloadFailed() ties
            // its pause to this ID.
            if (self) self->selectedFileID_ = file->objectID();
            std::optional<orbis::URL> location = file->fileURL();
            std::error_code error;
            // With the error code the check does not throw, and a path that cannot be examined
            // counts as missing. A record without a source address skips this, as there would be
            // nowhere to download it from again.
            if (location && file->sourceURL() && !std::filesystem::exists(location->filePath(), error)) {
                // The recorded file is gone: forget it and download it again.
                logger().info("Downloaded file is missing; downloading it again.",
                              bedrock::Dictionary{{"sourceURL", loggedAddress(*file->sourceURL())}});
                file->setFileRelativeURL(std::nullopt);
                StoreManager::shared().save(StoreManager::shared().viewContext());
                location.reset();
            }
            if (location) {
                if (self) self->rememberVerifiedFile(itemID, coordinate, *file);
                return screensaver->play(file, options);
            }
            // Until its replacement is complete, the item's last verified file goes on.
            if (auto previous = self ? self->lastVerifiedFile(itemID, coordinate, *file) : nullptr)
                screensaver->play(previous, options);
            else
                screensaver->clearPlayback();
            // While the pause for this very file lasts, the retry timer will ask for it. Another
            // file is not held back by that pause and is downloaded at once.
            if (self && self->waitsOutBackoff(*file)) return;
            DownloadManager::shared().downloadFile(file);
        });
}

namespace {

// The part of the stored entry that says what the file was played for. Storing and looking up both
// build it here, so the two can be compared as whole dictionaries.
bedrock::Dictionary verifiedFileEntry(const std::string& itemID, const std::optional<Coordinate>& coordinate) {
    bedrock::Dictionary entry{{"videoItemID", itemID}};
    if (coordinate) entry.set("coordinate", coordinate->rawValue());
    return entry;
}

}  // namespace

void ContentManager::rememberVerifiedFile(const std::string& itemID, const std::optional<Coordinate>& coordinate,
                                          const VideoFile& file) {
    // A file whose record has only a temporary ID is played but not remembered.
    if (file.objectID().isTemporaryID()) return;
    bedrock::Dictionary entry = verifiedFileEntry(itemID, coordinate);
    entry.set("videoFileID", file.objectID().uriRepresentation());
    // Playing the remembered file again ends here, so the defaults are written and old files
    // released only when the file, item or coordinate differs.
    if (defaults().dictionary(LastVerifiedFileKey) == entry) return;
    defaults().set(LastVerifiedFileKey, entry);
    // Written out before the old files are released, so a process that ends in between finds the
    // entry naming the new file, not one that is being removed.
    defaults().synchronize();
    // A new file plays: what it replaced, and whatever else the catalog no
    // longer names, goes.
    releaseUnlistedFiles(*StoreManager::shared().viewContext(), videoItems_, file.objectID());
}

std::shared_ptr<VideoFile> ContentManager::lastVerifiedFile(const std::string& itemID,
                                                            const std::optional<Coordinate>& coordinate,
                                                            const VideoFile& replacement) const {
    // Finds a file to play until `replacement` is there. The stored entry must be for the same
    // item and coordinate, lead to a different record, and have its file still on disk; if any of
    // these fails the answer is null and the caller clears the screen.
    auto stored = defaults().dictionary(LastVerifiedFileKey);
    if (!stored) return nullptr;
    const bedrock::Value* uri = stored->find("videoFileID");
    auto id = uri && uri->isText() ? stowage::ManagedObjectID::fromURIRepresentation(*uri->asText()) : std::nullopt;
    bedrock::Dictionary key = *stored;
    // What is left without the file's ID must match exactly. An entry for item "A" with a
    // coordinate does not serve a request for "A" without one, nor the reverse.
    key.erase("videoFileID");
    if (!id || *id == replacement.objectID() || key != verifiedFileEntry(itemID, coordinate)) return nullptr;
    std::shared_ptr<VideoFile> file;
    try {
        file = std::dynamic_pointer_cast<VideoFile>(StoreManager::shared().viewContext()->existingObject(*id));
    } catch (const std::exception&) {
        // A record that can no longer be read just means there is nothing to stand in, so it is
        // not logged.
        return nullptr;
    }
    auto location = file ? file->fileURL() : std::nullopt;
    std::error_code error;
    if (!location || !std::filesystem::is_regular_file(location->filePath(), error)) return nullptr;
    return file;
}

bool ContentManager::waitsOutBackoff(const VideoFile& file) const {
    // The ID matters as well as the timer: a pause begun for one file must not delay another that
    // has been selected since.
    return retryTimer_ && retryTimer_->isValid() && backoffFileID_ == file.objectID();
}

std::shared_ptr<VideoFile> ContentManager::fetchCurrentFile() const {
    // Null covers several cases: no file asked for yet, a record that cannot be read, which is
    // also logged, and an object that is not a VideoFile.
    if (!selectedFileID_) return nullptr;
    std::shared_ptr<VideoFile> file;
    auto context = StoreManager::shared().viewContext();
    // Waits for the block to end, which is what allows it to capture the local variable by
    // reference and fill it in.
    context->performAndWait([&] {
        try {
            file = std::dynamic_pointer_cast<VideoFile>(context->existingObject(*selectedFileID_));
        } catch (const std::exception& error) {
            logger().error(error, "Failed to get VideoFile with ID.",
                           bedrock::Dictionary{{"videoFileID", selectedFileID_->uriRepresentation()}});
        }
    });
    return file;
}

void ContentManager::fetchCurrentFile(
    std::function<void(FailableResult<std::shared_ptr<VideoFile>>)> completion) const {
    using Result = FailableResult<std::shared_ptr<VideoFile>>;
    // In this case the completion runs before the function returns; otherwise it is called from
    // the context's block. Callers have to cope with both.
    if (!selectedFileID_)
        return completion(Result::failure(ContentManagerError(ContentManagerErrorCase::noSelectedFile)));
    auto context = StoreManager::shared().viewContext();
    // The ID is copied because a new selection may replace selectedFileID_ before the block runs;
    // the caller gets the file that was current when it asked.
    context->perform([context, id = *selectedFileID_, completion = std::move(completion)] {
        try {
            auto file = std::dynamic_pointer_cast<VideoFile>(context->existingObject(id));
            // An object of another type gives noSuchFile, while a lookup that throws passes its
            // own error on below.
            if (!file) return completion(Result::failure(ContentManagerError(ContentManagerErrorCase::noSuchFile)));
            completion(Result::success(file));
        } catch (const std::exception& error) {
            logger().error(error, "Failed to get VideoFile with ID.",
                           bedrock::Dictionary{{"videoFileID", id.uriRepresentation()}});
            completion(Result::failure(bedrock::ErrorRef(std::current_exception())));
        }
    });
}

// MARK: - Nightly refresh

void ContentManager::setupAutorefreshTimer() {
    auto stored = defaults().date(NextRefreshDateKey);
    bedrock::Date now = orbis::Clock::current().now();
    bedrock::Date next;
    // A stored date still to come is kept, so restarting does not move the refresh. One that is
    // missing or past is replaced by the next midnight; the missed refresh needs no making up, as
    // start() refreshes anyway.
    if (stored && now < *stored) {
        next = *stored;
    } else {
        next = nextAutorefreshDate(now);
        defaults().set(NextRefreshDateKey, next);
    }
    logger().info("Scheduling next autorefresh for: " + gmtText(next));
    scheduleNextAutoupdate(next);
}

void ContentManager::scheduleNextAutoupdate(bedrock::Date date) {
    logger().info("Scheduling next autorefresh for: " + gmtText(date));
    // The earlier timer is stopped before its pointer is overwritten, so no two nightly timers run
    // side by side.
    if (autoUpdateTimer_) autoUpdateTimer_->invalidate();
    std::weak_ptr<ContentManager> weak = weak_from_this();
    // Fires once at a fixed date; the handler sets up the following night, working out the date
    // anew each time.
    autoUpdateTimer_ = orbis::Timer::create(date, orbis::Seconds(0), false, [weak](orbis::Timer& timer) {
        if (auto self = weak.lock()) self->handleAutoUpdateTimerFired(timer.fireDate());
    });
    orbis::RunLoop::main().add(autoUpdateTimer_);
}

// The next date counts from the later of the fire date and the present. Due on the 3rd at 00:00
// but fired on the 5th at 10:00, it refreshes once and goes on to the 6th at 00:00. If the clock
// reads slightly before the fire date, the fire date counts, so the same midnight is not scheduled
// twice.
void ContentManager::handleAutoUpdateTimerFired(bedrock::Date fireDate) {
    logger().info("Autorefresh timer was fired.");
    // The next night is scheduled without waiting for the result, so a failed fetch does not end
    // the nightly refreshes.
    refreshContent();
    // Late when the clock was set past midnights: one refresh, then the next midnight to come.
    bedrock::Date next = nextAutorefreshDate(std::max(fireDate, orbis::Clock::current().now()));
    defaults().set(NextRefreshDateKey, next);
    scheduleNextAutoupdate(next);
}

// Gives the first midnight after `previous` in the current calendar. 31 December 14:30 becomes day
// 32 at 00:00:00, which calendar.date() has to carry over to 1 January. Counting in days and not
// adding 24 hours keeps the result at midnight when the clocks change; a date exactly at midnight
// gives the following one.
bedrock::Date ContentManager::nextAutorefreshDate(bedrock::Date previous) {
    orbis::Calendar calendar = orbis::Calendar::current();
    orbis::DateComponents day = calendar.components(previous);
    day.day += 1;
    day.hour = day.minute = day.second = 0;
    return calendar.date(day);
}

}  // namespace vitrine
