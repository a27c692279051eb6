/*
 * Keeps one video cell in step with the download of its file. The make function builds the
 * controller and runs setUp, which chooses the first state and starts listening for downloads that
 * begin. A begin notice whose source URL matches the file leads to observeDownloadTask, which
 * follows that single task. From then on its notifications move cell_ to a new progress value, to
 * loaded or to notloaded. The observer members are the shared state: the one for begun downloads
 * is set once, the other three are replaced with each task.
 */
#include "Vitrine/ViewControllers/VideoItemCellController.hpp"

#include "Orbis/DispatchQueue.hpp"
#include "Orbis/UI/Label.hpp"
#include "Orbis/URL.hpp"
#include "Orbis/URLSession.hpp"
#include "Vitrine/ContentManagement/ContentNotifications.hpp"
#include "Vitrine/ContentManagement/DownloadManager.hpp"
#include "Vitrine/Models/VideoFile.hpp"
#include "Vitrine/Views/VideoItemTableViewCell.hpp"

namespace vitrine {

using State = VideoItemTableViewCell::State;

// Only stores its arguments. The file may be null and is tested before use, but setUp and the
// handlers use the cell without a test, so it must not be null.
VideoItemCellController::VideoItemCellController(VideoItem item, std::shared_ptr<VideoFile> file,
                                                 std::shared_ptr<VideoItemTableViewCell> cell)
    : cell_(std::move(cell)), item_(std::move(item)), file_(std::move(file)) {}

std::shared_ptr<VideoItemCellController> VideoItemCellController::make(VideoItem item, std::shared_ptr<VideoFile> file,
                                                                       std::shared_ptr<VideoItemTableViewCell> cell) {
    // The shared_ptr has to own the object before setUp runs, because weak_from_this gives an
    // empty pointer until then. Calling setUp from the constructor would leave the observers with
    // nothing to lock.
    std::shared_ptr<VideoItemCellController> controller(
        new VideoItemCellController(std::move(item), std::move(file), std::move(cell)));
    controller->setUp();
    return controller;
}

void VideoItemCellController::setUp() {
    // A held download error outranks a file on disk: with an error held and a fileURL present, the
    // cell still shows notloaded. Without an error, a missing file or fileURL shows as loading.
    bool errorHeld = DownloadManager::shared().displayError().has_value();
    if (errorHeld)
        cell_->setState(State::notloaded);
    else if (file_ && file_->fileURL())
        cell_->setState(State::loaded);
    else
        cell_->setState(State::loading);
    if (auto label = cell_->itemLabel()) label->setText(item_.label.value_or("Video Item"));

    std::weak_ptr<VideoItemCellController> weak = weak_from_this();
    // No sender is named here, since the task to follow may not exist yet. That is why
    // assetDownloadBegan has to pick out its own file by URL.
    beganObserver_ = orbis::NotificationCenter::defaultCenter().addObserver(VideoDownloadBegan, nullptr, std::nullopt,
                                                                            [weak](const orbis::Notification& note) {
                                                                                if (auto self = weak.lock())
                                                                                    self->assetDownloadBegan(note);
                                                                            });
    // Catches a download that was already running before this controller existed, whose begin
    // notice has therefore passed.
    if (file_)
        if (auto task = DownloadManager::shared().runningTask(file_)) observeDownloadTask(task);
}

void VideoItemCellController::observeDownloadTask(const std::shared_ptr<orbis::URLSessionTask>& task) {
    // The old tokens go first, so a former task can no longer change the cell. A null task then
    // leaves the controller following none, while beganObserver_ stays in place to pick up a later
    // download.
    finishedObserver_.reset();
    erroredObserver_.reset();
    progressObserver_.reset();
    if (!task) return;
    std::weak_ptr<VideoItemCellController> weak = weak_from_this();
    auto& center = orbis::NotificationCenter::defaultCenter();
    // Naming the task as sender limits these three observers to this download, so their handlers
    // need not check which file is meant.
    erroredObserver_ =
        center.addObserver(VideoDownloadErrored, task, std::nullopt, [weak](const orbis::Notification& note) {
            if (auto self = weak.lock()) self->assetDownloadErrored(note);
        });
    // Progress arrives on the download queue: read it there, show it on the main queue.
    progressObserver_ = center.addObserver(VideoProgressWasUpdated, task, std::nullopt,
                                           [this](const orbis::Notification& note) { assetDownloadWasUpdated(note); });
    finishedObserver_ =
        center.addObserver(VideoDownloadDidFinish, task, std::nullopt, [weak](const orbis::Notification& note) {
            if (auto self = weak.lock()) self->assetDownloadCompleted(note);
        });
}

void VideoItemCellController::assetDownloadBegan(const orbis::Notification& notification) {
    const bedrock::Value* value = notification.userInfo.find("sourceURL");
    const std::string* text = value ? value->asText() : nullptr;
    // A sourceURL that is missing, not text or not parseable leaves this empty, and the notice is
    // ignored, as it is for a controller without a file.
    std::optional<orbis::URL> announced = text ? orbis::URL::parse(*text) : std::nullopt;
    if (!announced || !file_) return;
    std::optional<orbis::URL> source = file_->sourceURL();
    if (!source || source->absoluteString() != announced->absoluteString()) return;
    // The notice only prompts a lookup: the task itself comes from the manager, and without one
    // the cell keeps its present state.
    if (auto task = DownloadManager::shared().runningTask(file_)) {
        observeDownloadTask(task);
        cell_->setState(State::loading);
    }
}

// Runs on the posting thread while the observer is registered, so `this` is
// alive here; the display step holds the controller weakly.
void VideoItemCellController::assetDownloadWasUpdated(const orbis::Notification& notification) {
    const bedrock::Value* value = notification.userInfo.find("downloadPercent");
    std::optional<double> fraction = value ? value->asReal() : std::nullopt;
    // Without a numeric downloadPercent the cell keeps the progress it last showed.
    if (!fraction) return;
    std::weak_ptr<VideoItemCellController> weak = weak_from_this();
    // Narrowed to float but not rescaled: a posted 0.25 reaches the cell as 0.25.
    float percent = static_cast<float>(*fraction);
    orbis::DispatchQueue::main().async([weak, percent] {
        if (auto self = weak.lock()) self->cell_->updateProgress(percent);
    });
}

void VideoItemCellController::assetDownloadCompleted(const orbis::Notification&) {
    cell_->setState(State::loaded);
}

void VideoItemCellController::assetDownloadErrored(const orbis::Notification&) {
    cell_->setState(State::notloaded);
}

}  // namespace vitrine
