#pragma once
// The hidden status menu: this device, this store, the store's other
// devices, leaving single-app mode, unenrolment or reset and a manual network
// check, in a grouped table; the footer shows the version and exports the log
// on a two-finger long press. While open it owns the inactivity timer of the
// application's window and closes when it runs out, with whatever it shows
// over it. Main thread only.
//
// Destructive actions (unenrol, reset, leaving single-app mode) and the log
// export first ask for the staff PIN when the managed configuration holds one
// (StaffPIN.hpp); the PIN is checked beside the screen while an alert says
// so. The work behind the actions is StatusMenuService's.
//
// Screens pushed from the menu come from the storyboard registry:
// "ScreensaverSettingsViewController" and "DebugSettingsViewController"
// (their initial scenes).

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include "LinkprobeKit/LinkprobeKit.hpp"
#include "Orbis/NotificationCenter.hpp"
#include "Orbis/UI/TableViewController.hpp"
#include "Vitrine/IdleTrackingWindow.hpp"
#include "Vitrine/Utilities/LogExport.hpp"

namespace orbis::ui {
class GestureRecognizer;
class Label;
class ProgressView;
class TableViewCell;
class View;
}  // namespace orbis::ui

namespace vitrine {

class StaffPIN;
struct LogExportResult;

struct StatusMenuSection {
    enum class ThisDeviceRow {
        deviceInfo,
        deviceName,
        serialNumber,
        softwareVersion,
        batteryLevel,
        screensaverContent,
        wifiPicker
    };
    enum class ThisStoreRow { storeID, otherDevices };
    enum class DebugRow { generateLogs, settings, toggleSnapshotLock };
    enum class Kind { thisDevice, thisStore, debug, unenroll, linkprobe, loading, exitApp };

    Kind kind = Kind::loading;
    std::vector<ThisDeviceRow> deviceRows;
    std::vector<ThisStoreRow> storeRows;
    std::vector<DebugRow> debugRows;

    static StatusMenuSection thisDevice(std::vector<ThisDeviceRow> rows) {
        return {Kind::thisDevice, std::move(rows), {}, {}};
    }
    static StatusMenuSection thisStore(std::vector<ThisStoreRow> rows) {
        return {Kind::thisStore, {}, std::move(rows), {}};
    }
    static StatusMenuSection debug(std::vector<DebugRow> rows) { return {Kind::debug, {}, {}, std::move(rows)}; }
    static StatusMenuSection of(Kind kind) { return {kind, {}, {}, {}}; }

    int numberOfRows() const;
    friend bool operator==(const StatusMenuSection&, const StatusMenuSection&) = default;
};

class StatusViewController : public orbis::ui::TableViewController,
                             public IdleTrackingWindowDelegate,
                             public linkprobekit::LinkprobeKitDelegate {
public:
    static constexpr double offlineDevicesBadgeDiameter = 10;

    StatusViewController();
    ~StatusViewController() override;

    // Installs the menu as the application shell's status menu.
    static void install();

    const std::vector<StatusMenuSection>& menuSections() const { return menuSections_; }
    const std::shared_ptr<orbis::ui::View>& offlineDevicesBadge() const { return offlineDevicesBadge_; }
    const std::shared_ptr<orbis::ui::TableViewCell>& unenrollCell() const { return unenrollCell_; }

    virtual void buildMenuSections();
    virtual std::shared_ptr<orbis::ui::View> setupFooterView();
    virtual void otherDevicesDidChange();
    virtual void otherDevicesServiceDidEndRefresh();
    // Starts the log export, unless one runs: the footer shows how far it
    // got meanwhile, then an alert where the archive was placed, or why the
    // export failed. The export goes on when the menu closes; a menu opened
    // meanwhile shows it, and an end no menu was open for shows in the next.
    virtual void wispDebugLogs();
    // Leaves single-app mode and suspends the application.
    virtual void exitLockstep();

    bool hasOfflineOtherDevices() const;

    void presentUnenrollSheet();
    void unenroll(bool erasingDeviceContent);
    void presentLinkprobe();
    void toggleSnapshotLock();

    // The archive in the outbox of the last export this menu showed.
    const std::optional<std::filesystem::path>& lastExportArchive() const { return lastExportArchive_; }

    // View lifecycle.
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;

    // Table.
    int numberOfSections(orbis::ui::TableView&) override;
    int numberOfRowsInSection(orbis::ui::TableView&, int section) override;
    std::shared_ptr<orbis::ui::TableViewCell> cellForRowAt(orbis::ui::TableView& table,
                                                           orbis::ui::IndexPath indexPath) override;
    std::optional<std::string> titleForHeaderInSection(orbis::ui::TableView&, int section) override;
    std::optional<double> estimatedHeightForRowAt(orbis::ui::TableView&, orbis::ui::IndexPath indexPath) override;
    std::optional<orbis::ui::IndexPath> willSelectRowAt(orbis::ui::TableView&, orbis::ui::IndexPath indexPath) override;
    bool shouldHighlightRowAt(orbis::ui::TableView&, orbis::ui::IndexPath indexPath) override;
    void didSelectRowAt(orbis::ui::TableView& table, orbis::ui::IndexPath indexPath) override;

    void idleTrackingWindowDidTimeout(IdleTrackingWindow& window) override;
    void linkprobeDidStartTests() override;
    void linkprobeDidFinishTests() override;

private:
    bool isSelectable(orbis::ui::IndexPath indexPath) const;
    void performAction(orbis::ui::IndexPath indexPath);
    void pushScreen(std::shared_ptr<orbis::ui::ViewController> screen);
    void pushStoryboardScreen(const std::string& name);
    void pushThisDeviceDetails();
    void pushOtherDevices();
    // Runs the action at once without a configured PIN, else after the PIN was entered.
    void requireStaffPIN(std::function<void()> action);
    void checkStaffPIN(const StaffPIN& pin, std::string entered, std::function<void()> action);
    std::shared_ptr<orbis::ui::TableViewCell> deviceInfoCell(orbis::ui::TableView& table,
                                                             orbis::ui::IndexPath indexPath);
    std::shared_ptr<StatusViewController> self();
    void showExportProgress(const LogExport::Progress& progress);
    // Shows or hides the export's progress in the footer.
    void showingExport(bool shown);
    void logExportEnded(LogExportResult result);
    // Shows the end of an export no menu showed yet, if any.
    void showUnseenExportEnd();
    // Presents over whatever the menu shows.
    void presentOnTop(std::shared_ptr<orbis::ui::ViewController> controller);

    std::vector<StatusMenuSection> menuSections_;
    std::shared_ptr<orbis::ui::View> offlineDevicesBadge_;
    std::shared_ptr<orbis::ui::TableViewCell> unenrollCell_;
    std::optional<std::filesystem::path> lastExportArchive_;
    std::shared_ptr<orbis::ui::Label> exportStatus_;
    std::shared_ptr<orbis::ui::ProgressView> exportProgress_;
    bool checkingStaffPIN_ = false;
    orbis::NotificationCenter::ObserverToken changeObserver_;
    orbis::NotificationCenter::ObserverToken endRefreshObserver_;
};

}  // namespace vitrine
