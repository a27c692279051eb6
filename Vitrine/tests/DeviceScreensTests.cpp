// The other devices screen and the device details screen, driven through the
// interface object model.

#include "Orbis/UI/Button.hpp"
#include "Orbis/UI/ImageView.hpp"
#include "Orbis/UI/Label.hpp"
#include "Orbis/UI/NavigationController.hpp"
#include "Orbis/UI/RefreshControl.hpp"
#include "Orbis/UI/StackView.hpp"
#include "Orbis/UI/TableView.hpp"
#include "Orbis/UI/TestDriver.hpp"
#include "StatusMenuTestSupport.hpp"
#include "Vitrine/ViewControllers/EnrolledDeviceDetailsViewController.hpp"
#include "Vitrine/ViewControllers/OtherDevicesViewController.hpp"
#include "Vitrine/Views/DeviceInfoTableViewCell.hpp"
#include "Vitrine/Views/DeviceStatusBadge.hpp"

namespace vitrine {
namespace {

using orbis::ui::TestDriver;
using vitrinecore::EnrolledDeviceInfo;

// Makes a record with just enough filled in to tell devices apart. Fields not set here stay unset,
// which the details test relies on for its "Not Available" rows.
EnrolledDeviceInfo device(const std::string& serial, bool online) {
    EnrolledDeviceInfo info{.serialNumber = serial, .udid = "U" + serial, .online = online};
    info.marketingName = "Tablix " + serial;
    return info;
}

// Shows a screen through a TestDriver and keeps hold of the screen and its navigation controller,
// so a test can act through the driver and then inspect both objects.
class DeviceScreens : public testing::StatusMenuFixture {
protected:
    // The driver is dropped before the base fixture tears down. Left to its destructor, it would
    // outlive the base TearDown and keep the shown screen going in the meantime.
    void TearDown() override {
        driver.reset();
        StatusMenuFixture::TearDown();
    }

    // Showing the screen starts a fetch, so serveDevices has to be called first. On return the
    // animations and the fetch have ended, and the table or the error view can be checked.
    std::shared_ptr<OtherDevicesViewController> openOtherDevices() {
        screen = std::make_shared<OtherDevicesViewController>();
        nav = std::make_shared<orbis::ui::NavigationController>(screen);
        driver->show(nav);
        driver->finishAnimations();
        settle();
        return screen;
    }
    // The refresh's answers and the work they queue.
    void settle() {
        // This returns at once when the service is already idle, so whatever starts a refresh has
        // to happen before settle is called.
        spinUntil([] {
            return OtherDevicesDataManager::shared().serviceState() == OtherDevicesDataManager::ServiceState::idle;
        });
        // The condition never holds, so this simply keeps the loop running for 0.05 seconds, long
        // enough for work queued by the answers to reach the screen.
        driver->waitUntil([] { return false; }, orbis::Seconds(0.05));
    }
    // Sums up each section as its header and row count, for example "Offline Devices 2", so one
    // comparison covers the order, the titles and the sizes.
    std::vector<std::string> headers() {
        std::vector<std::string> names;
        for (const auto& section : driver->table(*screen->tableView()))
            names.push_back(section.header.value_or("") + " " + std::to_string(section.rows.size()));
        return names;
    }
    // The view being visible, the controller's own flag and an empty table must all agree.
    // Checking one alone would miss an error drawn over old rows.
    bool errorShown() {
        return !screen->errorView()->isHidden() && screen->isShowingErrorView() &&
               driver->table(*screen->tableView()).empty();
    }

