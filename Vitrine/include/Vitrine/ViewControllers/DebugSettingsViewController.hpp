#pragma once
// Development builds only (VITRINE_DEVELOPMENT_BUILD). Switches between the
// real and the mocked store-demo daemon and device record, edits the mocked
// answers (enrolment, store identifier, serial number), shows the automated
// network check's schedule and last answer, and asks the service by hand.
// Edits take effect in memory at once; both mocks are saved to the user
// defaults when the screen goes off screen. Main thread only, except
// automatedCheckStatusDidChange(), which may come from any thread.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "BedrockValue/Value.hpp"
#include "Orbis/NotificationCenter.hpp"
#include "Orbis/UI/TableView.hpp"
#include "Orbis/UI/TextField.hpp"
#include "Orbis/UI/ViewController.hpp"

namespace orbis::ui {
class Toolbar;
}

namespace vitrine {

class LabeledSwitchView;

// The automated network check as this screen uses it. The application
// installs its check handler with DebugSettingsViewController::setAutomatedCheck().
class AutomatedCheckControl {
public:
    virtual ~AutomatedCheckControl() = default;
    // The one callback told of each step of the check; a newer one replaces it.
    virtual void setStatusListener(std::function<void()> listener) = 0;
    virtual void performLinkprobeRequest(bool manual) = 0;
};

// The user-defaults keys of the automated check's schedule and outcome.
inline constexpr const char* lastNetworkRequestCheckKey = "kLastNetworkRequestCheckKey";
inline constexpr const char* lastAutomatedCheckResponseKey = "kLastAutomatedCheckResponseKey";
inline constexpr const char* nextLinkprobeDateKey = "kNextLinkprobeDate";
inline constexpr const char* lastTestPerformedKey = "kLastTestPerformedKey";

// The time of day of `date` in the medium style of the current locale
// ("3:04:05 PM" for English in the US or without a region, "15:04:05"
// elsewhere), in the local time zone.
std::string mediumTimeText(bedrock::Date date);

class DebugSettingsViewController : public orbis::ui::ViewController,
                                    public orbis::ui::TableViewDataSource,
                                    public orbis::ui::TableViewDelegate,
                                    public orbis::ui::TextFieldDelegate {
public:
    enum class Sections { deviceInfo, demoOptions, linkprobe };
    enum class DeviceInfoRow { shouldMock, serialNumber };
    enum class ExhibdInfoRow { shouldMock, isEnrolled, storeID };
    enum class LinkprobeRow { lastRequestTime, lastRequestResponse, nextTestDate, lastTestPerformed, performRequest };

    static void setAutomatedCheck(std::shared_ptr<AutomatedCheckControl> check);
    static std::shared_ptr<AutomatedCheckControl> automatedCheck();

    DebugSettingsViewController();
    ~DebugSettingsViewController() override;

    const std::shared_ptr<orbis::ui::TableView>& tableView() const { return tableView_; }
    const std::shared_ptr<orbis::ui::TextField>& storeIDTextField() const { return storeIDTextField_; }
    const std::shared_ptr<orbis::ui::TextField>& deviceSNTextField() const { return deviceSNTextField_; }
    const std::shared_ptr<LabeledSwitchView>& isEnrolledSwitch() const { return isEnrolledSwitch_; }
    const std::shared_ptr<LabeledSwitchView>& isExhibdMockedSwitch() const { return isExhibdMockedSwitch_; }
    const std::shared_ptr<LabeledSwitchView>& isDeviceInfoMockedSwitch() const { return isDeviceInfoMockedSwitch_; }
    const std::shared_ptr<orbis::ui::Toolbar>& textEntryAccessory();

    virtual void setupTableView();
    virtual void keyboardWillShow(const orbis::Notification& notification);
    virtual void keyboardWillHide(const orbis::Notification& notification);
    // Reloads the table on the main queue.
    void automatedCheckStatusDidChange();

    void viewDidLoad() override;
    void viewWillDisappear(bool animated) override;

    int numberOfSections(orbis::ui::TableView&) override;
    int numberOfRowsInSection(orbis::ui::TableView&, int section) override;
    std::optional<std::string> titleForHeaderInSection(orbis::ui::TableView&, int section) override;
    std::shared_ptr<orbis::ui::TableViewCell> cellForRowAt(orbis::ui::TableView& table,
                                                           orbis::ui::IndexPath indexPath) override;
    void didSelectRowAt(orbis::ui::TableView& table, orbis::ui::IndexPath indexPath) override;
    void textFieldDidEndEditing(orbis::ui::TextField& field) override;

private:
    std::shared_ptr<orbis::ui::TableViewCell> controlCell(orbis::ui::TableView& table);

    std::vector<Sections> sections_{Sections::deviceInfo, Sections::demoOptions, Sections::linkprobe};
    std::vector<DeviceInfoRow> deviceInfoRows_{DeviceInfoRow::shouldMock, DeviceInfoRow::serialNumber};
    std::vector<ExhibdInfoRow> exhibdInfoRows_{ExhibdInfoRow::shouldMock, ExhibdInfoRow::isEnrolled,
                                               ExhibdInfoRow::storeID};
    std::vector<LinkprobeRow> linkprobeRows_{LinkprobeRow::lastRequestTime, LinkprobeRow::lastRequestResponse,
                                             LinkprobeRow::nextTestDate, LinkprobeRow::lastTestPerformed,
                                             LinkprobeRow::performRequest};
    std::shared_ptr<orbis::ui::TableView> tableView_;
    std::shared_ptr<orbis::ui::TextField> storeIDTextField_;
    std::shared_ptr<LabeledSwitchView> isEnrolledSwitch_;
    std::shared_ptr<LabeledSwitchView> isExhibdMockedSwitch_;
    std::shared_ptr<LabeledSwitchView> isDeviceInfoMockedSwitch_;
    std::shared_ptr<orbis::ui::TextField> deviceSNTextField_;
    std::shared_ptr<orbis::ui::Toolbar> textEntryAccessory_;
    orbis::NotificationCenter::ObserverToken keyboardShowObserver_;
    orbis::NotificationCenter::ObserverToken keyboardHideObserver_;
};

}  // namespace vitrine
