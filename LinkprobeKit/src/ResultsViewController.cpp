/*
 * Fills the grouped table that shows one finished network test run and offers sharing and
 * submitting it. The run is held weakly, so almost every method locks `result` first and falls
 * back to an empty answer or a plain cell once it is gone. `numberOfSections` rebuilds
 * `tableOrder_` from what the run contains, and the other table callbacks turn a section index
 * into a kind through `sectionKind`, so they depend on that count having been asked first. Row
 * contents come from the per-section cell methods, whose row order is set by the `...Order_`
 * lists. Reachability rows are handed to a separate section manager, which exists only after
 * `viewDidLoad`.
 */
#include "LinkprobeKit/ResultsViewController.hpp"

#include <cmath>
#include <cstdio>

#include "Kerrow/PrimaryActionButton.hpp"
#include "LinkprobeKit/ErrorViewController.hpp"
#include "LinkprobeKit/HostReachabilitySection.hpp"
#include "LinkprobeKit/LinkprobeKit.hpp"
#include "LinkprobeKit/Logger.hpp"
#include "LinkprobeKit/ManualCheckStoryboard.hpp"
#include "LinkprobeKit/ResultScore.hpp"
#include "LinkprobeKit/ResultsModel.hpp"
#include "LinkprobeKit/TestProgressViewController.hpp"
#include "Orbis/UI/BarButtonItem.hpp"
#include "Orbis/UI/Image.hpp"
#include "Orbis/UI/ImageView.hpp"
#include "Orbis/UI/Label.hpp"
#include "Orbis/UI/LayoutConstraint.hpp"
#include "Orbis/UI/NavigationController.hpp"
#include "Orbis/UI/PopoverPresentationController.hpp"
#include "Orbis/UI/StackView.hpp"
#include "Orbis/UI/Storyboard.hpp"

