/*
 * Shows the status menu, a table whose sections follow from the demo context, the enrollment and
 * single app mode. buildMenuSections fills menuSections_, the table callbacks read it by index,
 * and performAction turns a tap into a pushed screen, an alert or a service call. The log export,
 * unenrolling and leaving single app mode first pass requireStaffPIN. An export outlives the menu
 * that started it, so its latest progress sits in a static ExportWatch and its end is read back
 * from StatusMenuService.
 */
#include "Vitrine/ViewControllers/StatusViewController.hpp"

#include "Exhibra/EXBManagedDevice.hpp"
#include "Orbis/DispatchQueue.hpp"
#include "Orbis/UI/AlertController.hpp"
#include "Orbis/UI/BarButtonItem.hpp"
#include "Orbis/UI/Font.hpp"
#include "Orbis/UI/ImageView.hpp"
#include "Orbis/UI/Label.hpp"
#include "Orbis/UI/LongPressGestureRecognizer.hpp"
#include "Orbis/UI/NavigationController.hpp"
#include "Orbis/UI/PopoverPresentationController.hpp"
#include "Orbis/UI/ProgressView.hpp"
#include "Orbis/UI/StackView.hpp"
#include "Orbis/UI/Storyboard.hpp"
#include "Orbis/UI/TableView.hpp"
#include "Orbis/UI/TableViewCell.hpp"
#include "Orbis/UI/TextField.hpp"
#include "Sysoracle/Sysoracle.hpp"
#include "Veneer/Colors.hpp"
#include "Veneer/TableViewRegistration.hpp"
#include "Vitrine/AppDelegate.hpp"
#include "Vitrine/Logger.hpp"
#include "Vitrine/Service/OtherDevicesService.hpp"
#include "Vitrine/Service/StatusMenuService.hpp"
#include "Vitrine/Shell/Services.hpp"
#include "Vitrine/Utilities/DeviceProperties.hpp"
#include "Vitrine/Utilities/StaffPIN.hpp"
#include "Vitrine/Utilities/SystemInfo.hpp"
#include "Vitrine/ViewControllers/EnrolledDeviceDetailsViewController.hpp"
#include "Vitrine/ViewControllers/OtherDevicesViewController.hpp"
#include "Vitrine/Views/DeviceInfoTableViewCell.hpp"
#include "Vitrine/Views/DeviceStatusBadge.hpp"
#include "VitrineCore/ManagedDevice.hpp"

