/*
 * Runs a settings table for debugging, with controls that mock the device info and exhibd and a
 * section that shows and triggers the automated network check. The row lists held by the
 * controller drive it: the count, title, cell and selection methods look rows up in the same
 * lists, so these decide what appears and in which order. Control changes go to the shared mocks,
 * which viewWillDisappear() saves. The check is installed for the whole process and must be set
 * before a screen loads, because viewDidLoad() attaches the status listener.
 */
#include "Vitrine/ViewControllers/DebugSettingsViewController.hpp"

#include <cmath>
#include <ctime>
#include <mutex>

#include "Kerrow/DeviceInfo.hpp"
#include "Orbis/DispatchQueue.hpp"
#include "Orbis/Locale.hpp"
#include "Orbis/UI/BarButtonItem.hpp"
#include "Orbis/UI/Keyboard.hpp"
#include "Orbis/UI/Label.hpp"
#include "Orbis/UI/NavigationController.hpp"
#include "Orbis/UI/Storyboard.hpp"
#include "Orbis/UI/Switch.hpp"
#include "Orbis/UserDefaults.hpp"
#include "Veneer/Colors.hpp"
#include "Veneer/ViewConstraints.hpp"
#include "Vitrine/Logger.hpp"
#include "Vitrine/Utilities/Localized.hpp"
#include "Vitrine/Views/LabeledSwitchView.hpp"
#include "VitrineCore/ManagedDevice.hpp"
#include "VitrineCore/MockedExhibd.hpp"

