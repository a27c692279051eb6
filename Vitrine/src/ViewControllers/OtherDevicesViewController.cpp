/*
 * Lists the enrolled devices from the shared manager in offline and online sections, and opens a
 * details screen for a tapped one. Loading the screen registers for the manager's notifications
 * and then starts a refresh; each notification hops to the main queue before it touches the views.
 * reloadSections copies and groups the devices, and updateViewState then chooses between the
 * table, a refresh spinner and a message view. That order matters, because the choice depends on
 * whether any sections were built. Pulling the table and tapping the retry button lead to the same
 * refresh.
 */
#include "Vitrine/ViewControllers/OtherDevicesViewController.hpp"

#include "Orbis/DispatchQueue.hpp"
#include "Orbis/UI/Button.hpp"
#include "Orbis/UI/Font.hpp"
#include "Orbis/UI/ImageView.hpp"
#include "Orbis/UI/Label.hpp"
#include "Orbis/UI/NavigationController.hpp"
#include "Orbis/UI/RefreshControl.hpp"
#include "Orbis/UI/StackView.hpp"
#include "Orbis/UI/TableView.hpp"
#include "Veneer/NibLoadable.hpp"
#include "Veneer/TableViewRegistration.hpp"
#include "Veneer/ViewConstraints.hpp"
#include "Vitrine/Service/OtherDevicesService.hpp"
#include "Vitrine/Utilities/DeviceProperties.hpp"
#include "Vitrine/Utilities/SystemInfo.hpp"
#include "Vitrine/ViewControllers/EnrolledDeviceDetailsViewController.hpp"
#include "Vitrine/Views/DeviceInfoTableViewCell.hpp"
#include "Vitrine/Views/DeviceStatusBadge.hpp"