namespace vitrine {

using orbis::ui::AlertAction;
using orbis::ui::AlertController;
using orbis::ui::CellAccessoryType;
using orbis::ui::CellStyle;
using orbis::ui::IndexPath;
using orbis::ui::TableViewCell;
using Kind = StatusMenuSection::Kind;
using DeviceRow = StatusMenuSection::ThisDeviceRow;
using StoreRow = StatusMenuSection::ThisStoreRow;
using DebugRow = StatusMenuSection::DebugRow;

// The three list kinds have one row per entry, so a thisDevice section holding just deviceInfo
// gives 1 and an empty list gives 0. The other kinds are a single button or placeholder, hence one
// row.
int StatusMenuSection::numberOfRows() const {
    switch (kind) {
        case Kind::thisDevice:
            return static_cast<int>(deviceRows.size());
        case Kind::thisStore:
            return static_cast<int>(storeRows.size());
        case Kind::debug:
            return static_cast<int>(debugRows.size());
        default:
            return 1;
    }
}

namespace {

std::shared_ptr<orbis::ui::TableViewCell> plainCell(CellStyle style, const std::string& title,
                                                    CellAccessoryType accessory = CellAccessoryType::none) {
    auto cell = std::make_shared<TableViewCell>(style);
    cell->textLabel()->setText(title);
    cell->setAccessoryType(accessory);
    return cell;
}

// Needs the value1 style for its detail label, which holds the value; the black is set over the
// style's own colour.
std::shared_ptr<orbis::ui::TableViewCell> valueCell(const std::string& title, const std::string& detail) {
    auto cell = plainCell(CellStyle::value1, title);
    cell->detailTextLabel()->setText(detail);
    cell->detailTextLabel()->setTextColor(orbis::ui::Color::black());
    return cell;
}

std::shared_ptr<orbis::ui::TableViewCell> centredCell(const std::string& title, orbis::ui::Color colour) {
    auto cell = plainCell(CellStyle::default_, title);
    cell->textLabel()->setTextColor(colour);
    cell->textLabel()->setTextAlignment(orbis::ui::TextAlignment::center);
    return cell;
}

// The app delegate must already have its idle tracking window when this is called.
IdleTrackingWindow& window() {
    return *appDelegate().idleTrackingWindow();
}

// The log export goes on when the menu that started it closes: how far it
// got goes to the menu on screen at the time. Whether it runs and how it
// ended are the service's (its record): an end no menu was on screen for
// waits there for the next.
struct ExportWatch {
    // Weak, so that the watch does not keep a closed menu alive. A menu enters itself when it
    // appears and when it starts an export.
    std::weak_ptr<StatusViewController> menu;
    // The last report, kept so that a menu opened halfway through an export can draw the progress
    // at once instead of waiting for the next report.
    LogExport::Progress progress;
};

// Made on first use and shared by all menus. It has room for one menu, so the last to appear or to
// start an export takes the place.
ExportWatch& exportWatch() {
    static ExportWatch watch;
    return watch;
}

// Being alive is not enough: the menu must also have its view loaded and in a window. isViewLoaded
// is asked first, so view() is touched only once the view exists.
std::shared_ptr<StatusViewController> menuOnScreen() {
    auto menu = exportWatch().menu.lock();
    if (!menu || !menu->isViewLoaded() || !menu->view()->window()) return nullptr;
    return menu;
}

}  // namespace

// The device row and a loading row stand in until viewDidLoad builds the real sections.
// unenrollCell_ starts as a blank cell, so presentUnenrollSheet has one to anchor to even before
// the table has made the real one.
StatusViewController::StatusViewController()
    : TableViewController(orbis::ui::TableView::Style::grouped),
      menuSections_{StatusMenuSection::thisDevice({DeviceRow::deviceInfo}), StatusMenuSection::of(Kind::loading)},
      unenrollCell_(std::make_shared<TableViewCell>()) {}

StatusViewController::~StatusViewController() = default;

void StatusViewController::install() {
    // Each call of the factory makes a new menu, so whatever must outlast a menu cannot live in
    // its members.
    setStatusMenuFactory([] { return std::make_shared<StatusViewController>(); });
}

// Works only once a shared_ptr owns the menu, so it must not be called from the constructor.
std::shared_ptr<StatusViewController> StatusViewController::self() {
    return std::static_pointer_cast<StatusViewController>(shared_from_this());
}

void StatusViewController::viewDidLoad() {
    TableViewController::viewDidLoad();
    auto table = tableView();
    table->setDataSource(self());
    table->setDelegate(self());
    // The kit is shared and has one delegate, so the menu loaded last gets the calls about tests
    // starting and finishing.
    linkprobekit::LinkprobeKit::shared().delegate = self();
    setTitle(localized("Status"));

    // The button and both observers get a weak pointer. A strong one, in handlers the menu itself
    // holds on to, would keep it alive after it closes.
    std::weak_ptr<StatusViewController> weak = self();
    auto done =
        std::make_shared<orbis::ui::BarButtonItem>(orbis::ui::SystemItem::done, [weak](orbis::ui::BarButtonItem&) {
            if (auto menu = weak.lock())
                if (auto* nav = menu->navigationController()) nav->dismiss(true);
        });
    navigationItem().setRightBarButtonItem(done);
    window().setBackgroundColor(orbis::ui::Color::groupTableViewBackground());
    window().setIdleTrackingDelegate(weak);

    auto& center = orbis::NotificationCenter::defaultCenter();
    changeObserver_ = center.addObserver(OtherDevicesDidChange, nullptr, std::nullopt, [weak](const auto&) {
        if (auto menu = weak.lock()) menu->otherDevicesDidChange();
    });
    endRefreshObserver_ =
        center.addObserver(OtherDevicesServiceDidEndRefresh, nullptr, std::nullopt, [weak](const auto&) {
            if (auto menu = weak.lock()) menu->otherDevicesServiceDidEndRefresh();
        });

    DeviceInfoTableViewCell::registerNibs();
    veneer::registerCell<DeviceInfoTableViewCell>(*table);
    table->setTableFooterView(setupFooterView());
    // Has to come before the reload below, which would otherwise draw the loading row.
    buildMenuSections();

    auto& devices = OtherDevicesDataManager::shared();
    auto exhibd = vitrinecore::ManagedDevice::exhibd();
    // An enrolled device asks for the device list, unless a refresh is already under way. Paging
    // starts over at 0 for it, and the notification at its end rebuilds the sections.
    if (exhibd && exhibd->isEnrolled() && devices.serviceState() != OtherDevicesDataManager::ServiceState::refreshing) {
        devices.nextPage = 0;
        devices.refreshDevices(0);
    }
    table->reloadData();
}

void StatusViewController::viewWillAppear(bool animated) {
    TableViewController::viewWillAppear(animated);
    if (auto* nav = navigationController()) nav->setNavigationBarHidden(false, true);
    // Set on each appearance, because linkprobeDidFinishTests raises the delay to 300.
    window().setInactivityDelay(60);
    tableView()->reloadData();
    // Entered before the progress is drawn, so that reports from now on find this menu.
    exportWatch().menu = self();
    // Hidden first and shown again only if an export still runs: one may have ended while another
    // screen covered the menu, and the footer would still show its progress.
    showingExport(false);
    if (StatusMenuService::logExportRunning()) showExportProgress(exportWatch().progress);
}

void StatusViewController::viewDidAppear(bool animated) {
    TableViewController::viewDidAppear(animated);
    // Done here and not in viewWillAppear, because it may present an alert, and that needs the
    // view to be on screen.
    showUnseenExportEnd();
}

void StatusViewController::showUnseenExportEnd() {
    // Does nothing without an unseen end, so it can be called at any moment that may release one:
    // the menu appearing, a PIN check being answered, or the export ending.
    if (auto unseen = StatusMenuService::unseenLogExportEnd()) logExportEnded(std::move(*unseen));
}

// Collects the sections aside and swaps them in at the end. An enrolled Channel device that may
// unenroll, knows of other devices and is not in single app mode gets four: thisDevice, thisStore
// with two rows, unenroll and linkprobe. The caller must reload the table afterwards, since its
// callbacks index menuSections_ directly.
void StatusViewController::buildMenuSections() {
    const DemoContext context = ContentManaging::shared().context();
    std::vector<StatusMenuSection> sections;

    std::vector<DeviceRow> deviceRows{DeviceRow::deviceInfo};
    if (context == DemoContext::Retail) deviceRows.push_back(DeviceRow::screensaverContent);
    sections.push_back(StatusMenuSection::thisDevice(std::move(deviceRows)));

    auto exhibd = vitrinecore::ManagedDevice::exhibd();
    const bool enrolled = exhibd && exhibd->isEnrolled();
    if (enrolled) {
        std::vector<StoreRow> storeRows{StoreRow::storeID};
        if (context == DemoContext::Channel && !OtherDevicesDataManager::shared().otherDevicesInfo().empty())
            storeRows.push_back(StoreRow::otherDevices);
        sections.push_back(StatusMenuSection::thisStore(std::move(storeRows)));
    }
    if (appDelegate().isSingleAppModeActive()) sections.push_back(StatusMenuSection::of(Kind::exitApp));
    if (context == DemoContext::Channel) {
        // A device that is not enrolled gets the section too, and its row then reads Reset.
        // Without a managed device the first test already decides, so canUnenroll is not called on
        // null.
        if (!exhibd || !enrolled || exhibd->canUnenroll()) sections.push_back(StatusMenuSection::of(Kind::unenroll));
        sections.push_back(StatusMenuSection::of(Kind::linkprobe));
    }
    menuSections_ = std::move(sections);
}

std::shared_ptr<orbis::ui::View> StatusViewController::setupFooterView() {
    const SystemInfo info;
    auto label = std::make_shared<orbis::ui::Label>();
    label->setText("Screen Saver " + (info.applicationVersion ? "v" + *info.applicationVersion : std::string()));
    label->setTextAlignment(orbis::ui::TextAlignment::center);
    label->setFont(orbis::ui::Font::preferredFont(orbis::ui::TextStyle::caption1));
    label->setTextColor(orbis::ui::Color::darkGray());
    // Below it while the log is exported: how far the export got.
    exportStatus_ = std::make_shared<orbis::ui::Label>();
    exportStatus_->setTextAlignment(orbis::ui::TextAlignment::center);
    exportStatus_->setFont(orbis::ui::Font::preferredFont(orbis::ui::TextStyle::caption1));
    exportStatus_->setTextColor(orbis::ui::Color::darkGray());
    // Both parts must start hidden, because showingExport takes the hidden flag of the progress
    // bar as the state of the pair.
    exportStatus_->setHidden(true);
    exportProgress_ = std::make_shared<orbis::ui::ProgressView>(orbis::ui::ProgressView::Style::bar);
    exportProgress_->setHidden(true);
    auto footer = std::make_shared<orbis::ui::StackView>(
        std::vector<std::shared_ptr<orbis::ui::View>>{label, exportStatus_, exportProgress_});
    footer->setAxis(orbis::ui::StackView::Axis::vertical);
    footer->setSpacing(4);
    footer->sizeToFit();
    footer->setUserInteractionEnabled(true);
    auto press = std::make_shared<orbis::ui::LongPressGestureRecognizer>();
    press->setNumberOfTouchesRequired(2);
    // The menu is looked up twice, at the press and again after the PIN, since it may have closed
    // in between.
    std::weak_ptr<StatusViewController> weak = self();
    press->addTarget(
        [weak](orbis::ui::GestureRecognizer& recognizer) {
            // A long press also reports later states, such as movement and release. Acting on
            // began alone asks for the PIN once per press.
            if (recognizer.state() != orbis::ui::GestureRecognizer::State::began) return;
            if (auto menu = weak.lock())
                menu->requireStaffPIN([weak] {
                    if (auto menu = weak.lock()) menu->wispDebugLogs();
                });
        },
        "wispDebugLogs");
    footer->addGestureRecognizer(press);
    return footer;
}

void StatusViewController::otherDevicesDidChange() {
    std::weak_ptr<StatusViewController> weak = self();
    // The sections and the table are changed on the main queue, whichever queue the notification
    // came on. Both steps share one block, so the table does not go on with row counts from the
    // old sections.
    orbis::DispatchQueue::main().async([weak] {
        if (auto menu = weak.lock()) {
            menu->buildMenuSections();
            menu->tableView()->reloadData();
        }
    });
}

void StatusViewController::otherDevicesServiceDidEndRefresh() {
    // A reload is needed even if no device changed: the badge in the device info cell shows as
    // loading until it is built again.
    otherDevicesDidChange();
}

// This device is left out by its serial number. With own serial A, a list of A offline and B
// online gives false, and B offline gives true. If the own serial is unknown, nothing can be left
// out and any offline entry counts.
bool StatusViewController::hasOfflineOtherDevices() const {
    const auto serial = currentDevice().serialNumber;
    for (const auto& device : OtherDevicesDataManager::shared().otherDevicesInfo())
        if (!device.online && (!serial || device.serialNumber != *serial)) return true;
    return false;
}

int StatusViewController::numberOfSections(orbis::ui::TableView&) {
    return static_cast<int>(menuSections_.size());
}

int StatusViewController::numberOfRowsInSection(orbis::ui::TableView&, int section) {
    // The test comes before the cast, which would turn a section of -1 into a huge index.
    if (section < 0 || section >= static_cast<int>(menuSections_.size())) return 0;
    return menuSections_[static_cast<std::size_t>(section)].numberOfRows();
}

std::optional<std::string> StatusViewController::titleForHeaderInSection(orbis::ui::TableView&, int section) {
    if (section < 0 || section >= static_cast<int>(menuSections_.size())) return std::nullopt;
    switch (menuSections_[static_cast<std::size_t>(section)].kind) {
        case Kind::thisDevice:
            return localized("This Device");
        case Kind::thisStore:
            return localized("This Store");
        case Kind::debug:
            return localized("Debug");
        default:
            return std::nullopt;
    }
}

std::shared_ptr<TableViewCell> StatusViewController::deviceInfoCell(orbis::ui::TableView& table, IndexPath indexPath) {
    // Taken from the table's reuse pool, which needs the registration made in viewDidLoad. The
    // other rows build a new cell each time.
    auto cell = veneer::dequeueReusableCell<DeviceInfoTableViewCell>(table, indexPath);
    const SystemInfo info;
    const auto serial = currentDevice().serialNumber;
    cell->deviceSNLabel()->setText(serial.value_or(localized("Not Available")));
    cell->deviceImageView()->setImage(DeviceAssetProvider::deviceImageForDescription(appDelegate().modelIdentifier()));
    cell->deviceOSVersionLabel()->setText(DeviceFacts::systemName() + " " + info.systemVersion);
    // Falls back to the device name when the system reports no marketing name.
    cell->deviceNameLabel()->setText(
        sysoracle::Sysoracle::valueForProperty("marketing-name").value_or(info.deviceName));
    auto& devices = OtherDevicesDataManager::shared();
    const auto own = devices.thisDeviceInfo();
    // Without an entry for this device there is no status to show, so the badge is hidden. Loading
    // is set separately and depends on the service alone.
    cell->deviceStatusBadge()->setState(own ? badgeState(own->deviceIndicatorStatus) : BadgeState::hidden);
    cell->deviceStatusBadge()->setLoading(devices.serviceState() == OtherDevicesDataManager::ServiceState::refreshing);
    return cell;
}

// Finds the section, then the entry in the list of its kind. Both go through at(), so an index
// past the end, or a negative one made huge by the cast, throws instead of reading stray memory.
std::shared_ptr<TableViewCell> StatusViewController::cellForRowAt(orbis::ui::TableView& table, IndexPath indexPath) {
    const StatusMenuSection& section = menuSections_.at(static_cast<std::size_t>(indexPath.section));
    const auto row = static_cast<std::size_t>(indexPath.row);
    auto exhibd = vitrinecore::ManagedDevice::exhibd();
    switch (section.kind) {
        case Kind::thisDevice:
            switch (section.deviceRows.at(row)) {
                case DeviceRow::deviceInfo:
                    return deviceInfoCell(table, indexPath);
                case DeviceRow::deviceName:
                    return valueCell(localized("Name"), SystemInfo().deviceName);
                case DeviceRow::serialNumber:
                    return valueCell(localized("Serial Number"),
                                     currentDevice().serialNumber.value_or(localized("Not Available")));
                case DeviceRow::softwareVersion:
                    return valueCell(localized("Orbis Version"), SystemInfo().systemVersion);
                case DeviceRow::batteryLevel: {
                    const BatteryStatus battery = DeviceFacts::battery();
                    return valueCell(localized("Battery Level"),
                                     SystemInfo::batteryLevelDescription(battery.state, battery.level));
                }
                case DeviceRow::screensaverContent:
                    return plainCell(CellStyle::default_, localized("Screensaver Content"),
                                     CellAccessoryType::disclosureIndicator);
                case DeviceRow::wifiPicker: {
                    auto cell =
                        plainCell(CellStyle::value1, localized("Wi-Fi"), CellAccessoryType::disclosureIndicator);
                    cell->detailTextLabel()->setText(std::string());
                    return cell;
                }
            }
            break;
        case Kind::thisStore:
            switch (section.storeRows.at(row)) {
                case StoreRow::storeID: {
                    // A missing managed device and a missing store ID end in the same text.
                    const auto store = exhibd ? exhibd->getStoreID() : std::nullopt;
                    return valueCell(localized("Store ID"), store.value_or("Not Available"));
                }
                case StoreRow::otherDevices: {
                    auto cell = plainCell(CellStyle::default_, localized("Other Devices"),
                                          CellAccessoryType::disclosureIndicator);
                    auto dot = std::make_shared<orbis::ui::View>();
                    // Switched off so that the constraints below decide the size and place of the
                    // dot.
                    dot->setTranslatesAutoresizingMaskIntoConstraints(false);
                    // Half the diameter as corner radius turns the square into a circle: a
                    // diameter of 12 needs a radius of 6. Width and height must therefore stay
                    // equal.
                    dot->layer().cornerRadius = offlineDevicesBadgeDiameter / 2;
                    dot->setBackgroundColor(veneer::keldaRed());
                    cell->contentView()->addSubview(dot);
                    dot->widthAnchor().constraintEqualToConstant(offlineDevicesBadgeDiameter)->setActive(true);
                    dot->heightAnchor().constraintEqualToConstant(offlineDevicesBadgeDiameter)->setActive(true);
                    dot->trailingAnchor().constraintEqualTo(cell->contentView()->trailingAnchor())->setActive(true);
                    dot->centerYAnchor().constraintEqualTo(cell->contentView()->centerYAnchor())->setActive(true);
                    // Decided while the cell is built; a later change in the devices reaches the
                    // dot through the reload in otherDevicesDidChange.
                    dot->setHidden(!hasOfflineOtherDevices());
                    offlineDevicesBadge_ = dot;
                    return cell;
                }
            }
            break;
        case Kind::debug:
            switch (section.debugRows.at(row)) {
                case DebugRow::generateLogs: {
                    auto cell = plainCell(CellStyle::default_, "Generate Logs...");
                    cell->textLabel()->setTextColor(veneer::keldaBlue());
                    cell->textLabel()->setTextAlignment(orbis::ui::TextAlignment::left);
                    return cell;
                }
                case DebugRow::settings:
                    return plainCell(CellStyle::default_, localized("Edit Debug Settings..."),
                                     CellAccessoryType::disclosureIndicator);
                case DebugRow::toggleSnapshotLock: {
                    auto platform = exhibra::EXBManagedDevice::sharedInstance();
                    // Without a platform object the content counts as not frozen, and the row
                    // offers to lock.
                    const bool frozen = platform && platform->isContentFrozen_xpc();
                    auto cell = plainCell(CellStyle::default_, frozen ? "Unlock Snapshot" : "Lock Snapshot");
                    cell->textLabel()->setTextColor(veneer::keldaBlue());
                    return cell;
                }
            }
            break;
        case Kind::unenroll: {
            const bool enrolled = exhibd && exhibd->isEnrolled();
            // Kept in a member because the popover of the unenroll sheet points at this cell. Each
            // build replaces it, so the sheet anchors to the latest one.
            unenrollCell_ = centredCell(localized(enrolled ? "Unenroll" : "Reset"), orbis::ui::Color::systemRed());
            return unenrollCell_;
        }
        case Kind::linkprobe:
            return centredCell(localized("Run Network Check"), veneer::keldaBlue());
        case Kind::loading:
            return std::make_shared<TableViewCell>(CellStyle::default_, std::string("loading"));
        case Kind::exitApp:
            return centredCell(localized("Exit Screensaver"), orbis::ui::Color::systemRed());
    }
    // Reached only when an enum holds a value that no case names, as each named row returns its
    // cell.
    return std::make_shared<TableViewCell>();
}

std::optional<double> StatusViewController::estimatedHeightForRowAt(orbis::ui::TableView&, IndexPath indexPath) {
    const StatusMenuSection& section = menuSections_.at(static_cast<std::size_t>(indexPath.section));
    // The kind is tested first, because a section of another kind may have no deviceRows for at()
    // to read.
    if (section.kind == Kind::thisDevice &&
        section.deviceRows.at(static_cast<std::size_t>(indexPath.row)) == DeviceRow::deviceInfo)
        return 180;
    return 44;
}

// One rule serves highlighting, selecting and acting, so the three cannot disagree. Rows that just
// display a value, such as the store ID, are refused, and so is the loading row.
bool StatusViewController::isSelectable(IndexPath indexPath) const {
    if (indexPath.section < 0 || indexPath.section >= static_cast<int>(menuSections_.size())) return false;
    const StatusMenuSection& section = menuSections_[static_cast<std::size_t>(indexPath.section)];
    const auto row = static_cast<std::size_t>(indexPath.row);
    switch (section.kind) {
        case Kind::thisDevice: {
            // Refuses both ends in one test: a row of -1 has become a huge number in the cast
            // above.
            if (row >= section.deviceRows.size()) return false;
            const DeviceRow which = section.deviceRows[row];
            return which == DeviceRow::deviceInfo || which == DeviceRow::screensaverContent ||
                   which == DeviceRow::wifiPicker;
        }
        case Kind::thisStore:
            return row < section.storeRows.size() && section.storeRows[row] == StoreRow::otherDevices;
        case Kind::debug:
        case Kind::unenroll:
        case Kind::linkprobe:
        case Kind::exitApp:
            return true;
        case Kind::loading:
            return false;
    }
    return false;
}

std::optional<IndexPath> StatusViewController::willSelectRowAt(orbis::ui::TableView&, IndexPath indexPath) {
    // An empty result tells the table not to select the row.
    return isSelectable(indexPath) ? std::optional<IndexPath>(indexPath) : std::nullopt;
}

bool StatusViewController::shouldHighlightRowAt(orbis::ui::TableView&, IndexPath indexPath) {
    return isSelectable(indexPath);
}

void StatusViewController::didSelectRowAt(orbis::ui::TableView& table, IndexPath indexPath) {
    // performAction throws on a bad index, so the check has to come first. The row is deselected
    // either way and does not stay marked.
    if (isSelectable(indexPath)) performAction(indexPath);
    table.deselectRow(indexPath, true);
}

void StatusViewController::performAction(IndexPath indexPath) {
    // A copy, so the switch does not depend on menuSections_, which a rebuild replaces as a whole.
    const StatusMenuSection section = menuSections_.at(static_cast<std::size_t>(indexPath.section));
    const auto row = static_cast<std::size_t>(indexPath.row);
    std::weak_ptr<StatusViewController> weak = self();
    switch (section.kind) {
        case Kind::thisDevice:
            switch (section.deviceRows.at(row)) {
                case DeviceRow::deviceInfo:
                    pushThisDeviceDetails();
                    break;
                case DeviceRow::screensaverContent:
                    pushStoryboardScreen("ScreensaverSettingsViewController");
                    break;
                default:
                    break;
            }
            break;
        case Kind::thisStore:
            if (section.storeRows.at(row) == StoreRow::otherDevices) pushOtherDevices();
            break;
        case Kind::debug:
            switch (section.debugRows.at(row)) {
                case DebugRow::generateLogs:
                    requireStaffPIN([weak] {
                        if (auto menu = weak.lock()) menu->wispDebugLogs();
                    });
                    break;
                case DebugRow::settings:
                    pushStoryboardScreen("DebugSettingsViewController");
                    break;
                case DebugRow::toggleSnapshotLock:
                    toggleSnapshotLock();
                    break;
            }
            break;
        case Kind::unenroll:
            presentUnenrollSheet();
            break;
        case Kind::linkprobe:
            presentLinkprobe();
            break;
        case Kind::loading:
            break;
        case Kind::exitApp:
            // Asked again at the tap, since the row may have been drawn while the mode was still
            // active.
            if (!appDelegate().isSingleAppModeActive()) break;
            requireStaffPIN([weak] {
                if (auto menu = weak.lock()) menu->exitLockstep();
            });
            break;
    }
}

void StatusViewController::pushScreen(std::shared_ptr<orbis::ui::ViewController> screen) {
    // Does nothing without a navigation controller or for a null screen, so a caller can pass on a
    // storyboard's result without testing it.
    if (auto* nav = navigationController(); nav && screen) nav->pushViewController(std::move(screen), true);
}

void StatusViewController::pushStoryboardScreen(const std::string& name) {
    if (!navigationController()) return;
    auto storyboard = orbis::ui::Storyboard::named(name);
    if (!storyboard) {
        // A missing storyboard leaves the menu as it is; the log entry is the one trace of it.
        logger().error("No screen registered as " + name);
        return;
    }
    pushScreen(storyboard->instantiateInitialViewController());
}

void StatusViewController::pushThisDeviceDetails() {
    if (!navigationController()) return;
    auto device = OtherDevicesDataManager::shared().thisDeviceInfo();
    // The service's list may lack this device; what the device knows of itself then fills the
    // details screen.
    if (!device) device = infoFromLocalDevice();
    pushScreen(
        std::make_shared<EnrolledDeviceDetailsViewController>(*device, true, std::vector<EnrolledDeviceProperty>{}));
}

void StatusViewController::pushOtherDevices() {
    pushScreen(std::make_shared<OtherDevicesViewController>());
}

void StatusViewController::idleTrackingWindowDidTimeout(IdleTrackingWindow&) {
    // Dismissed from where it was presented, so that what it presents (an
    // alert, a sheet) goes with it.
    orbis::ui::ViewController* shown = navigationController();
    // Without a navigation controller the search starts at the menu itself. If nothing presented
    // it, nothing is dismissed.
    if (!shown) shown = this;
    if (auto* presenter = shown->presentingViewController()) presenter->dismiss(true);
}

void StatusViewController::linkprobeDidStartTests() {
    // A running check needs no touches, so with tracking on the timeout could dismiss the menu in
    // the middle of it.
    window().setIdleTrackingEnabled(false);
}

void StatusViewController::linkprobeDidFinishTests() {
    window().setIdleTrackingEnabled(true);
    // Five times the 60 that viewWillAppear sets, and in force until the menu appears again or
    // another call changes it.
    window().setInactivityDelay(300);
}

// With no PIN configured the action runs within this call. Otherwise it runs later, once
// checkStaffPIN accepts the entry, or not at all if the alert is cancelled or the menu closes.
// Callers therefore capture the menu weakly in the action.
void StatusViewController::requireStaffPIN(std::function<void()> action) {
    const auto pin = StaffPIN::configured();
    if (!pin) {
        action();
        return;
    }
    // A request made during a check is dropped, not queued.
    if (checkingStaffPIN_) return;
    auto alert = std::make_shared<AlertController>(
        localized("Staff PIN"), localized("Enter the staff PIN to continue."), AlertController::Style::alert);
    alert->addTextField([](orbis::ui::TextField& field) {
        field.setSecureTextEntry(true);
        field.setPlaceholder(localized("PIN"));
    });
    // The alert owns its buttons and the Continue button reads the alert's text field. A strong
    // pointer there would form a cycle and neither would be freed.
    std::weak_ptr<AlertController> weakAlert = alert;
    std::weak_ptr<StatusViewController> weak = self();
    alert->addAction(std::make_shared<AlertAction>(localized("Cancel"), AlertAction::Style::cancel));
    alert->addAction(std::make_shared<AlertAction>(
        localized("Continue"), AlertAction::Style::default_,
        [weak, weakAlert, pin = *pin, action = std::move(action)](AlertAction&) {
            auto menu = weak.lock();
            auto shown = weakAlert.lock();
            if (!menu || !shown) return;
            // front() must not be called on an empty list, so that is tested first.
            std::string entered = shown->textFields().empty() ? std::string() : shown->textFields().front()->text();
            menu->checkStaffPIN(pin, std::move(entered), action);
        }));
    present(alert, true);
}

void StatusViewController::checkStaffPIN(const StaffPIN& pin, std::string entered, std::function<void()> action) {
    // The check takes a moment (the hash; a refusal is in the log before it
    // is answered). An alert without buttons says so meanwhile and takes the
    // taps, so nothing else starts; the menu closing takes it down, and then
    // the action does not run.
    auto checking = std::make_shared<AlertController>(localized("Checking the PIN..."), std::string(),
                                                      AlertController::Style::alert);
    // While this is set, requireStaffPIN turns new requests away and logExportEnded holds its
    // alert back. It is set before the service is called, so that the answer cannot come first and
    // be overwritten.
    checkingStaffPIN_ = true;
    present(checking, true);
    std::weak_ptr<StatusViewController> weak = self();
    std::weak_ptr<AlertController> weakChecking = checking;
    StatusMenuService::checkStaffPIN(
        pin, std::move(entered),
        [weak, weakChecking, action = std::move(action)](std::optional<StatusMenuNotice> refusal) {
            auto menu = weak.lock();
            if (!menu) return;
            // Cleared before the test of the alert below; otherwise a check whose alert had been
            // taken down would block each later one.
            menu->checkingStaffPIN_ = false;
            auto checking = weakChecking.lock();
            // The alert no longer being presented means that the menu closed meanwhile. The action
            // is then dropped even if the PIN was right.
            if (!checking || !checking->presentingViewController()) return;
            // Runs the action once the dismissal is complete, since the action may present an
            // alert itself and the checking alert would be in its way.
            checking->dismiss(true, [weak, refusal = std::move(refusal), action] {
                auto menu = weak.lock();
                if (!menu) return;
                if (!refusal) {
                    action();
                } else {
                    auto refused = std::make_shared<AlertController>(refusal->title, refusal->message,
                                                                     AlertController::Style::alert);
                    refused->addAction(std::make_shared<AlertAction>(localized("OK"), AlertAction::Style::default_));
                    menu->present(refused, true);
                }
                // An export that ended meanwhile shows over what came.
                menu->showUnseenExportEnd();
            });
        });
}

// Starts the export and ties this menu to it. The two callbacks capture nothing and look up the
// menu on screen each time they run, so they go on working after this menu has closed.
void StatusViewController::wispDebugLogs() {
    const bool started = StatusMenuService::startLogExport(
        [](const LogExport::Progress& progress) {
            // A report its end overtook (shown by a menu that opened meanwhile) is stale.
            if (!StatusMenuService::logExportRunning()) return;
            // Recorded even with no menu on screen, for viewWillAppear of the next one to draw.
            exportWatch().progress = progress;
            if (auto menu = menuOnScreen()) menu->showExportProgress(progress);
        },
        [](const LogExportResult&) {
            // Its end is in the record: the menu on screen shows it, else the next.
            if (auto menu = menuOnScreen()) menu->showUnseenExportEnd();
        });
    // A start that the service turns down must not reset the recorded progress.
    if (!started) return;
    exportWatch().menu = self();
    // Clears the figures of the previous export, which a menu opened before the first report would
    // otherwise show.
    exportWatch().progress = {};
    showExportProgress({});
}

// A zipped value above 0 marks the second phase, in which the entry count is left out. With 1200
// entries and zipped at 0 the text is "Exporting the log... (1200 entries)" and the bar stands at
// 0; with zipped at 0.5 it is "Zipping the log..." and the bar stands at half.
void StatusViewController::showExportProgress(const LogExport::Progress& progress) {
    // The footer parts exist only after setupFooterView has run.
    if (!exportStatus_ || !exportProgress_) return;
    std::string status = localized(progress.zipped > 0 ? "Zipping the log..." : "Exporting the log...");
    if (progress.zipped == 0 && progress.entriesWritten > 0)
        status += " (" + std::to_string(progress.entriesWritten) + " " + localized("entries") + ")";
    exportStatus_->setText(status);
    exportProgress_->setProgress(static_cast<float>(progress.zipped));
    showingExport(true);
}

void StatusViewController::showingExport(bool shown) {
    // Returns when nothing would change. A visible bar has isHidden() false, which differs from
    // shown being true, so repeated progress reports skip the layout work below.
    if (!exportStatus_ || !exportProgress_ || exportProgress_->isHidden() != shown) return;
    exportStatus_->setHidden(!shown);
    exportProgress_->setHidden(!shown);
    // The footer grows to hold them, and shrinks back.
    if (auto footer = tableView()->tableFooterView()) {
        const orbis::ui::Rect frame = footer->frame();
        // Origin and width stay as they are; the height is worked out anew for that width from
        // what is visible now.
        const double height = footer->systemLayoutSizeFitting(frame.width()).height;
        footer->setFrame({frame.origin, {frame.width(), height}});
        // The table has to lay itself out again to take up the new footer height.
        tableView()->setNeedsLayout();
    }
}

// Hides the progress at once, but the alert may have to wait. During a PIN check this returns
// before logExportEndShown, so the end stays unseen and checkStaffPIN asks for it again after its
// answer.
void StatusViewController::logExportEnded(LogExportResult result) {
    showingExport(false);
    // Shown once the check answered: the checking alert goes first.
    if (checkingStaffPIN_) return;
    std::shared_ptr<AlertController> alert;
    if (result.archive) {
        // Set on success alone, so a failed export leaves the path of the one before.
        lastExportArchive_ = result.archive;
        alert = std::make_shared<AlertController>(
            localized("Log Exported"),
            localized("The archive is in the outbox, for staff tools to collect:") + "\n" + result.archive->string(),
            AlertController::Style::alert);
    } else {
        alert = std::make_shared<AlertController>(localized("The Log Could Not Be Exported"), result.failure,
                                                  AlertController::Style::alert);
    }
    alert->addAction(std::make_shared<AlertAction>(localized("OK"), AlertAction::Style::default_));
    presentOnTop(alert);
    // Comes after the alert is presented, so that an end is not marked as seen before a menu has
    // shown it.
    StatusMenuService::logExportEndShown();
}

// Walks up the chain of presented controllers and presents from the last, because a controller
// that already presents something cannot present another. If the navigation controller shows a
// sheet and the sheet an alert, the new one goes on top of the alert.
void StatusViewController::presentOnTop(std::shared_ptr<orbis::ui::ViewController> controller) {
    orbis::ui::ViewController* top = navigationController();
    if (!top) top = this;
    while (auto* above = top->presentedViewController()) top = above;
    top->present(std::move(controller), true);
}

// An enrolled device can keep or erase its demo content. Without enrollment the one action offered
// is to erase. Either choice still has to pass the staff PIN.
void StatusViewController::presentUnenrollSheet() {
    auto exhibd = vitrinecore::ManagedDevice::exhibd();
    std::weak_ptr<StatusViewController> weak = self();
    // Makes the handler for one button. erase is copied into it, so each button carries its own
    // choice through the PIN step to unenroll.
    const auto guarded = [weak](bool erase) {
        return [weak, erase](AlertAction&) {
            auto menu = weak.lock();
            if (!menu) return;
            menu->requireStaffPIN([weak, erase] {
                if (auto menu = weak.lock()) menu->unenroll(erase);
            });
        };
    };
    std::shared_ptr<AlertController> sheet;
    if (exhibd && exhibd->isEnrolled()) {
        sheet = std::make_shared<AlertController>(localized("Would you like to Unenroll this Device?"),
                                                  localized("This action cannot be undone."),
                                                  AlertController::Style::actionSheet);
        sheet->addAction(std::make_shared<AlertAction>(localized("Cancel"), AlertAction::Style::cancel));
        sheet->addAction(std::make_shared<AlertAction>(localized("Unenroll and Keep Demo Content"),
                                                       AlertAction::Style::default_, guarded(false)));
        sheet->addAction(std::make_shared<AlertAction>(localized("Unenroll and Erase Demo Content"),
                                                       AlertAction::Style::destructive, guarded(true)));
    } else {
        sheet = std::make_shared<AlertController>(localized("Would you like to Reset this Device?"),
                                                  localized("This will delete all demo content and exit demo mode."),
                                                  AlertController::Style::actionSheet);
        sheet->addAction(std::make_shared<AlertAction>(localized("Cancel"), AlertAction::Style::cancel));
        sheet->addAction(std::make_shared<AlertAction>(localized("Erase All Content and Settings"),
                                                       AlertAction::Style::destructive, guarded(true)));
    }
    // There is such a controller only where the sheet can appear as a popover, and a popover needs
    // a view to point at.
    if (auto* popover = sheet->popoverPresentationController()) {
        popover->setSourceView(unenrollCell_);
        const auto size = unenrollCell_->frame().size;
        // The rectangle is in the cell's own coordinates, so an origin of 0, 0 with the cell's
        // size covers the whole row.
        popover->setSourceRect({{0, 0}, size});
        popover->setPermittedArrowDirections(orbis::ui::PopoverArrowDirection::up |
                                             orbis::ui::PopoverArrowDirection::down);
    }
    present(sheet, true);
}

void StatusViewController::unenroll(bool erasingDeviceContent) {
    StatusMenuService::unenroll(erasingDeviceContent);
}

void StatusViewController::exitLockstep() {
    // Asked once more because time passes while the PIN is typed, and the mode may have ended by
    // then.
    if (!appDelegate().isSingleAppModeActive()) return;
    auto progress = std::make_shared<AlertController>(
        localized("Exiting Single App Mode"), localized("This may take a minute."), AlertController::Style::alert);
    // This alert has no button; the service's answer takes it down.
    present(progress, true);
    std::weak_ptr<StatusViewController> weak = self();
    std::weak_ptr<AlertController> weakProgress = progress;

    // Replaces the progress alert with one that has a button.
    StatusMenuService::exitSingleAppMode([weak, weakProgress](StatusMenuNotice notice) {
        // Moves to the main queue before touching any alert, whichever queue the service answers
        // on.
        orbis::DispatchQueue::main().async([weak, weakProgress, notice = std::move(notice)] {
            auto menu = weak.lock();
            if (!menu) return;
            auto outcome =
                std::make_shared<AlertController>(notice.title, notice.message, AlertController::Style::alert);
            // Weak, because the alert owns the button whose handler dismisses it.
            std::weak_ptr<AlertController> weakOutcome = outcome;
            outcome->addAction(std::make_shared<AlertAction>(localized("OK"), AlertAction::Style::default_,
                                                             [weakOutcome](AlertAction&) {
                                                                 if (auto shown = weakOutcome.lock())
                                                                     if (shown->presentingViewController())
                                                                         shown->dismiss(true);
                                                             }));
            // Holds the outcome strongly, as nothing else keeps that alert alive until it is
            // presented.
            const auto show = [weak, outcome] {
                if (auto menu = weak.lock()) menu->present(outcome, true);
            };
            // A progress alert still on screen must be gone before the outcome can be presented,
            // so show is its completion. If it has already gone, the outcome is shown directly.
            auto progress = weakProgress.lock();
            if (progress && progress->presentingViewController())
                progress->dismiss(true, show);
            else
                show();
        });
    });
}

void StatusViewController::presentLinkprobe() {
    auto* nav = navigationController();
    if (!nav) return;
    auto& kit = linkprobekit::LinkprobeKit::shared();
    // The kit is shared and keeps its settings, so they are set before each presentation. An
    // unknown store ID leaves the earlier value in place.
    kit.allowResultSharing = false;
    if (auto exhibd = vitrinecore::ManagedDevice::exhibd())
        if (auto store = exhibd->getStoreID()) kit.storeID = store;
    // The kit takes a shared pointer while navigationController gives a raw one, so
    // shared_from_this supplies the ownership.
    kit.presentLinkprobe(std::static_pointer_cast<orbis::ui::NavigationController>(nav->shared_from_this()));
}

void StatusViewController::toggleSnapshotLock() {
    const auto succeeded = StatusMenuService::toggleSnapshotLock();
    // Tests whether there is a result, not whether the toggle worked. An empty one ends here
    // without an alert; the value inside then picks between the restart message and the failure.
    if (!succeeded) return;
    std::shared_ptr<AlertController> alert;
    if (*succeeded) {
        alert = std::make_shared<AlertController>(
            "Toggling Snapshot Mode...", "The device will restart in a few seconds...", AlertController::Style::alert);
    } else {
        alert = std::make_shared<AlertController>("Failed to Toggle Snapshot Mode", "Please Try Again.",
                                                  AlertController::Style::alert);
    }
    alert->addAction(std::make_shared<AlertAction>("OK", AlertAction::Style::default_));
    present(alert, true);
}

}  // namespace vitrine
