#pragma once
// The application's content coordinator: the store context and its catalog
// provider, the current items and their cached copy, the selected item and
// video-wall cell (kept in the user defaults), the screensaver it drives, and
// in a Retail store the nightly refresh at local midnight, and a failed
// catalog fetch tried again after a pause that doubles from 5 s to 5 min.
//
// Everything runs on the main thread; a retail catalog that arrives on the
// catalog session's queue is applied on the main queue. A failing download is
// asked for again after a pause that doubles from 5 s to 5 min, reset by a
// finished download or a new selection; nothing asks for it sooner. While the
// selected item's file downloads or fails, the item's last played file (same
// item and cell, still on disk) goes on playing, also after a restart. When
// a new file plays for them, and at start-up, downloaded files that no item
// of the catalog names any more are removed. While the store cannot be opened
// nothing new is looked up and what plays goes on; once it opens
// (VideoStoreDidOpen) the selected item's file is looked up again.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "BedrockValue/Value.hpp"
#include "Orbis/NotificationCenter.hpp"
#include "Stowage/ManagedObjectID.hpp"
#include "Vitrine/ContentManagement/ContentUtilities.hpp"
#include "Vitrine/Models/GridGeometry.hpp"
#include "Vitrine/Models/Orientation.hpp"
#include "Vitrine/Models/PlaybackOptions.hpp"
#include "Vitrine/Models/VideoItem.hpp"

namespace orbis {
class Timer;
}

namespace vitrine {

class VideoContentProvider;
class VideoFile;
class ScreensaverSettings;

inline constexpr const char* SelectedVideoKey = "SelectedVideo";
inline constexpr const char* SelectedCoordinateKey = "SelectedCoordinate";
inline constexpr const char* CachedVideoItemsKey = "CachedVideoItems";
inline constexpr const char* NextRefreshDateKey = "NextRefreshDate";
// The file record last played for the selected item and cell: what goes on
// playing while a replacement downloads or keeps failing.
inline constexpr const char* LastVerifiedFileKey = "LastVerifiedFile";

enum class DemoContext { Retail, Channel };
std::optional<DemoContext> demoContext(std::string_view rawValue);  // "Retail", "Channel"; exact
std::string rawValue(DemoContext context);
// Retail when the managed configuration holds a dictionary under
// "RetailSettings", Channel otherwise.
DemoContext currentDeviceContext();

// What the content manager drives: the attract loop's screensaver.
class ContentScreensaver {
public:
    virtual ~ContentScreensaver() = default;
    virtual void play(const std::shared_ptr<VideoFile>& file, const PlaybackOptions& options) = 0;
    virtual void clearPlayback() = 0;
    // Why the record's file could not be played, while it is not tried again;
    // none when it plays or was never tried.
    virtual std::optional<std::string> playbackError(const stowage::ManagedObjectID&) const { return std::nullopt; }
};

// What the content manager reads of the application and gives it.
class ContentHost {
public:
    virtual ~ContentHost() = default;
    virtual std::string modelIdentifier() const = 0;
    virtual UserInterfaceIdiom userInterfaceIdiom() const = 0;
    virtual InterfaceOrientation statusBarOrientation() const = 0;
    // A Channel catalog's settings replace the application's once, at creation.
    virtual void setSettings(const ScreensaverSettings& settings) = 0;
};

class ContentManager : public std::enable_shared_from_this<ContentManager> {
public:
    // The process's instance, made on first use with the installed host. On
    // the thread making it, it is there from before its start: an observer
    // of the start-up notifications reaches it. Other threads wait for the
    // start to end.
    static ContentManager& shared();
    // The host shared() is made with; set before its first use.
    static void setSharedHost(std::shared_ptr<ContentHost> host);

    // Creation as at start-up: the context, its provider (none when it cannot
    // be made: "Error setting up ContentManager." is logged, nothing plays),
    // the Channel catalog's settings, the Retail refresh timer, the observers
    // and a first refresh.
    static std::shared_ptr<ContentManager> make(std::shared_ptr<ContentHost> host);
    // A manager over a given provider (none allowed); nothing started.
    ContentManager(std::shared_ptr<ContentHost> host, std::shared_ptr<VideoContentProvider> provider,
                   DemoContext context);
    ~ContentManager();
    ContentManager(const ContentManager&) = delete;
    ContentManager& operator=(const ContentManager&) = delete;