    std::unique_ptr<TestDriver> driver = std::make_unique<TestDriver>();
    std::shared_ptr<OtherDevicesViewController> screen;
    std::shared_ptr<orbis::ui::NavigationController> nav;
};

TEST_F(DeviceScreens, OfflineDevicesComeFirstAndThisDeviceIsLeftOut) {
    serveDevices(6);  // D0 and D3 offline, the rest online
    // The store starts out holding only this device, marked offline. If it were merged or not
    // filtered, the offline count below would be 3 and not 2.
    OtherDevicesDataManager::shared().setOtherDevicesInfo({device(testing::kThisSerial, false)});
    openOtherDevices();
    // The served list replaces the one held, without this device.
    EXPECT_EQ(headers(), (std::vector<std::string>{"Offline Devices 2", "Online Devices 4"}));
    const auto rows = driver->table(*screen->tableView());
    EXPECT_EQ(rows[0].rows[0].texts.front(), "Tablix D0");
    EXPECT_FALSE(errorShown());

    // A tap opens the device's details, pushed without animation.
    driver->tapRow(*screen->tableView(), {1, 0});
    // Row {1, 0} is the first row of the online section. D0 is offline, so that row is D1.
    EXPECT_EQ(screen->selectedDevice()->serialNumber, "D1");
    // The size is asserted before back() is used, since without a push the last controller would
    // still be the list itself.
    ASSERT_EQ(nav->viewControllers().size(), 2u);
    auto details = std::dynamic_pointer_cast<EnrolledDeviceDetailsViewController>(nav->viewControllers().back());
    ASSERT_TRUE(details);
    EXPECT_FALSE(details->displayingThisDevice());
    // The selection is cleared once the details are open, so the row isn't still highlighted when
    // the user comes back.
    EXPECT_FALSE(screen->tableView()->indexPathForSelectedRow());
}

TEST_F(DeviceScreens, OneOtherDeviceIsListedAndOnlyThisDeviceSaysNoOtherDevices) {
    serveDevices(1);  // D0, offline
    openOtherDevices();
    EXPECT_EQ(headers(), std::vector<std::string>{"Offline Devices 1"});
    EXPECT_FALSE(errorShown()) << "a single other device is not hidden";

    // The list is now put straight into the store with this device as its only entry. Leaving it
    // out empties the table, which is a valid result and not a failure, so no retry button is
    // offered.
    serveDevices(0);
    OtherDevicesDataManager::shared().setOtherDevicesInfo({device(testing::kThisSerial, true)});
    settle();
    EXPECT_TRUE(errorShown());
    EXPECT_EQ(screen->errorView()->titleLabel()->text(), "No Other Devices");
    EXPECT_EQ(screen->errorView()->descriptionLabel()->text(), "There are no other devices enrolled at this location.");
    EXPECT_TRUE(screen->errorView()->reloadButton()->isHidden());
}

TEST_F(DeviceScreens, AFailedRefreshOffersARetryThatFetchesAgain) {
    // The second argument makes the opening refresh fail, which the error view asserted below
    // confirms.
    serveDevices(3, {0});
    openOtherDevices();
    ASSERT_TRUE(errorShown());
    EXPECT_EQ(screen->errorView()->titleLabel()->text(), "Error Getting Devices");
    EXPECT_EQ(screen->errorView()->reloadButton()->currentTitle(), "Tap to Retry");

    // The service has to answer properly before the button is tapped, because the tap fetches at
    // once. Of the three devices D0 is offline, which gives the counts 1 and 2.
    serveDevices(3);
    driver->tap(*screen->errorView()->reloadButton());
    settle();
    EXPECT_FALSE(errorShown());
    EXPECT_EQ(headers(), (std::vector<std::string>{"Offline Devices 1", "Online Devices 2"}));
}

TEST_F(DeviceScreens, TheFirstFetchSpinsTheRefreshIndicatorUntilItEnds) {
    serveDevices(2);
    screen = std::make_shared<OtherDevicesViewController>();
    nav = std::make_shared<orbis::ui::NavigationController>(screen);
    // There is no settle after this, so the first fetch is still running when the indicator is
    // checked.
    driver->show(nav);
    EXPECT_TRUE(screen->refreshControl()->isRefreshing());
    EXPECT_FALSE(screen->isShowingErrorView());
    // A pull while the refresh runs starts nothing new.
    screen->refreshControlWasPulled();
    settle();
    EXPECT_FALSE(screen->refreshControl()->isRefreshing());
    // The one request is the one made on opening. Settling first gives a second request, had the
    // pull sent one, time to arrive and be counted.
    EXPECT_EQ(service.arrived().size(), 1u);
}

TEST_F(DeviceScreens, DetailsRowsFormatsAndHeader) {
    EnrolledDeviceInfo info = device("D7", true);
    // Sizes are shown in units of 2^30 bytes. 64000000000 is about 59.6 of them and reads 59 GB,
    // so larger values are cut to a whole number, while 250000000 is about 0.233 and keeps two
    // decimals as 0.23 GB.
    info.diskCapacity = 64000000000;
    info.diskAvailable = 250000000;
    info.batteryCurrentCapacity = 87;
    // A description of spaces only is still shown as it is in its row, but it is passed over when
    // the header picture is chosen.
    info.partDescription = "   ";
    info.deviceIndicatorStatus = 1;
    auto details = std::make_shared<EnrolledDeviceDetailsViewController>(info, false);
    driver->show(std::make_shared<orbis::ui::NavigationController>(details));
    const auto sections = driver->table(*details->tableView());
    ASSERT_EQ(sections.size(), 1u);
    std::vector<std::string> rows;
    // Joins title and value so that a single comparison checks the order of the rows as well as
    // their text.
    for (const auto& row : sections[0].rows) rows.push_back(row.text.value_or("") + "=" + row.detailText.value_or(""));
    EXPECT_EQ(rows, (std::vector<std::string>{
                        "Serial Number=D7", "Part Description=   ", "Software Version=Not Available",
                        "Disk Capacity=59 GB", "Disk Available=0.23 GB", "Battery=87%", "IP Address=Not Available",
                        "Bundle=Not Available", "Language Code=Not Available"}));

    auto header = std::dynamic_pointer_cast<DeviceDetailsHeaderView>(details->tableView()->tableHeaderView());
    ASSERT_TRUE(header);
    EXPECT_EQ(header->deviceImageView()->image()->name(), "Tablix-Outline") << "blank part description: marketing name";
    auto badge = std::dynamic_pointer_cast<DeviceStatusBadge>(header->containerStackView()->arrangedSubviews().back());
    ASSERT_TRUE(badge);
    EXPECT_EQ(badge->state(), BadgeState::online);
    // The header's height must follow its content: the fitted height of the stack plus 32 points.
    EXPECT_DOUBLE_EQ(header->frame().size.height,
                     header->containerStackView()->systemLayoutSizeFitting(std::nullopt).height + 32);

    // This device, while the store's list does not hold it: two rows.
    EnrolledDeviceInfo self = device(testing::kThisSerial, true);
    self.marketingName.reset();
    // The second argument tells the controller that it shows this device, the case where the rows
    // depend on what the store holds.
    auto own = std::make_shared<EnrolledDeviceDetailsViewController>(self, true);
    driver->show(std::make_shared<orbis::ui::NavigationController>(own));
    EXPECT_EQ(own->propertiesAndValuesToDisplay(),
              (std::vector<EnrolledDeviceProperty>{{"Serial Number", testing::kThisSerial},
                                                   {"Software Version", "Not Available"}}));
    // Once the store lists this device, the same controller builds the full set of nine rows, as
    // many as the other device had above.
    OtherDevicesDataManager::shared().setOtherDevicesInfo({self});
    EXPECT_EQ(own->buildPropertiesAndValues().size(), 9u);
}

}  // namespace
}  // namespace vitrine