namespace linkprobekit {

namespace {

using orbis::ui::CellStyle;
using orbis::ui::IndexPath;
using orbis::ui::TableViewCell;

std::string text(const char* key) {
    return LinkprobeKit::localizedString(key);
}

std::shared_ptr<TableViewCell> plainCell() {
    return std::make_shared<TableViewCell>();
}

// A nullopt leaves that label untouched, so a reused cell keeps whatever it showed there before. A
// label the cell does not have is skipped, which lets the same helper serve cells with and without
// a detail label.
void setTexts(TableViewCell& cell, const std::optional<std::string>& title, const std::optional<std::string>& value) {
    if (title && cell.textLabel()) cell.textLabel()->setText(*title);
    if (value && cell.detailTextLabel()) cell.detailTextLabel()->setText(*value);
}

// Only a missing value is replaced. An empty string counts as present and is shown as it is.
std::string orNotAvailable(const std::optional<std::string>& value) {
    return value ? *value : text("NotAvailable");
}

// The value travels in the dictionary under `key`, so the message can stay a fixed text for each
// callback and the index that failed can still be read from the log.
void logUnhandled(const char* message, const char* key, bedrock::Value value) {
    bedrock::Dictionary info;
    info[key] = std::move(value);
    logger().error(message, info);
}

// Section 3, row 1 becomes "[3, 1]".
std::string describe(IndexPath indexPath) {
    return "[" + std::to_string(indexPath.section) + ", " + std::to_string(indexPath.row) + "]";
}

// Builds the factory the table calls when it needs a new cell for an identifier. `Cell` must be
// constructible from a style and an optional identifier, as `ResultOverviewCell` is; the style is
// captured by value because the factory is kept longer than this call.
template <class Cell>
orbis::ui::TableView::CellFactory cellOf(CellStyle style) {
    return [style](const std::string& id) { return std::make_shared<Cell>(style, std::optional<std::string>(id)); };
}

}  // namespace

// The overview cell: icon, verdict and its explanation.
ResultOverviewCell::ResultOverviewCell(CellStyle style, std::optional<std::string> reuseIdentifier)
    : TableViewCell(style, std::move(reuseIdentifier)),
      iconImageView(std::make_shared<orbis::ui::ImageView>()),
      titleLabel(std::make_shared<orbis::ui::Label>()),
      descriptionLabel(std::make_shared<orbis::ui::Label>()) {
    using orbis::ui::LayoutConstraint;
    // Zero means no line limit, so a long explanation wraps instead of being cut off.
    descriptionLabel->setNumberOfLines(0);
    const auto& content = contentView();
    for (const std::shared_ptr<orbis::ui::View>& v :
         std::vector<std::shared_ptr<orbis::ui::View>>{iconImageView, titleLabel, descriptionLabel}) {
        // Must be off for views placed by constraints; otherwise the constraints generated from
        // their frames would conflict with the ones below.
        v->setTranslatesAutoresizingMaskIntoConstraints(false);
        content->addSubview(v);
    }
    // The vertical chain runs unbroken from the top of the content to its bottom, so the text
    // decides the height: with a description 40 points high that is 12 + 32 + 8 + 40 + 12 = 104.
    // Dropping the bottom constraint would break that link. Trailing and bottom constants are
    // negative because they point inwards from the edge. The title has no vertical place of its
    // own and follows the centre of the icon.
    LayoutConstraint::activate({
        iconImageView->leadingAnchor().constraintEqualTo(content->leadingAnchor(), 16),
        iconImageView->topAnchor().constraintEqualTo(content->topAnchor(), 12),
        iconImageView->widthAnchor().constraintEqualToConstant(32),
        iconImageView->heightAnchor().constraintEqualToConstant(32),
        titleLabel->leadingAnchor().constraintEqualTo(iconImageView->trailingAnchor(), 12),
        titleLabel->trailingAnchor().constraintEqualTo(content->trailingAnchor(), -16),
        titleLabel->centerYAnchor().constraintEqualTo(iconImageView->centerYAnchor()),
        descriptionLabel->topAnchor().constraintEqualTo(iconImageView->bottomAnchor(), 8),
        descriptionLabel->leadingAnchor().constraintEqualTo(content->leadingAnchor(), 16),
        descriptionLabel->trailingAnchor().constraintEqualTo(content->trailingAnchor(), -16),
        descriptionLabel->bottomAnchor().constraintEqualTo(content->bottomAnchor(), -12),
    });
}

// Both arguments are ignored, so every share target gets the same localized subject.
std::string ResultShareItem::subjectForActivityType(orbis::ui::ActivityViewController&,
                                                    const std::optional<std::string>&) {
    return text("EmailTitle");
}

// The unwind action lets the submit screens return here. Its handler is empty because nothing on
// this screen is updated by that return.
ResultsViewController::ResultsViewController() : ResultsLocationViewController(orbis::ui::TableView::Style::grouped) {
    addUnwindAction(scenes::unwindToResultFromSubmitAction, [](orbis::ui::StoryboardSegue&) {});
}

ResultsViewController::~ResultsViewController() = default;

// The order matters: cells are registered before the section manager is given the table, and the
// manager exists before any reachability row can be counted or drawn. The reachability results are
// read once here, so records added to the run later do not reach the manager.
void ResultsViewController::viewDidLoad() {
    TableViewController::viewDidLoad();
    auto table = tableView();
    // The screen's cell prototypes.
    table->registerCell(ResultOverviewCell::reuseIdentifier, cellOf<ResultOverviewCell>(CellStyle::default_));
    table->registerCell("DownloadSpeedTestResult", cellOf<TableViewCell>(CellStyle::value1));
    table->registerCell("OlvaneSharingResult", cellOf<TableViewCell>(CellStyle::default_));
    table->registerCell("LocalNetworkResultCell", cellOf<TableViewCell>(CellStyle::value1));
    table->registerCell("CellularNetworkInfoCell", cellOf<TableViewCell>(CellStyle::value1));
    table->registerCell(PingTestResultTableViewCell::reuseIdentifier,
                        cellOf<PingTestResultTableViewCell>(CellStyle::default_));
    table->registerCell(HostReachabilitySectionTitleCell::reuseIdentifier,
                        cellOf<HostReachabilitySectionTitleCell>(CellStyle::default_));
    registerLocationCells(*table);

    // Done once this screen is on the stack, so that going back from the results skips the
    // progress and error screens.
    removeIntermediateScreensFromHierarchy();
    navigationItem().setTitle("Results");
    if (LinkprobeKit::shared().allowResultSharing) setupShareButton();
    hostReachabilitySectionManager_ =
        std::make_unique<HostReachabilitySectionManager>(table, hostReachabilityResults());
    // The dual-band row is appended to the default rows only when the run gathered that
    // information. `localNetworkCell` finds its row through the same list, so the count and the
    // contents stay in step. Appending belongs in a step that runs once per screen; repeating it
    // would add the row again.
    if (auto run = result.lock(); run && run->collectedDualbandInfo()) {
        localNetworkOrder_.push_back(LocalNetworkCellTypes::IsDualband);
    }
    restoreLocationState();
}

// Repeated on every appearance and not just at load, since another screen on the same navigation
// stack may have hidden the bar in the meantime.
void ResultsViewController::viewWillAppear(bool animated) {
    TableViewController::viewWillAppear(animated);
    if (auto* nav = navigationController()) nav->setNavigationBarHidden(false, true);
}

// Runs each time the screen appears, so also after coming back from the submit form.
void ResultsViewController::viewDidAppear(bool animated) {
    TableViewController::viewDidAppear(animated);
    tagResultWithLocation();
}

// Hands the run to the submit form before it is shown. Other segues pass through untouched, and a
// destination that is not a `NetworkTestResultReceiver` is left alone. The form receives a null
// pointer if the run is already gone.
void ResultsViewController::prepare(orbis::ui::StoryboardSegue& segue, const void*) {
    if (segue.identifier() != scenes::toSubmitInfoSegue) return;
    if (auto form = std::dynamic_pointer_cast<NetworkTestResultReceiver>(segue.destination()))
        form->setResult(result.lock());
}

// Calls `shared_from_this`, so the controller must already be owned by a `shared_ptr`. That holds
// in `viewDidLoad` but not yet in the constructor.
void ResultsViewController::setupShareButton() {
    shareButton_ = std::make_shared<orbis::ui::BarButtonItem>(orbis::ui::SystemItem::action);
    // The controller owns the button and the button owns its action. A strong capture would close
    // that circle and keep both alive for good.
    std::weak_ptr<ResultsViewController> weak = std::static_pointer_cast<ResultsViewController>(shared_from_this());
    shareButton_->setAction(
        [weak](orbis::ui::BarButtonItem& item) {
            if (auto self = weak.lock()) self->shareButtonTapped(item);
        },
        "shareButtonTapped:");
    navigationItem().setRightBarButtonItem(shareButton_);
}

// Shares the text the run produces at the moment of the tap. If the run is gone, the tap does
// nothing.
void ResultsViewController::shareButtonTapped(orbis::ui::BarButtonItem& sender) {
    auto run = result.lock();
    if (!run) return;
    auto item = std::make_shared<ResultShareItem>(run->emailDescription());
    auto sheet = std::make_shared<orbis::ui::ActivityViewController>(
        std::vector<orbis::ui::ActivityItem>{std::shared_ptr<orbis::ui::ActivityItemSource>(item)});
    // A popover controller is present only where the sheet is shown as a popover, and there it
    // needs an anchor, here the tapped button. Elsewhere the pointer is null and the step is
    // skipped.
    if (auto* popover = sheet->popoverPresentationController()) {
        popover->setBarButtonItem(std::static_pointer_cast<orbis::ui::BarButtonItem>(sender.shared_from_this()));
    }
    present(sheet, true);
}

// Copies the stack without its progress and error screens and keeps the order of the rest: start,
// progress, results becomes start, results. Subclasses of those two types are dropped as well,
// because the test is a dynamic cast.
void ResultsViewController::removeIntermediateScreensFromHierarchy() {
    auto* nav = navigationController();
    if (!nav) return;
    std::vector<std::shared_ptr<orbis::ui::ViewController>> kept;
    for (const auto& controller : nav->viewControllers()) {
        if (std::dynamic_pointer_cast<ErrorViewController>(controller) ||
            std::dynamic_pointer_cast<TestProgressViewController>(controller)) {
            continue;
        }
        kept.push_back(controller);
    }
    // Screens are only ever left out of the copy, so equal sizes mean an identical stack and the
    // navigation controller need not be touched. The change is not animated.
    if (kept.size() != nav->viewControllers().size()) nav->setViewControllers(kept, false);
}

// Flattens the run's reachability records into one entry per URL, sorted by URL. Records without a
// URL are skipped, and when a URL occurs twice the later record wins: reachable followed by
// unreachable gives false. Without a run the map is empty.
std::map<std::string, bool> ResultsViewController::hostReachabilityResults() const {
    std::map<std::string, bool> hosts;
    auto run = result.lock();
    if (!run) return hosts;
    for (const auto& record : run->reachabilityTests()) {
        if (auto url = record->url()) hosts[*url] = record->reachable();
    }
    return hosts;
}

// The one place where a section index is checked against `tableOrder_`. Negative and too large
// indexes give nullopt, which the callers must handle before using the kind; the check also makes
// the cast to an unsigned index sound.
std::optional<ResultsViewController::TableSection> ResultsViewController::sectionKind(int section) const {
    if (section < 0 || section >= static_cast<int>(tableOrder_.size())) return std::nullopt;
    return tableOrder_[static_cast<std::size_t>(section)];
}

// Builds the section order anew on each call, so positions are not fixed. A wireless run has
// Olvane at 3, the wireless network at 4 and, if location is tagged, Location at 5. A cellular run
// has its network at 3 and Location at 4; with neither network Location moves up to 3. Wireless
// wins when the run has both. Code elsewhere should therefore compare kinds and not numbers.
int ResultsViewController::numberOfSections(orbis::ui::TableView&) {
    auto run = result.lock();
    if (!run) return 0;
    tableOrder_ = {TableSection::Overview, TableSection::Performance, TableSection::HostReachability};
    if (run->wirelessNetwork()) {
        tableOrder_.push_back(TableSection::Olvane);
        tableOrder_.push_back(TableSection::WirelessNetwork);
    } else if (run->cellularNetwork()) {
        tableOrder_.push_back(TableSection::CellularNetwork);
    }
    if (shouldTagLocation()) tableOrder_.push_back(TableSection::Location);
    return static_cast<int>(tableOrder_.size());
}

// The counts come from the same lists the cell methods index, so a new row type has to be added to
// its list and to the matching switch. The reachability count is delegated because the manager
// decides how many rows it shows, and it is 0 while there is no manager.
int ResultsViewController::numberOfRowsInSection(orbis::ui::TableView&, int section) {
    auto kind = sectionKind(section);
    if (!kind) {
        logUnhandled("ResultsViewController encountered unhandled section on numberOfRows", "section", section);
        return 0;
    }
    switch (*kind) {
        case TableSection::Overview:
            return 1;
        case TableSection::Performance:
            return static_cast<int>(performanceOrder_.size());
        case TableSection::HostReachability:
            return hostReachabilitySectionManager_ ? hostReachabilitySectionManager_->numberOfCells() : 0;
        case TableSection::Olvane:
            return 1;
        case TableSection::WirelessNetwork:
            return static_cast<int>(localNetworkOrder_.size());
        case TableSection::CellularNetwork:
            return static_cast<int>(cellularNetworkOrder_.size());
        case TableSection::Location:
            return 1;
    }
    return 0;
}

std::optional<std::string> ResultsViewController::titleForHeaderInSection(orbis::ui::TableView&, int section) {
    auto kind = sectionKind(section);
    if (!kind) {
        logUnhandled("ResultsViewController encountered unhandled section on titleForHeader", "section", section);
        return std::nullopt;
    }
    switch (*kind) {
        case TableSection::Overview:
            return text("DetailsPageOverviewTitle");
        case TableSection::Performance:
            return text("DetailsPageDownloadSpeedTitle");
        case TableSection::HostReachability:
            return text("DetailsPageHostConnectivityTitle");
        case TableSection::Olvane:
            return text("DetailsPageOlvaneSharingTitle");
        case TableSection::WirelessNetwork:
            return text("DetailsPageLocalNetworkTitle");
        case TableSection::CellularNetwork:
            return text("DetailsPageCellularNetworkTitle");
        case TableSection::Location:
            return text("DetailsPageLocationTitle");
    }
    return std::nullopt;
}

// Only four kinds carry a footer text. Overview falls to the default because its footer is the
// button view from `viewForFooterInSection`.
std::optional<std::string> ResultsViewController::titleForFooterInSection(orbis::ui::TableView&, int section) {
    auto kind = sectionKind(section);
    if (!kind) {
        logUnhandled("ResultsViewController encountered unhandled section on titleForFooter", "section", section);
        return std::nullopt;
    }
    switch (*kind) {
        case TableSection::Performance:
            return text("SpeedDetailExplanation");
        case TableSection::HostReachability:
            return text("HostReachableDetailExplanation");
        case TableSection::Olvane:
            return text("OlvaneDetailExplanation");
        case TableSection::WirelessNetwork:
            return text("LocalNetworkDetailExplanation");
        default:
            return std::nullopt;
    }
}

// Supplies the submit button below the overview and null for every other section, including an
// unknown index, since an empty optional compares unequal to any kind.
std::shared_ptr<orbis::ui::View> ResultsViewController::viewForFooterInSection(orbis::ui::TableView&, int section) {
    if (sectionKind(section) != TableSection::Overview) return nullptr;
    auto button = kerrow::PrimaryActionButton::make();
    button->setTitle(text("Submit"));
    // Weak for the same reason as the share button: the table keeps this footer and the controller
    // keeps the table.
    std::weak_ptr<ResultsViewController> weak = std::static_pointer_cast<ResultsViewController>(shared_from_this());
    button->setOnTapAction([weak] {
        if (auto self = weak.lock()) self->submitButtonTapped();
    });
    button->updateAccessibility();
    button->setAccessibilityHint(text("submitButtonAccessibilityHint"));
    auto stack = std::make_shared<orbis::ui::StackView>(std::vector<std::shared_ptr<orbis::ui::View>>{button});
    stack->setAxis(orbis::ui::StackView::Axis::horizontal);
    stack->setSpacing(16.0);
    stack->setDistribution(orbis::ui::StackView::Distribution::fillEqually);
    // Without this switch the stack view ignores the margins set below, and the button would reach
    // to the edges.
    stack->setLayoutMarginsRelativeArrangement(true);
    stack->setLayoutMargins({16.0, 16.0, 16.0, 16.0});
    return stack;
}

// Must agree with `viewForFooterInSection`: the section that gets the button gets the fixed
// height, and the others are sized from their footer text.
std::optional<double> ResultsViewController::heightForFooterInSection(orbis::ui::TableView&, int section) {
    if (sectionKind(section) == TableSection::Overview) return overviewSectionFooterHeight;
    return orbis::ui::TableView::automaticDimension;
}

// Always returns a cell, even for an index it cannot place, because the table needs one for each
// row it asks about. The reachability manager receives the full index path, not just the row.
std::shared_ptr<TableViewCell> ResultsViewController::cellForRowAt(orbis::ui::TableView& table, IndexPath indexPath) {
    auto kind = sectionKind(indexPath.section);
    if (!kind) {
        logUnhandled("ResultsViewController encountered unhandled indexPath on cellForRow", "indexPath",
                     describe(indexPath));
        return plainCell();
    }
    switch (*kind) {
        case TableSection::Overview:
            return resultsOverviewCell();
        case TableSection::Performance:
            return performanceResultCell(indexPath);
        case TableSection::HostReachability:
            return hostReachabilitySectionManager_ ? hostReachabilitySectionManager_->cell(indexPath) : plainCell();
        case TableSection::Olvane:
            return olvaneResultCell();
        case TableSection::WirelessNetwork:
            return localNetworkCell(indexPath);
        case TableSection::CellularNetwork:
            return cellularNetworkInfoCell(indexPath);
        case TableSection::Location:
            return locationInfoCell(table, indexPath);
    }
    return plainCell();
}

// Replaces a missing cell with a plain one, so callers can dereference the result without a check.
std::shared_ptr<TableViewCell> ResultsViewController::dequeue(const char* identifier) {
    auto cell = tableView()->dequeueReusableCell(identifier);
    return cell ? cell : plainCell();
}

// Goes to the table directly instead of through `dequeue`, because a plain cell has no icon or
// title members to fill. If the cast fails, a fresh overview cell is made.
std::shared_ptr<TableViewCell> ResultsViewController::resultsOverviewCell() {
    auto run = result.lock();
    if (!run) return plainCell();
    auto cell = std::dynamic_pointer_cast<ResultOverviewCell>(
        tableView()->dequeueReusableCell(ResultOverviewCell::reuseIdentifier));
    if (!cell) cell = std::make_shared<ResultOverviewCell>(CellStyle::default_, ResultOverviewCell::reuseIdentifier);
    auto score = run->score();
    // Both conditions are needed: a run in the great tier that has no judged latency still gets
    // the "BadResultTitle" text and the cross. The description below comes from the score alone
    // and does not look at this flag.
    const bool great = score.tier() == ResultTier::great && run->judgedLatency().has_value();
    cell->titleLabel->setText(text(great ? "GreatResultTitle" : "BadResultTitle"));
    cell->iconImageView->setImage(orbis::ui::Image::named(great ? "Checkmark" : "Xmark", LinkprobeKit::bundle()));
    cell->descriptionLabel->setText(score.scoreDescription());
    return cell;
}

// The cell is dequeued before the row is checked, so a row outside the list returns it without new
// text.
std::shared_ptr<TableViewCell> ResultsViewController::performanceResultCell(IndexPath indexPath) {
    auto run = result.lock();
    if (!run) return plainCell();
    auto cell = dequeue("DownloadSpeedTestResult");
    if (indexPath.row < 0 || indexPath.row >= static_cast<int>(performanceOrder_.size())) return cell;
    switch (performanceOrder_[static_cast<std::size_t>(indexPath.row)]) {
        case PerformanceTypes::DownloadSpeed:
            setTexts(*cell, "Download Speed", run->formattedSpeed() + " Mbps");
            break;
        case PerformanceTypes::Latency: {
            auto latency = run->judgedLatency();
            std::string value = text("NotAvailable");
            // Infinity and NaN must be kept out, since converting them to an integer is undefined.
            // Finite values lose their fraction and are not rounded: 48.9 is shown as "48 ms".
            if (latency && std::isfinite(*latency))
                value = std::to_string(static_cast<long long>(std::trunc(*latency))) + " ms";
            setTexts(*cell, text("NetworkLatencyCellTitle"), value);
            break;
        }
        case PerformanceTypes::PacketLoss: {
            auto latencies = run->latencyTests();
            std::string value = text("NotAvailable");
            // Only the first latency test counts here. Requiring at least one attempt avoids a
            // division by zero, and no attempts reads as not available rather than as 0% loss.
            if (!latencies.empty() && latencies.front()->totalAttempts() > 0) {
                // Converted to double before dividing, as whole numbers would give 0 for any
                // partial loss. With 1 packet lost out of 30 the result is 3.33, printed as "3%".
                const double loss = static_cast<double>(latencies.front()->packetsLost()) /
                                    static_cast<double>(latencies.front()->totalAttempts()) * 100.0;
                char buffer[32];
                std::snprintf(buffer, sizeof buffer, "%.0f%%", loss);
                value = buffer;
            }
            setTexts(*cell, text("NetworkPacketLossCellTitle"), value);
            break;
        }
    }
    return cell;
}

// The section has one row and the cell has one text, so the row number is not needed and the
// detail label is left alone.
std::shared_ptr<TableViewCell> ResultsViewController::olvaneResultCell() {
    auto run = result.lock();
    if (!run) return plainCell();
    auto cell = dequeue("OlvaneSharingResult");
    setTexts(*cell, text(run->anyOlvaneServicesFound() ? "OlvaneServiceFoundDescription" : "NoOlvaneFoundDescription"),
             std::nullopt);
    return cell;
}

// Gives a plain cell unless the run exists, collected its internal metrics and has a wireless
// network, and the row lies inside `localNetworkOrder_`. These checks come before the dequeue, so
// no reused cell is taken for a row that cannot be filled.
std::shared_ptr<TableViewCell> ResultsViewController::localNetworkCell(IndexPath indexPath) {
    auto run = result.lock();
    if (!run || !run->collectedInternalMetrics() || indexPath.row < 0 ||
        indexPath.row >= static_cast<int>(localNetworkOrder_.size())) {
        return plainCell();
    }
    auto network = run->wirelessNetwork();
    if (!network) return plainCell();
    auto cell = dequeue("LocalNetworkResultCell");
    const auto& w = *network;
    switch (localNetworkOrder_[static_cast<std::size_t>(indexPath.row)]) {
        case LocalNetworkCellTypes::SSID:
            setTexts(*cell, text("NetworkSSIDCellTitle"), orNotAvailable(w.ssid()));
            break;
        case LocalNetworkCellTypes::NetworkType:
            setTexts(*cell, text("NetworkTypeCellTitle"), orNotAvailable(w.phyMode()));
            break;
        case LocalNetworkCellTypes::Frequency: {
            // The band decides for the whole text: without it the channel number is left out too.
            // Channel 36 with a band "5 GHz" reads "Channel 36 (5 GHz)".
            auto band = w.frequency();
            setTexts(*cell, text("NetworkFrequencyCellTitle"),
                     band ? "Channel " + std::to_string(w.channel()) + " (" + *band + ")" : text("NotAvailable"));
            break;
        }
        case LocalNetworkCellTypes::TransferRate:
            setTexts(*cell, text("NetworkTransferRateCellTitle"), std::to_string(w.transferRate()) + " Mbps");
            break;
        case LocalNetworkCellTypes::SignalStrength:
            setTexts(*cell, text("NetworkSignalStrengthCellTitle"), std::to_string(w.rssi()) + " dBm");
            break;
        case LocalNetworkCellTypes::Noise:
            setTexts(*cell, text("NetworkNoiseCellTitle"), std::to_string(w.noise()) + " dBm");
            break;
        case LocalNetworkCellTypes::IsDualband:
            // `noDualbandChannel` is the marker for no second channel; any other channel number
            // counts as yes.
            setTexts(*cell, text("NetworkDualbandTitle"),
                     text(w.dualbandChannel() == WirelessNetwork::noDualbandChannel ? "No" : "Yes"));
            break;
    }
    return cell;
}

// A missing run and a run without a cellular network end in the same null pointer, so one check
// covers both.
std::shared_ptr<TableViewCell> ResultsViewController::cellularNetworkInfoCell(IndexPath indexPath) {
    auto run = result.lock();
    auto network = run ? run->cellularNetwork() : nullptr;
    if (!network) return plainCell();
    auto cell = tableView()->dequeueReusableCell("CellularNetworkInfoCell");
    if (!cell) cell = std::make_shared<TableViewCell>(CellStyle::default_, "CellularNetworkInfoCell");
    if (indexPath.row < 0 || indexPath.row >= static_cast<int>(cellularNetworkOrder_.size())) return cell;
    switch (cellularNetworkOrder_[static_cast<std::size_t>(indexPath.row)]) {
        case CellularNetworkCellTypes::CarrierName:
            setTexts(*cell, text("CellularNetworkInfoCarrierName"), orNotAvailable(network->carrier()));
            break;
        case CellularNetworkCellTypes::RadioTechnology:
            setTexts(*cell, text("CellularNetworkInfoRadioTechnology"), orNotAvailable(network->radioTechnology()));
            break;
        case CellularNetworkCellTypes::SignalStrength:
            break;
    }
    return cell;
}

// Returning nullopt refuses the selection, so `didSelectRowAt` is not reached by tapping rows of
// other kinds. A section that should react to taps has to be admitted here and handled there.
std::optional<IndexPath> ResultsViewController::willSelectRowAt(orbis::ui::TableView&, IndexPath indexPath) {
    auto kind = sectionKind(indexPath.section);
    if (!kind) {
        logUnhandled("ResultsViewController encountered unhandled indexPath on willSelectRow", "indexPath",
                     describe(indexPath));
        return std::nullopt;
    }
    if (*kind == TableSection::HostReachability || *kind == TableSection::Location) return indexPath;
    return std::nullopt;
}

// The highlight is removed first, so it goes away even if the section turns out to be unknown.
// Reachability taps go to the section manager, location taps to `locationRowSelected`.
void ResultsViewController::didSelectRowAt(orbis::ui::TableView& table, IndexPath indexPath) {
    table.deselectRow(indexPath, true);
    auto kind = sectionKind(indexPath.section);
    if (!kind) {
        logUnhandled("ResultsViewController encountered unhandled indexPath on didSelectRow", "indexPath",
                     describe(indexPath));
        return;
    }
    if (*kind == TableSection::HostReachability) {
        if (hostReachabilitySectionManager_) hostReachabilitySectionManager_->didSelect(indexPath);
        table.deselectRow(indexPath, true);
    } else if (*kind == TableSection::Location) {
        locationRowSelected();
    }
}

}  // namespace linkprobekit
