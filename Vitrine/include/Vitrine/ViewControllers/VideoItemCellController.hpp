#pragma once
// Binds the Video row's cell to one video item and its file record: sets the
// row's first state from the record and the download manager, then follows
// the download of that record's address through the download manager's
// notifications (one task at a time, by sender) and drives the cell.
//
// Handlers run on the posting thread; progress is shown on the main queue.
// Destroying the controller removes all its observers.

#include <memory>

#include "Orbis/NotificationCenter.hpp"
#include "Vitrine/Models/VideoItem.hpp"

namespace orbis {
class URLSessionTask;
}

namespace vitrine {

class VideoFile;
class VideoItemTableViewCell;

class VideoItemCellController : public std::enable_shared_from_this<VideoItemCellController> {
public:
    // Sets the cell's state and label and starts following.
    static std::shared_ptr<VideoItemCellController> make(VideoItem item, std::shared_ptr<VideoFile> file,
                                                         std::shared_ptr<VideoItemTableViewCell> cell);
    virtual ~VideoItemCellController() = default;
    VideoItemCellController(const VideoItemCellController&) = delete;
    VideoItemCellController& operator=(const VideoItemCellController&) = delete;

    const std::shared_ptr<VideoItemTableViewCell>& cell() const { return cell_; }
    const VideoItem& item() const { return item_; }
    const std::shared_ptr<VideoFile>& file() const { return file_; }

    // Follows this task's progress, finish and error (and no other task's).
    virtual void observeDownloadTask(const std::shared_ptr<orbis::URLSessionTask>& task);
    virtual void assetDownloadBegan(const orbis::Notification& notification);
    virtual void assetDownloadWasUpdated(const orbis::Notification& notification);
    void assetDownloadCompleted(const orbis::Notification& notification);
    void assetDownloadErrored(const orbis::Notification& notification);

protected:
    VideoItemCellController(VideoItem item, std::shared_ptr<VideoFile> file,
                            std::shared_ptr<VideoItemTableViewCell> cell);
    void setUp();

private:
    std::shared_ptr<VideoItemTableViewCell> cell_;
    VideoItem item_;
    std::shared_ptr<VideoFile> file_;
    orbis::NotificationCenter::ObserverToken beganObserver_;
    orbis::NotificationCenter::ObserverToken progressObserver_;
    orbis::NotificationCenter::ObserverToken finishedObserver_;
    orbis::NotificationCenter::ObserverToken erroredObserver_;
};

}  // namespace vitrine
