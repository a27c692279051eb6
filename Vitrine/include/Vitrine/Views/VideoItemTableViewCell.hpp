#pragma once
// The row of the selected video item: its name and whether its file is on the
// device (a "Content Downloaded" line), downloading (a bar, a percentage and a
// spinner), on the device but not playable (a red "Cannot Play: <why>" line)
// or neither. Built from its nib ("VideoItemTableViewCell"); the outlets are
// the nib's views, not owned.
//
// state may be written on any thread; the display follows on the main queue.
// updateProgress() and setPlaybackError() are for the main queue.

#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include "Orbis/UI/TableViewCell.hpp"

namespace orbis::ui {
class ActivityIndicatorView;
class Label;
class ProgressView;
class StackView;
}  // namespace orbis::ui

namespace vitrine {

class VideoItemTableViewCell : public orbis::ui::TableViewCell {
public:
    enum class State { notloaded, loading, loaded, unplayable };

    explicit VideoItemTableViewCell(orbis::ui::CellStyle style = orbis::ui::CellStyle::default_,
                                    std::optional<std::string> reuseIdentifier = {});

    State state() const { return state_.load(); }
    // Schedules updateUI() on the main queue (the cell held weakly).
    void setState(State state);
    // `unplayable`, for the player's `error`.
    void setPlaybackError(std::string error);

    std::shared_ptr<orbis::ui::Label> itemLabel() const { return itemLabel_.lock(); }
    std::shared_ptr<orbis::ui::StackView> loadingInfoStackView() const { return loadingInfoStackView_.lock(); }
    std::shared_ptr<orbis::ui::ProgressView> progressBar() const { return progressBar_.lock(); }
    std::shared_ptr<orbis::ui::Label> progressLabel() const { return progressLabel_.lock(); }
    std::shared_ptr<orbis::ui::ActivityIndicatorView> activitySpinner() const { return activitySpinner_.lock(); }

    // Shows the download views as `state` says.
    virtual void updateUI();
    // In `loading` only: the bar and "Downloading... N%". The fraction is
    // taken within 0...1; one that is not a number changes nothing.
    virtual void updateProgress(float fraction);

    // The nib's connections.
    void connect(std::shared_ptr<orbis::ui::Label> itemLabel, std::shared_ptr<orbis::ui::StackView> loadingInfo,
                 std::shared_ptr<orbis::ui::ProgressView> progressBar, std::shared_ptr<orbis::ui::Label> progressLabel,
                 std::shared_ptr<orbis::ui::ActivityIndicatorView> activitySpinner);

private:
    std::atomic<State> state_{State::notloaded};
    std::string playbackError_;
    std::weak_ptr<orbis::ui::Label> itemLabel_;
    std::weak_ptr<orbis::ui::StackView> loadingInfoStackView_;
    std::weak_ptr<orbis::ui::ProgressView> progressBar_;
    std::weak_ptr<orbis::ui::Label> progressLabel_;
    std::weak_ptr<orbis::ui::ActivityIndicatorView> activitySpinner_;
};

// The whole percentage of a download fraction, as the row shows it: the
// fraction taken within 0...1, times 100, truncated; none when it is not a
// number.
std::optional<int> downloadPercentage(float fraction);

}  // namespace vitrine
