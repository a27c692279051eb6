/*
 * Shows one video's name together with its download state. setState() may be followed by any
 * number of pending redraws: each is queued on the main queue and reads the state current when it
 * runs. updateUI() sets bar, text and spinner from that state, while updateProgress() refines the
 * display only during loading. The builder connects the views first and then draws once, so a new
 * cell matches its initial state.
 */
#include "Vitrine/Views/VideoItemTableViewCell.hpp"

#include <algorithm>
#include <cmath>

#include "Orbis/DispatchQueue.hpp"
#include "Orbis/UI/ActivityIndicatorView.hpp"
#include "Orbis/UI/Label.hpp"
#include "Orbis/UI/ProgressView.hpp"
#include "Orbis/UI/StackView.hpp"
#include "Veneer/NibLoadable.hpp"
#include "Veneer/ViewConstraints.hpp"
#include "Vitrine/Utilities/Localized.hpp"

namespace vitrine {

namespace {

using namespace orbis::ui;

// Name on top; below it the spinner, the progress text and the bar.
std::shared_ptr<View> makeNib() {
    auto cell = std::make_shared<VideoItemTableViewCell>(CellStyle::default_, std::string("VideoItemTableViewCell"));
    auto itemLabel = std::make_shared<Label>();
    auto spinner = std::make_shared<ActivityIndicatorView>();
    auto progressLabel = std::make_shared<Label>();
    progressLabel->setFont(Font::systemFont(13));
    progressLabel->setTextColor(Color::gray());
    auto progressBar = std::make_shared<ProgressView>();
    auto loadingInfo =
        std::make_shared<StackView>(std::vector<std::shared_ptr<View>>{spinner, progressLabel, progressBar});
    loadingInfo->setSpacing(8);
    loadingInfo->setAlignment(StackView::Alignment::center);
    auto column = std::make_shared<StackView>(std::vector<std::shared_ptr<View>>{itemLabel, loadingInfo});
    column->setAxis(StackView::Axis::vertical);
    column->setSpacing(4);
    cell->contentView()->addSubview(column);
    veneer::constrainToSuperviewMargins(*column);
    cell->connect(itemLabel, loadingInfo, progressBar, progressLabel, spinner);
    // Has to follow connect(), because updateUI() returns without drawing while the bar, label or
    // spinner is missing.
    cell->updateUI();
    return cell;
}

// Initializing this constant registers the builder, so the name is known without an explicit
// set-up call.
[[maybe_unused]] const bool nibRegistered = [] {
    veneer::NibRegistry::registerNib("VideoItemTableViewCell", makeNib);
    return true;
}();

}  // namespace

std::optional<int> downloadPercentage(float fraction) {
    if (std::isnan(fraction)) return std::nullopt;
    float bounded = fraction < 0 ? 0 : fraction > 1 ? 1 : fraction;
    return static_cast<int>(bounded * 100);
}

VideoItemTableViewCell::VideoItemTableViewCell(CellStyle style, std::optional<std::string> reuseIdentifier)
    : TableViewCell(style, std::move(reuseIdentifier)) {}

void VideoItemTableViewCell::connect(std::shared_ptr<Label> itemLabel, std::shared_ptr<StackView> loadingInfo,
                                     std::shared_ptr<ProgressView> progressBar, std::shared_ptr<Label> progressLabel,
                                     std::shared_ptr<ActivityIndicatorView> activitySpinner) {
    itemLabel_ = itemLabel;
    loadingInfoStackView_ = loadingInfo;
    progressBar_ = progressBar;
    progressLabel_ = progressLabel;
    activitySpinner_ = activitySpinner;
}

void VideoItemTableViewCell::setState(State state) {
    // Stored at once, so state() reports the new value before the redraw has run. Two quick
    // changes queue two redraws, and both may draw the second state.
    state_.store(state);
    // The queued block does not prolong the cell's life; if the cell is gone by then, nothing is
    // drawn.
    std::weak_ptr<View> weak = weak_from_this();
    orbis::DispatchQueue::main().async([weak] {
        if (auto self = std::static_pointer_cast<VideoItemTableViewCell>(weak.lock())) self->updateUI();
    });
}

void VideoItemTableViewCell::setPlaybackError(std::string error) {
    // The text is stored before the state changes, so the redraw queued by setState() finds it.
    playbackError_ = std::move(error);
    setState(State::unplayable);
}

void VideoItemTableViewCell::updateUI() {
    auto bar = progressBar();
    auto label = progressLabel();
    auto spinner = activitySpinner();
    if (!bar || !label || !spinner) return;
    label->setTextColor(state() == State::unplayable ? Color::systemRed() : Color::gray());
    switch (state()) {
        case State::loading:
            bar->setHidden(false);
            // Each redraw in the loading state starts the bar from zero, until updateProgress()
            // supplies a fraction.
            bar->setProgress(0);
            label->setHidden(false);
            label->setText(localized("Downloading") + "...");
            spinner->setHidden(false);
            spinner->startAnimating();
            break;
        case State::loaded:
            bar->setHidden(true);
            label->setHidden(false);
            label->setText(localized("Content Downloaded"));
            spinner->setHidden(true);
            spinner->stopAnimating();
            break;
        case State::unplayable:
            bar->setHidden(true);
            label->setHidden(false);
            label->setText(localized("Cannot Play") + ": " + playbackError_);
            spinner->setHidden(true);
            spinner->stopAnimating();
            break;
        case State::notloaded:
            bar->setHidden(true);
            label->setHidden(true);
            spinner->setHidden(true);
            spinner->stopAnimating();
            break;
    }
}

void VideoItemTableViewCell::updateProgress(float fraction) {
    // A late report that arrives after loading has ended must not overwrite the final text.
    if (state() != State::loading) return;
    std::optional<int> percentage = downloadPercentage(fraction);
    auto bar = progressBar();
    auto label = progressLabel();
    // The percentage check also keeps NaN away from the clamp below.
    if (!percentage || !bar || !label) return;
    // The bar gets the bounded fraction and the text the whole percentage: 0.756 fills the bar to
    // 0.756 and reads 75%.
    bar->setProgress(std::clamp(fraction, 0.0f, 1.0f), false);
    label->setText(localized("Downloading") + "... " + std::to_string(*percentage) + "%");
}

}  // namespace vitrine