    DemoContext context() const { return context_; }
    const std::shared_ptr<VideoContentProvider>& provider() const { return provider_; }
    const std::vector<VideoItem>& videoItems() const { return videoItems_; }

    const std::shared_ptr<ContentScreensaver>& screensaver() const { return screensaver_; }
    void setScreensaver(std::shared_ptr<ContentScreensaver> screensaver);

    std::optional<VideoItem> selectedVideo() const;
    void setSelectedVideo(const std::optional<VideoItem>& item);
    std::optional<Coordinate> selectedCoordinate() const;
    void setSelectedCoordinate(const std::optional<Coordinate>& coordinate);

    // Fetches the items; the completion runs once on the main queue after
    // the fetch ended (at once for a local catalog).
    void refreshContent(std::function<void()> completion = nullptr);
    void handleUpdateItems(std::vector<VideoItem> items);
    std::optional<std::vector<VideoItem>> cachedVideoItems() const;
    void cacheVideoItems() const;
    std::vector<VideoItem> compatibleVideoItems() const;

    void updatePlayingContent();
    std::optional<VideoAsset> currentAsset(const VideoItem& item) const;
    static PlaybackOptions playbackOptions(const VideoItem& item, const VideoAsset& asset);
    std::shared_ptr<VideoFile> fetchCurrentFile() const;
    void fetchCurrentFile(std::function<void(FailableResult<std::shared_ptr<VideoFile>>)> completion) const;

    void setupAutorefreshTimer();
    void scheduleNextAutoupdate(bedrock::Date date);
    void handleAutoUpdateTimerFired(bedrock::Date fireDate);
    // The local midnight that begins the day after `previous`'s day.
    static bedrock::Date nextAutorefreshDate(bedrock::Date previous);
    const std::shared_ptr<orbis::Timer>& autoUpdateTimer() const { return autoUpdateTimer_; }

    // The pause before a failed download is asked for again.
    std::chrono::seconds retryDelay() const { return retryDelay_; }
    // The pause before a failed Retail catalog fetch is tried again.
    std::chrono::seconds catalogRetryDelay() const { return catalogRetryDelay_; }

private:
    // make() in two steps: the manager, then everything that may post.
    static std::shared_ptr<ContentManager> create(std::shared_ptr<ContentHost> host);
    void start();
    void observeDownloads();
    void releaseFilesOfEarlierCatalogs();
    void downloadFailed();
    void catalogFetchFailed();
    std::shared_ptr<orbis::Timer> scheduleRetry(std::chrono::seconds& delay, void (*step)(ContentManager&));
    void rememberVerifiedFile(const std::string& itemID, const std::optional<Coordinate>& coordinate,
                              const VideoFile& file);
    std::shared_ptr<VideoFile> lastVerifiedFile(const std::string& itemID, const std::optional<Coordinate>& coordinate,
                                                const VideoFile& replacement) const;
    bool waitsOutBackoff(const VideoFile& file) const;
    bool isLiveAndCompatible(const VideoItem& item) const;

    std::shared_ptr<ContentHost> host_;
    std::shared_ptr<ContentScreensaver> screensaver_;
    std::shared_ptr<VideoContentProvider> provider_;
    DemoContext context_;
    std::shared_ptr<orbis::Timer> autoUpdateTimer_;
    std::vector<VideoItem> videoItems_;
    std::optional<stowage::ManagedObjectID> selectedFileID_;
    std::chrono::seconds retryDelay_ = RetrySchedule::first;
    std::shared_ptr<orbis::Timer> retryTimer_;
    std::optional<stowage::ManagedObjectID> backoffFileID_;  // the file the pending retry is for
    std::chrono::seconds catalogRetryDelay_ = RetrySchedule::first;
    std::shared_ptr<orbis::Timer> catalogRetryTimer_;
    orbis::NotificationCenter::ObserverToken finishedObserver_;
    orbis::NotificationCenter::ObserverToken erroredObserver_;
    orbis::NotificationCenter::ObserverToken storeOpenedObserver_;
};

// Standard errors of fetchCurrentFile.
enum class ContentManagerErrorCase { noSelectedFile, noSuchFile };
struct ContentManagerError : std::exception {
    ContentManagerErrorCase errorCase;
    explicit ContentManagerError(ContentManagerErrorCase c) : errorCase(c) {}
    const char* what() const noexcept override {
        return errorCase == ContentManagerErrorCase::noSelectedFile ? "noSelectedFile" : "noSuchFile";
    }
};

}  // namespace vitrine