namespace vitrine {

// Builds the message view in code: a title, a description and a button in a centred column. One
// view serves both the error and the empty list, so the texts and the button's visibility are left
// for updateViewState to set.
struct TableLoadingErrorViewNib {
    static std::shared_ptr<orbis::ui::View> build() {
        auto view = std::make_shared<TableLoadingErrorView>();
        auto title = std::make_shared<orbis::ui::Label>();
        title->setFont(orbis::ui::Font::systemFont(22, orbis::ui::FontWeight::semibold));
        title->setTextAlignment(orbis::ui::TextAlignment::center);
        auto description = std::make_shared<orbis::ui::Label>();
        // Zero lifts the line limit, so a long message wraps within the width allowed to the
        // stack.
        description->setNumberOfLines(0);
        description->setTextAlignment(orbis::ui::TextAlignment::center);
        auto button = std::make_shared<orbis::ui::Button>();
        auto stack = std::make_shared<orbis::ui::StackView>(
            std::vector<std::shared_ptr<orbis::ui::View>>{title, description, button});
        stack->setAxis(orbis::ui::StackView::Axis::vertical);
        stack->setAlignment(orbis::ui::StackView::Alignment::center);
        stack->setSpacing(12);
        view->addSubview(stack);
        stack->setTranslatesAutoresizingMaskIntoConstraints(false);
        stack->centerXAnchor().constraintEqualTo(view->centerXAnchor())->setActive(true);
        stack->centerYAnchor().constraintEqualTo(view->centerYAnchor())->setActive(true);
        // Being centred and at least 32 narrower than the view, the stack keeps a margin of 16 or
        // more on both sides. A view 320 wide allows it 288.
        stack->widthAnchor().constraintLessThanOrEqualTo(view->widthAnchor(), -32)->setActive(true);
        // The view holds the button through its stack, and the button holds this action. A strong
        // pointer here would close that loop and keep the view alive for good.
        std::weak_ptr<TableLoadingErrorView> weak = view;
        button->addAction(
            orbis::ui::ControlEvent::touchUpInside,
            [weak](orbis::ui::Control& sender) {
                if (auto owner = weak.lock()) owner->reloadButtonWasTapped(sender);
            },
            "reloadButtonWasTapped:");
        view->titleLabel_ = title;
        view->descriptionLabel_ = description;
        view->reloadButton_ = button;
        return view;
    }
};

// Registers the builder on the first call, ahead of the lookup by nib name.
std::shared_ptr<TableLoadingErrorView> TableLoadingErrorView::loadFromNib() {
    static const bool registered = [] {
        veneer::NibRegistry::registerNib(veneer::nibName<TableLoadingErrorView>(), &TableLoadingErrorViewNib::build);
        return true;
    }();
    (void)registered;
    return veneer::loadFromNib<TableLoadingErrorView>();
}

// Forwards the tap to whichever callback is set at that moment, and ignores it when none is.
void TableLoadingErrorView::reloadButtonWasTapped(orbis::ui::View& sender) {
    if (reloadButtonWasTappedCallback) reloadButtonWasTappedCallback(sender);
}

OtherDevicesViewController::OtherDevicesViewController() : TableViewController(orbis::ui::TableView::Style::grouped) {}

namespace {

// Starts again from page 0 unless a refresh is under way. The early return also protects nextPage,
// which would otherwise be reset in the middle of a running refresh.
void startRefreshUnlessRunning() {
    auto& devices = OtherDevicesDataManager::shared();
    if (devices.serviceState() == OtherDevicesDataManager::ServiceState::refreshing) return;
    devices.nextPage = 0;
    devices.refreshDevices(0);
}

}  // namespace

// Wires up the table, shows the devices the manager already holds, then subscribes and refreshes.
// Subscribing comes before the refresh so that its begin notification is not missed.
void OtherDevicesViewController::viewDidLoad() {
    TableViewController::viewDidLoad();
    auto self = std::static_pointer_cast<OtherDevicesViewController>(shared_from_this());
    tableView()->setDelegate(self);
    tableView()->setDataSource(self);
    auto refresh = std::make_shared<orbis::ui::RefreshControl>();
    std::weak_ptr<OtherDevicesViewController> weak = self;
    refresh->addAction(
        orbis::ui::ControlEvent::valueChanged,
        [weak](orbis::ui::Control&) {
            if (auto screen = weak.lock()) screen->refreshControlWasPulled();
        },
        "refreshControlWasPulled:");
    setRefreshControl(refresh);
    // The cell's nibs must be registered before the table asks for a cell of this class.
    DeviceInfoTableViewCell::registerNibs();
    veneer::registerCell<DeviceInfoTableViewCell>(*tableView());
    reloadSections();

    auto& center = orbis::NotificationCenter::defaultCenter();
    // Subscribes one member function to one notification name. The closure holds the screen
    // weakly, so a subscription does not keep it alive, and the returned token is kept in
    // observers_.
    const auto observe = [&](const char* name, void (OtherDevicesViewController::*handler)()) {
        observers_.push_back(center.addObserver(name, nullptr, std::nullopt, [weak, handler](const auto&) {
            if (auto screen = weak.lock()) ((*screen).*handler)();
        }));
    };
    observe(OtherDevicesDidChange, &OtherDevicesViewController::otherDevicesDidChange);
    observe(OtherDevicesServiceDidEndRefresh, &OtherDevicesViewController::otherDevicesDidEndRefresh);
    observe(OtherDevicesServiceDidBeginRefresh, &OtherDevicesViewController::otherDevicesDidBeginRefresh);

    // Loads fresh data on opening, with no pull needed. The state update that follows covers the
    // time until the first notification is handled.
    refreshControlWasPulled();
    updateViewState();
}

void OtherDevicesViewController::refreshControlWasPulled() {
    startRefreshUnlessRunning();
}

// Queues work for the main queue, whichever thread the caller is on. It runs later, not inside
// this call, and is dropped if the screen has gone by then.
void OtherDevicesViewController::onMain(std::function<void(OtherDevicesViewController&)> work) {
    std::weak_ptr<OtherDevicesViewController> weak =
        std::static_pointer_cast<OtherDevicesViewController>(shared_from_this());
    orbis::DispatchQueue::main().async([weak, work = std::move(work)] {
        if (auto screen = weak.lock()) work(*screen);
    });
}

// The sections are rebuilt first because updateViewState checks whether they are empty.
void OtherDevicesViewController::otherDevicesDidChange() {
    onMain([](OtherDevicesViewController& screen) {
        screen.reloadSections();
        screen.updateViewState();
    });
}

void OtherDevicesViewController::otherDevicesDidEndRefresh() {
    onMain([](OtherDevicesViewController& screen) {
        // The spinner stops before the state is worked out, since updateViewState may start it
        // again if another refresh is already running with an empty list.
        if (auto refresh = screen.refreshControl()) refresh->endRefreshing();
        screen.updateViewState();
    });
}

void OtherDevicesViewController::otherDevicesDidBeginRefresh() {
    onMain([](OtherDevicesViewController& screen) { screen.updateViewState(); });
}

// Splits the manager's devices into two groups, keeping their order within each, and leaves out
// the device this runs on. The sections hold copies, so they stay unchanged until the next call.
void OtherDevicesViewController::reloadSections() {
    const auto serial = currentDevice().serialNumber;
    std::vector<vitrinecore::EnrolledDeviceInfo> online, offline;
    for (const auto& device : OtherDevicesDataManager::shared().otherDevicesInfo()) {
        // If this device's serial number is unknown, nothing is filtered out.
        if (serial && device.serialNumber == *serial) continue;
        (device.online ? online : offline).push_back(device);
    }
    sections_.clear();
    // Empty groups get no section and offline goes first, so a section's number does not tell its
    // kind. With online devices alone, section 0 is the online one.
    if (!offline.empty()) sections_.push_back({OtherDevicesSection::Kind::offline, std::move(offline)});
    if (!online.empty()) sections_.push_back({OtherDevicesSection::Kind::online, std::move(online)});
    tableView()->reloadData();
}

// Creates the message view on first use and places it behind the table as its background. It
// starts hidden, and showTable controls it from then on.
const std::shared_ptr<TableLoadingErrorView>& OtherDevicesViewController::errorView() {
    if (!errorView_) {
        // The screen's view is its table: the error view fills the table's
        // background, and the table shows no rows while it is up.
        errorView_ = TableLoadingErrorView::loadFromNib();
        tableView()->setBackgroundView(errorView_);
        errorView_->setHidden(true);
        errorView_->setBackgroundColor(orbis::ui::Color::groupTableViewBackground());
        errorView_->titleLabel()->setTextColor(orbis::ui::Color::darkGray());
        errorView_->descriptionLabel()->setTextColor(orbis::ui::Color::darkGray());
    }
    return errorView_;
}

// Starts from the plain table and tests the cases in order: first load in progress, error, devices
// to list, nothing to list. An error replaces the list even when devices are known.
void OtherDevicesViewController::updateViewState() {
    auto& devices = OtherDevicesDataManager::shared();
    auto& shown = errorView();
    showTable(true);
    // This looks at the manager's whole list, not at sections_. If that list holds just this
    // device, the test fails and, without an error, the "No Other Devices" message appears even
    // during a refresh.
    if (devices.serviceState() == OtherDevicesDataManager::ServiceState::refreshing &&
        devices.otherDevicesInfo().empty()) {
        if (auto refresh = refreshControl()) refresh->beginRefreshing();
        return;
    }
    if (devices.serviceError()) {
        shown->titleLabel()->setText(localized("Error Getting Devices"));
        shown->descriptionLabel()->setText(localized("Please check your internet connection and tap to try again."));
        shown->reloadButton()->setTitle(localized("Tap to Retry"));
        shown->reloadButton()->setHidden(false);
        // Captures nothing, so the message view holds no reference back to the screen.
        shown->reloadButtonWasTappedCallback = [](orbis::ui::View&) { startRefreshUnlessRunning(); };
        showTable(false);
        return;
    }
    // Every device but this one is listed, so the list shows as soon as one is.
    if (!sections_.empty()) return;
    shown->titleLabel()->setText(localized("No Other Devices"));
    shown->descriptionLabel()->setText(localized("There are no other devices enrolled at this location."));
    // Retrying is offered for errors alone. The button has to be hidden here because an earlier
    // error may have left it visible.
    shown->reloadButton()->setHidden(true);
    showTable(false);
}

// Sets the visibility on each call but reloads the table only when the state flips, so repeated
// calls with the same argument cost no extra reload.
void OtherDevicesViewController::showTable(bool table) {
    errorView()->setHidden(table);
    if (showingErrorView_ == !table) return;
    showingErrorView_ = !table;
    tableView()->reloadData();
}

int OtherDevicesViewController::numberOfRowsInSection(orbis::ui::TableView&, int section) {
    // A section number outside the current list gives no rows instead of reading past the end.
    if (section < 0 || section >= static_cast<int>(sections_.size())) return 0;
    return static_cast<int>(sections_[static_cast<std::size_t>(section)].devices.size());
}

std::optional<std::string> OtherDevicesViewController::titleForHeaderInSection(orbis::ui::TableView&, int section) {
    if (section < 0 || section >= static_cast<int>(sections_.size())) return std::nullopt;
    // The title follows the stored kind, as the section's position depends on which groups were
    // empty.
    return localized(sections_[static_cast<std::size_t>(section)].kind == OtherDevicesSection::Kind::online
                         ? "Online Devices"
                         : "Offline Devices");
}

// A dequeued cell may have shown another device, so each field is set on every call, including the
// ones with no value.
std::shared_ptr<orbis::ui::TableViewCell> OtherDevicesViewController::cellForRowAt(orbis::ui::TableView& table,
                                                                                   orbis::ui::IndexPath indexPath) {
    auto cell = veneer::dequeueReusableCell<DeviceInfoTableViewCell>(table, indexPath);
    const auto& device =
        sections_.at(static_cast<std::size_t>(indexPath.section)).devices.at(static_cast<std::size_t>(indexPath.row));
    cell->deviceNameLabel()->setText(device.marketingName);
    cell->deviceOSVersionLabel()->setText(device.productVersion);
    cell->deviceSNLabel()->setText(device.serialNumber);
    std::optional<orbis::ui::Image> image;
    // The part description is tried first, then the marketing name. With neither, the image stays
    // empty and is still passed on, in place of whatever the cell had before.
    if (device.partDescription)
        image = DeviceAssetProvider::deviceImageForDescription(*device.partDescription);
    else if (device.marketingName)
        image = DeviceAssetProvider::deviceImageForDescription(*device.marketingName);
    cell->deviceImageView()->setImage(image);
    cell->deviceStatusBadge()->setState(badgeState(device.deviceIndicatorStatus));
    return cell;
}

// Keeps a copy of the tapped device and pushes its details screen. The new screen takes its own
// copy too, so a later reloadSections cannot change what it shows. Without a navigation
// controller, the choice is recorded and no screen opens.
void OtherDevicesViewController::didSelectRowAt(orbis::ui::TableView& table, orbis::ui::IndexPath indexPath) {
    const auto& device =
        sections_.at(static_cast<std::size_t>(indexPath.section)).devices.at(static_cast<std::size_t>(indexPath.row));
    selectedDevice_ = device;
    table.deselectRow(indexPath, true);
    if (auto* nav = navigationController())
        nav->pushViewController(std::make_shared<EnrolledDeviceDetailsViewController>(device, false), false);
}

}  // namespace vitrine