namespace vitrine {

using namespace orbis::ui;

namespace {

// Guards the pointer returned by installedCheck(), which takes no lock itself; callers must hold
// this one while they use the reference.
std::mutex checkMutex;
std::shared_ptr<AutomatedCheckControl>& installedCheck() {
    // Created on first use, so it is ready whichever static initialiser or thread asks first.
    static std::shared_ptr<AutomatedCheckControl> check;
    return check;
}

// Leading and trailing spaces and tabs removed; none when nothing is left.
std::optional<std::string> trimmedOrNone(const std::string& text) {
    auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return std::nullopt;
    auto last = text.find_last_not_of(" \t");
    // For " 12 " first is 1 and last is 2, so 2 - 1 + 1 = 2 characters are kept.
    return text.substr(first, last - first + 1);
}

// Gives the time of day without the date; a key with no stored date shows as None.
std::string timeOrNone(const char* key) {
    auto date = orbis::UserDefaults::standard().date(key);
    return date ? mediumTimeText(*date) : localized("None");
}

// Initialised at program start for its side effect alone, which makes the screen known to
// Storyboard. The constant is not read, hence maybe_unused.
[[maybe_unused]] const bool storyboardRegistered = [] {
    Storyboard::registerStoryboard("DebugSettingsViewController",
                                   [](const std::string& identifier) -> std::shared_ptr<ViewController> {
                                       // An empty identifier is accepted like the controller's own
                                       // name; another one gets null.
                                       if (!identifier.empty() && identifier != "DebugSettingsViewController")
                                           return nullptr;
                                       return std::make_shared<DebugSettingsViewController>();
                                   });
    return true;
}();

}  // namespace

std::string mediumTimeText(bedrock::Date date) {
    double seconds = date.timeIntervalSince1970();
    // Casting NaN or infinity to an integer type is undefined, so such a date gives empty text.
    if (!std::isfinite(seconds)) return {};
    // floor and not the plain cast, which rounds toward zero: half a second before 1970 must
    // become -1, not 0.
    std::time_t time = static_cast<std::time_t>(std::floor(seconds));
    std::tm parts{};
    // Writes into the local struct, whereas localtime shares one result between threads.
    localtime_r(&time, &parts);
    orbis::Locale locale = orbis::Locale::current();
    auto language = locale.languageCode();
    auto region = locale.regionCode();
    // A missing language counts as English and a missing region as US. So en with US gives the
    // 12-hour form, while en with GB or de with US gives the 24-hour form.
    bool twelveHour = (!language || *language == "en") && (!region || *region == "US");
    char text[32];
    if (twelveHour) {
        // Hours 0 and 12 both show as 12: 00:05:09 becomes 12:05:09 AM, and 13:05:09 becomes
        // 1:05:09 PM.
        int hour = parts.tm_hour % 12 == 0 ? 12 : parts.tm_hour % 12;
        std::snprintf(text, sizeof text, "%d:%02d:%02d %s", hour, parts.tm_min, parts.tm_sec,
                      parts.tm_hour < 12 ? "AM" : "PM");
    } else {
        std::snprintf(text, sizeof text, "%02d:%02d:%02d", parts.tm_hour, parts.tm_min, parts.tm_sec);
    }
    return text;
}

void DebugSettingsViewController::setAutomatedCheck(std::shared_ptr<AutomatedCheckControl> check) {
    std::lock_guard lock(checkMutex);
    installedCheck() = std::move(check);
}

std::shared_ptr<AutomatedCheckControl> DebugSettingsViewController::automatedCheck() {
    // The pointer is copied under the lock, so the caller's check stays alive even if another one
    // is installed meanwhile. The lock is gone once this returns and is not held while the check
    // is used.
    std::lock_guard lock(checkMutex);
    return installedCheck();
}

// Creates the controls once; cellForRowAt() then places these same objects in whichever cell shows
// their row. Delegates and observers wait for viewDidLoad(), since shared_from_this() does not
// work before a shared_ptr owns the object.
DebugSettingsViewController::DebugSettingsViewController()
    : tableView_(std::make_shared<TableView>(Rect{}, TableView::Style::grouped)),
      storeIDTextField_(std::make_shared<TextField>()),
      isEnrolledSwitch_(LabeledSwitchView::make(LabeledSwitchView::Style::settings, localized("Is Enrolled"))),
      isExhibdMockedSwitch_(LabeledSwitchView::make(LabeledSwitchView::Style::settings, localized("Mock Exhibd"))),
      isDeviceInfoMockedSwitch_(
          LabeledSwitchView::make(LabeledSwitchView::Style::settings, localized("Mock Device Info"))),
      deviceSNTextField_(std::make_shared<TextField>()) {
    setTitle(localized("Debug Settings"));
}

DebugSettingsViewController::~DebugSettingsViewController() = default;

const std::shared_ptr<Toolbar>& DebugSettingsViewController::textEntryAccessory() {
    // Made on first use and then shared by both text fields.
    if (textEntryAccessory_) return textEntryAccessory_;
    textEntryAccessory_ = std::make_shared<Toolbar>();
    // Weak, because the controller owns the toolbar and through it this closure; a strong pointer
    // would close a cycle and keep the controller alive.
    std::weak_ptr<DebugSettingsViewController> weak =
        std::static_pointer_cast<DebugSettingsViewController>(shared_from_this());
    auto done = std::make_shared<BarButtonItem>(SystemItem::done, [weak](BarButtonItem&) {
        if (auto self = weak.lock()) {
            // Both fields are told, as the button does not know which of them is being edited.
            self->deviceSNTextField_->resignFirstResponder();
            self->storeIDTextField_->resignFirstResponder();
        }
    });
    // The flexible space in front takes up the free width and pushes the button to the far end.
    textEntryAccessory_->setItems({std::make_shared<BarButtonItem>(SystemItem::flexibleSpace), done}, false);
    textEntryAccessory_->sizeToFit();
    return textEntryAccessory_;
}

void DebugSettingsViewController::setupTableView() {
    // Needs a shared_ptr that already owns the controller, so create it as the storyboard factory
    // above does, with make_shared.
    auto self = std::static_pointer_cast<DebugSettingsViewController>(shared_from_this());
    tableView_->setDelegate(std::static_pointer_cast<TableViewDelegate>(self));
    tableView_->setDataSource(std::static_pointer_cast<TableViewDataSource>(self));
    view()->addSubview(tableView_);
    veneer::constrainToSuperview(*tableView_, 0, 0, 0, 0);
}

void DebugSettingsViewController::viewDidLoad() {
    ViewController::viewDidLoad();
    setupTableView();
    // The observers and the status listener below hold the controller weakly. Registering them
    // does not prolong its life, and a call that comes after it is gone does nothing.
    std::weak_ptr<DebugSettingsViewController> weak =
        std::static_pointer_cast<DebugSettingsViewController>(shared_from_this());
    auto& center = orbis::NotificationCenter::defaultCenter();
    keyboardShowObserver_ = center.addObserver(keyboard::willShowNotification, nullptr, std::nullopt,
                                               [weak](const orbis::Notification& note) {
                                                   if (auto self = weak.lock()) self->keyboardWillShow(note);
                                               });
    keyboardHideObserver_ = center.addObserver(keyboard::willHideNotification, nullptr, std::nullopt,
                                               [weak](const orbis::Notification& note) {
                                                   if (auto self = weak.lock()) self->keyboardWillHide(note);
                                               });
    // The newest screen is the one told of the check's steps.
    if (auto check = automatedCheck())
        check->setStatusListener([weak] {
            if (auto self = weak.lock()) self->automatedCheckStatusDidChange();
        });
}

void DebugSettingsViewController::automatedCheckStatusDidChange() {
    // The strong pointer goes into the block, so the controller and its table last until the
    // reload has run. The reload is queued on the main queue whichever thread reports the change,
    // since views belong to that thread.
    auto self = std::static_pointer_cast<DebugSettingsViewController>(shared_from_this());
    orbis::DispatchQueue::main().async([self] { self->tableView_->reloadData(); });
}

void DebugSettingsViewController::viewWillDisappear(bool animated) {
    ViewController::viewWillDisappear(animated);
    try {
        // A failure is logged and goes no further, so it does not disturb the closing of the
        // screen. If the first save throws, the second is not tried.
        vitrinecore::MockedExhibd::shared()->saveToUserDefaults();
        kerrow::DeviceInfo::mockedDevice().saveToUserDefaults();
    } catch (const std::exception& error) {
        logger().error(error, "Failed to persist debug settings");
    }
}

// MARK: - Keyboard

void DebugSettingsViewController::keyboardWillShow(const orbis::Notification& notification) {
    auto frame = keyboard::frame(notification.userInfo, keyboard::frameBeginKey);
    // Without a frame the height is unknown, and the insets stay as they are.
    if (!frame) return;
    // Only the bottom inset is set, so the last rows can be scrolled clear of the keyboard with 20
    // to spare: a keyboard 300 high gives 320.
    EdgeInsets insets{0, 0, frame->size.height + 20, 0};
    tableView_->setContentInset(insets);
    tableView_->setScrollIndicatorInsets(insets);
}

void DebugSettingsViewController::keyboardWillHide(const orbis::Notification& notification) {
    // Tests for the same key as keyboardWillShow(), so a notification that set no insets there
    // clears none here.
    if (!keyboard::frame(notification.userInfo, keyboard::frameBeginKey)) return;
    // Goes back to zero, not to insets saved earlier; other code that sets insets on this table
    // would lose them here.
    tableView_->setContentInset({});
    tableView_->setScrollIndicatorInsets({});
}

// MARK: - Table

int DebugSettingsViewController::numberOfSections(TableView&) {
    return static_cast<int>(sections_.size());
}

int DebugSettingsViewController::numberOfRowsInSection(TableView&, int section) {
    // Tested before the cast below, which would turn a negative section into a huge index.
    if (section < 0 || section >= static_cast<int>(sections_.size())) return 0;
    switch (sections_[static_cast<std::size_t>(section)]) {
        case Sections::deviceInfo:
            return static_cast<int>(deviceInfoRows_.size());
        case Sections::demoOptions:
            return static_cast<int>(exhibdInfoRows_.size());
        case Sections::linkprobe:
            return static_cast<int>(linkprobeRows_.size());
    }
    return 0;
}

std::optional<std::string> DebugSettingsViewController::titleForHeaderInSection(TableView&, int section) {
    if (section < 0 || section >= static_cast<int>(sections_.size())) return std::nullopt;
    switch (sections_[static_cast<std::size_t>(section)]) {
        case Sections::deviceInfo:
            return localized("Device Info");
        case Sections::demoOptions:
            return localized("Demo Options");
        case Sections::linkprobe:
            return localized("Network Check Automation");
    }
    return std::nullopt;
}

std::shared_ptr<TableViewCell> DebugSettingsViewController::controlCell(TableView& table) {
    auto cell = table.dequeueReusableCell("GenericCell");
    if (!cell) cell = std::make_shared<TableViewCell>(CellStyle::default_, std::string("GenericCell"));
    // Switch and field rows share one reuse identifier, so a recycled cell may still hold another
    // row's control. It is emptied before the new one goes in.
    veneer::removeAllSubviews(*cell->contentView());
    return cell;
}

std::shared_ptr<TableViewCell> DebugSettingsViewController::cellForRowAt(TableView& table, IndexPath indexPath) {
    // An index out of range gives an empty cell instead of null. Rows past the end are caught in
    // the switch, where the length of each list is known.
    if (indexPath.section < 0 || indexPath.section >= static_cast<int>(sections_.size()) || indexPath.row < 0)
        return std::make_shared<TableViewCell>(CellStyle::default_);
    auto row = static_cast<std::size_t>(indexPath.row);
    std::weak_ptr<DebugSettingsViewController> weak =
        std::static_pointer_cast<DebugSettingsViewController>(shared_from_this());

    auto addSwitch = [](TableViewCell& cell, const std::shared_ptr<LabeledSwitchView>& control, bool on,
                        std::function<void(Switch&)> toggle) {
        // The control is the same object on each call, so its state is refreshed from the current
        // setting and its handler replaced rather than added.
        control->switchView()->setOn(on);
        control->onSwitchToggle = std::move(toggle);
        cell.contentView()->addSubview(control);
        veneer::constrainToSuperviewMargins(*control, 0, 0, 0, 0);
    };
    // Captures by reference and so must not be kept beyond this call. The toggle handlers given to
    // addSwitch are kept by the controls, and therefore capture nothing.
    auto addField = [&](TableViewCell& cell, const std::shared_ptr<TextField>& field, const std::string& placeholder,
                        const std::optional<std::string>& value) {
        field->setPlaceholder(placeholder);
        // A missing value becomes empty text, so that the placeholder shows.
        field->setText(value.value_or(""));
        cell.contentView()->addSubview(field);
        veneer::constrainToSuperview(*field, 16, -16, 16, -16);
        field->setClearButtonMode(TextField::ViewMode::always);
        field->setReturnKeyType(ReturnKeyType::done);
        field->setDelegate(std::static_pointer_cast<TextFieldDelegate>(weak.lock()));
        field->setInputAccessoryView(textEntryAccessory());
    };

    switch (sections_[static_cast<std::size_t>(indexPath.section)]) {
        case Sections::deviceInfo: {
            // Leaves the switch for the empty cell at the end of the method.
            if (row >= deviceInfoRows_.size()) break;
            auto cell = controlCell(table);
            // Rows are told apart by kind and not by position, so reordering the list needs no
            // change here. The serial number row edits the mocked device even while mocking is
            // off.
            if (deviceInfoRows_[row] == DeviceInfoRow::shouldMock)
                addSwitch(*cell, isDeviceInfoMockedSwitch_, kerrow::DeviceInfo::isMocked(),
                          [](Switch& control) { kerrow::DeviceInfo::setIsMocked(control.isOn()); });
            else
                addField(*cell, deviceSNTextField_, localized("Device Serial Number"),
                         kerrow::DeviceInfo::mockedDevice().serialNumber);
            return cell;
        }
        case Sections::demoOptions: {
            if (row >= exhibdInfoRows_.size()) break;
            auto cell = controlCell(table);
            auto mock = vitrinecore::MockedExhibd::shared();
            switch (exhibdInfoRows_[row]) {
                case ExhibdInfoRow::shouldMock:
                    addSwitch(*cell, isExhibdMockedSwitch_, vitrinecore::ManagedDevice::isMocked(),
                              [](Switch& control) { vitrinecore::ManagedDevice::setIsMocked(control.isOn()); });
                    break;
                case ExhibdInfoRow::isEnrolled:
                    // An enrolment not set yet shows as off and stays unset until the switch is
                    // used. The handler asks for the shared mock again when it runs instead of
                    // holding on to this one.
                    addSwitch(*cell, isEnrolledSwitch_, mock->_isEnrolled.value_or(false), [](Switch& control) {
                        vitrinecore::MockedExhibd::shared()->_isEnrolled = control.isOn();
                    });
                    break;
                case ExhibdInfoRow::storeID:
                    // Shown from the mock here and written back by textFieldDidEndEditing().
                    addField(*cell, storeIDTextField_, localized("Store ID"), mock->_storeID);
                    break;
            }
            return cell;
        }
        case Sections::linkprobe: {
            if (row >= linkprobeRows_.size()) break;
            LinkprobeRow kind = linkprobeRows_[row];
            // Handled ahead of the inner switch because this row acts as a button and needs
            // another cell style; its case further down only completes the switch.
            if (kind == LinkprobeRow::performRequest) {
                auto cell = std::make_shared<TableViewCell>(CellStyle::default_, std::string("DefaultCell"));
                cell->textLabel()->setText(localized("Perfom Automated Check Request"));
                cell->textLabel()->setTextAlignment(TextAlignment::center);
                cell->textLabel()->setTextColor(veneer::keldaBlue());
                return cell;
            }
            // Made anew for each request and not dequeued, so there is no earlier content to
            // clear.
            auto cell = std::make_shared<TableViewCell>(CellStyle::value1, std::string("Value1Cell"));
            switch (kind) {
                case LinkprobeRow::lastRequestTime:
                    cell->textLabel()->setText(localized("Last Request Time"));
                    // Read from user defaults each time the row is built, which is why
                    // automatedCheckStatusDidChange() only has to reload the table to show new
                    // values.
                    cell->detailTextLabel()->setText(timeOrNone(lastNetworkRequestCheckKey));
                    break;
                case LinkprobeRow::lastRequestResponse:
                    cell->textLabel()->setText(localized("Last Request Response"));
                    // The stored response is shown as it is, without translation.
                    cell->detailTextLabel()->setText(
                        orbis::UserDefaults::standard().string(lastAutomatedCheckResponseKey).value_or("None"));
                    break;
                case LinkprobeRow::nextTestDate:
                    cell->textLabel()->setText(localized("Next Test Date"));
                    cell->detailTextLabel()->setText(timeOrNone(nextLinkprobeDateKey));
                    break;
                case LinkprobeRow::lastTestPerformed:
                    cell->textLabel()->setText(localized("Last Automated Test Performed"));
                    cell->detailTextLabel()->setText(timeOrNone(lastTestPerformedKey));
                    break;
                case LinkprobeRow::performRequest:
                    break;
            }
            return cell;
        }
    }
    return std::make_shared<TableViewCell>(CellStyle::default_);
}

void DebugSettingsViewController::didSelectRowAt(TableView& table, IndexPath indexPath) {
    // Comes before the early returns, so that a row that does nothing does not stay highlighted
    // either.
    table.deselectRow(indexPath, true);
    if (indexPath.section < 0 || indexPath.section >= static_cast<int>(sections_.size())) return;
    // From here on each test narrows the selection down to the performRequest row. Other rows work
    // through their own controls or only display a value.
    if (sections_[static_cast<std::size_t>(indexPath.section)] != Sections::linkprobe) return;
    if (indexPath.row < 0 || indexPath.row >= static_cast<int>(linkprobeRows_.size())) return;
    if (linkprobeRows_[static_cast<std::size_t>(indexPath.row)] != LinkprobeRow::performRequest) return;
    // Without an installed check the tap has no effect. The pointer is a copy, so the check lives
    // at least until the call returns.
    if (auto check = automatedCheck()) check->performLinkprobeRequest(true);
}

void DebugSettingsViewController::textFieldDidEndEditing(TextField& field) {
    // Both fields have this controller as delegate, so they are told apart by address.
    if (&field == deviceSNTextField_.get()) {
        // Changes a copy and sets it back whole, which keeps the other values of the mocked
        // device.
        kerrow::DeviceInfo device = kerrow::DeviceInfo::mockedDevice();
        // Blank text is stored as none and not as an empty string, so a serial number of spaces
        // counts as not set.
        device.serialNumber = trimmedOrNone(field.text());
        kerrow::DeviceInfo::setMockedDevice(device);
    } else if (&field == storeIDTextField_.get()) {
        vitrinecore::MockedExhibd::shared()->_storeID = trimmedOrNone(field.text());
    }
}

}  // namespace vitrine
