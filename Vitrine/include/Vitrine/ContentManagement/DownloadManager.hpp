#pragma once
// Downloads the video file of one VideoFile record into "ScreensaverContent"
// in the application-support folder and writes the file's location, relative
// to the data container's root, back into the record it was started for.
// A download is one record's address and hash; one download at a time:
// asking for another cancels the running one.
//
// A finished body is checked (its announced length, and the record's SHA-256
// when it has one), copied to a temporary name in the content folder and
// renamed over the destination, so an older file is never lost half-way. A
// copy that fails (a full disk) fails the download with an error shown to
// staff. Files are written relative to the content folder opened from the
// data root without following links. File names are the address's last
// component made safe; two
// addresses that share it get distinct names. Partial copies that a killed
// process left are removed when the manager is made. Notifications:
// ContentNotifications.hpp.
//
// downloadFile() and runningTask() are called on the main queue; the
// session's callbacks run on its own serial queue. A finished transfer is
// checked and copied on another serial queue, in the order transfers finish,
// so hashing a large file never holds up the session's next transfer.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace orbis {
class URL;
class URLSessionTask;
}  // namespace orbis

namespace vitrine {

class VideoFile;

class DownloadManager {
public:
    struct DisplayableError {
        std::string errorTitle;
        std::string errorMessage;
        friend bool operator==(const DisplayableError&, const DisplayableError&) = default;
    };

    static constexpr int maxNumberOfDownloads = 1;

    static DownloadManager& shared();

    // The started task, or none: no source address, or one for that address
    // and hash is already recorded.
    std::shared_ptr<orbis::URLSessionTask> downloadFile(const std::shared_ptr<VideoFile>& file);
    // The recorded task for the file's address while it runs.
    std::shared_ptr<orbis::URLSessionTask> runningTask(const std::shared_ptr<VideoFile>& file) const;
    std::optional<DisplayableError> displayError() const;

    // "<data root>/Library/Application Support/ScreensaverContent", made when
    // missing. Throws when it or a folder on the way below the data root is a
    // symbolic link (a download there fails with that error), or cannot be made.
    static std::filesystem::path contentFolder();
    // Removes the file a record named at "Library/Application%20Support/
    // ScreensaverContent/<name>", inside the content folder opened as above;
    // any other location is left alone. False when nothing was removed.
    static bool removeStoredFile(const orbis::URL& fileRelativeURL);
    // The address's decoded last component without blanks, "/", control
    // characters or leading dots; "videoFile" when nothing is left.
    static std::string safeFileName(const orbis::URL& sourceURL);

    ~DownloadManager();
    DownloadManager(const DownloadManager&) = delete;
    DownloadManager& operator=(const DownloadManager&) = delete;

private:
    DownloadManager();
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace vitrine
