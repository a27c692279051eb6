// The development build's debug settings screen, driven through the UI object
// model: its rows, the mock switches and fields, saving on the way out, the
// keyboard insets and the automated check's rows.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "Chronicle/Logger.hpp"
#include "Kerrow/DeviceInfo.hpp"
#include "Orbis/UI/Keyboard.hpp"
#include "Orbis/UI/Label.hpp"
#include "Orbis/UI/NavigationController.hpp"
#include "Orbis/UI/Storyboard.hpp"
#include "Orbis/UI/Switch.hpp"
#include "Orbis/UI/TestDriver.hpp"
#include "Orbis/UserDefaults.hpp"
#include "Vitrine/ViewControllers/DebugSettingsViewController.hpp"
#include "Vitrine/Views/LabeledSwitchView.hpp"
#include "VitrineCore/ManagedDevice.hpp"
#include "VitrineCore/MockedExhibd.hpp"

namespace {

using namespace vitrine;
using orbis::ui::TestDriver;

// Sets the process's time zone and locale for one scope, since the expected time texts depend on
// both. The destructor unsets the variables and does not put earlier values back, so when a nested
// Environment ends, the outer one's settings are gone too.
struct Environment {
    Environment(const char* zone, const char* locale) {
        setenv("TZ", zone, 1);
        setenv("LC_ALL", locale, 1);
        // The C library keeps its own copy of the zone, so it has to reread TZ after each change.
        tzset();
    }
    ~Environment() {
        unsetenv("TZ");
        unsetenv("LC_ALL");
        tzset();
    }
};

// Stands in for the automated check's handler.
struct FakeCheck : AutomatedCheckControl {
    std::function<void()> listener;
    std::vector<bool> requests;
    void setStatusListener(std::function<void()> callback) override { listener = std::move(callback); }
    // Answers at once, in the order the screen depends on: the response is stored first, then the
    // listener is called, so rows rebuilt by the listener already find the new text. The flag is
    // recorded so that a test can tell a manual request from an automatic one.
    void performLinkprobeRequest(bool manual) override {
        requests.push_back(manual);
        orbis::UserDefaults::standard().set(lastAutomatedCheckResponseKey, "Tests Already Running");
        if (listener) listener();
    }
};

// Puts the screen on a navigation stack with a fake check behind it. Each test builds its own,
// after setting up whatever shared mock the screen should work on.
struct DebugScreen {
    std::shared_ptr<FakeCheck> check = std::make_shared<FakeCheck>();
    TestDriver driver;
    std::shared_ptr<DebugSettingsViewController> screen;
    std::shared_ptr<orbis::ui::NavigationController> navigation;

    // The fake is installed before the screen is created, so the screen can register its listener
    // with it. A plain controller lies at the bottom of the stack, which gives tapBack something
    // to return to.
    DebugScreen() {
        DebugSettingsViewController::setAutomatedCheck(check);
        navigation = std::make_shared<orbis::ui::NavigationController>(std::make_shared<orbis::ui::ViewController>());
        driver.show(navigation);
        screen = std::static_pointer_cast<DebugSettingsViewController>(
            orbis::ui::Storyboard::named("DebugSettingsViewController")->instantiateInitialViewController());
        navigation->pushViewController(screen, false);
        settle();
    }
    // The handler is set through a static function and would outlast this fixture, so it is
    // cleared for the next test.
    ~DebugScreen() { DebugSettingsViewController::setAutomatedCheck(nullptr); }
    // Animations finish first, so work that their completion puts on the main queue still runs
    // within the same call.
    void settle() {
        driver.finishAnimations();
        driver.runMainQueue();
    }
    // Reads the table anew on each call. A result kept from before a reload still shows the old
    // rows.
    std::vector<TestDriver::Section> table() { return driver.table(*screen->tableView()); }
    // Looks only at the third section, the automated check's rows. A row without detail text reads
    // as an empty string, and a row number out of range throws.
    std::string detail(int row) { return table().at(2).rows.at(static_cast<std::size_t>(row)).detailText.value_or(""); }
};

TEST(DebugSettings, RowsAndTheAutomatedCheckSchedule) {
    // Declared before the screen, so the zone and locale are in place when the rows are first
    // built.
    Environment environment("UTC", "en_US.UTF-8");
    auto& defaults = orbis::UserDefaults::standard();
    DebugScreen debug;
    EXPECT_EQ(debug.screen->title(), "Debug Settings");
    auto sections = debug.table();
    // Stops the test here on a mismatch, because the lines below index the sections directly.
    ASSERT_EQ(sections.size(), 3u);
    std::vector<std::pair<std::string, std::size_t>> shape;
    for (const auto& section : sections) shape.emplace_back(section.header.value_or(""), section.rows.size());
    EXPECT_EQ(shape, (std::vector<std::pair<std::string, std::size_t>>{
                         {"Device Info", 2}, {"Demo Options", 3}, {"Network Check Automation", 5}}));
    EXPECT_EQ(sections[0].rows[0].texts, std::vector<std::string>{"Mock Device Info"});
    EXPECT_EQ(sections[1].rows[1].texts, std::vector<std::string>{"Is Enrolled"});
    EXPECT_EQ(sections[1].rows[2].texts, std::vector<std::string>{"Store ID"});  // the empty field's placeholder
    std::vector<std::pair<std::string, std::string>> schedule;
    for (const auto& row : sections[2].rows) schedule.emplace_back(row.text.value_or(""), row.detailText.value_or(""));
    EXPECT_EQ(schedule, (std::vector<std::pair<std::string, std::string>>{{"Last Request Time", "None"},
                                                                          {"Last Request Response", "None"},
                                                                          {"Next Test Date", "None"},
                                                                          {"Last Automated Test Performed", "None"},
                                                                          {"Perfom Automated Check Request", ""}}));

    // The handler's steps rebuild the rows: times of day only, in the locale's style.
    bedrock::Date afternoon = bedrock::Date::fromUnix(1797260645);  // 2026-12-14 15:04:05 UTC
    defaults.set(lastNetworkRequestCheckKey, afternoon);
    // Three days on less 15 hours is 00:04:05 on 17 December, while the last test below falls at
    // 00:04:05 on 14 December. Both must read 12:04:05 AM, so a date slipping into the text would
    // show.
    defaults.set(nextLinkprobeDateKey, bedrock::Date::fromUnix(1797260645 + 3 * 86400 - 15 * 3600));
    defaults.set(lastTestPerformedKey, bedrock::Date::fromUnix(1797260645 - 15 * 3600));
    defaults.set(lastAutomatedCheckResponseKey, "Error: 500");
    // Plays the handler's part by calling what the screen registered. Had the screen registered
    // nothing, the empty function would throw.
    debug.check->listener();
    debug.settle();
    EXPECT_EQ(debug.detail(0), "3:04:05 PM");
    EXPECT_EQ(debug.detail(1), "Error: 500");
    EXPECT_EQ(debug.detail(2), "12:04:05 AM");
    EXPECT_EQ(debug.detail(3), "12:04:05 AM");
    {
        // Calls the formatter directly, so the same instant is checked in a 24-hour locale without
        // rebuilding the table.
        Environment german("UTC", "de_DE.UTF-8");
        EXPECT_EQ(mediumTimeText(afternoon), "15:04:05");
    }

    // Asking by hand goes to the handler, and its answer shows after the reload.
    debug.driver.tapRow(*debug.screen->tableView(), {2, 4});
    debug.settle();
    EXPECT_EQ(debug.check->requests, std::vector<bool>{true});
    // Replaces the "Error: 500" seen above, which shows that the row was read again after the
    // request.
    EXPECT_EQ(debug.detail(1), "Tests Already Running");
    debug.driver.tapRow(*debug.screen->tableView(), {2, 0});  // the other rows do nothing
    EXPECT_EQ(debug.check->requests.size(), 1u);
}

TEST(DebugSettings, SwitchesAndFieldsEditTheMocksAndLeavingSavesThem) {
    auto& defaults = orbis::UserDefaults::standard();
    auto mock = std::make_shared<vitrinecore::MockedExhibd>();
    // Shared before the screen opens, so the screen's edits land in an object the test can
    // inspect.
    vitrinecore::MockedExhibd::setShared(mock);
    DebugScreen debug;

    // Switches write at once.
    debug.driver.tap(*debug.screen->isExhibdMockedSwitch()->switchView());
    EXPECT_TRUE(vitrinecore::ManagedDevice::isMocked());
    EXPECT_EQ(defaults.boolean("ExhibdMocked"), true);
    debug.driver.tap(*debug.screen->isDeviceInfoMockedSwitch()->switchView());
    EXPECT_TRUE(kerrow::DeviceInfo::isMocked());
    // Enrollment has three states: absent, true and false. Turning on the device mock must leave
    // it absent; the first tap on its own switch then gives true and the second false.
    EXPECT_FALSE(mock->_isEnrolled.has_value());
    debug.driver.tap(*debug.screen->isEnrolledSwitch()->switchView());
    EXPECT_EQ(mock->_isEnrolled, true);
    debug.driver.tap(*debug.screen->isEnrolledSwitch()->switchView());
    EXPECT_EQ(mock->_isEnrolled, false);  // off, not absent

    // Fields take effect when editing ends: trimmed, or absent when blank.
    struct Case {
        std::string typed;
        std::optional<std::string> stored;
    };
    // The accessory's last item ends editing, and the same item serves both fields.
    auto done = debug.screen->textEntryAccessory()->items().back();
    // The blank case comes after a stored value, so it must clear "C02XK1" and not merely skip the
    // write. The last case keeps its inner spaces, as only the ends are trimmed.
    for (const Case& c :
         std::vector<Case>{{"  C02XK1 \t", "C02XK1"}, {"   ", std::nullopt}, {"R7 Main St", "R7 Main St"}}) {
        SCOPED_TRACE(c.typed);
        for (auto field : {debug.screen->deviceSNTextField(), debug.screen->storeIDTextField()}) {
            // Each case starts from an empty field, so text left by the case before cannot mix
            // with what is typed.
            field->setText("");
            debug.driver.type(*field, c.typed);
            done->sendAction();
            EXPECT_FALSE(field->isEditing());
        }
        EXPECT_EQ(kerrow::DeviceInfo::mockedDevice().serialNumber, c.stored);
        EXPECT_EQ(mock->_storeID, c.stored);
    }
    // Until now the fields have changed only the objects in memory, unlike the mocked switch,
    // whose flag was stored at once.
    EXPECT_FALSE(defaults.data("MockedExhibd"));  // nothing saved yet

    // Leaving saves both mocks.
    debug.driver.tapBack(*debug.navigation);
    debug.settle();
    auto savedMock = vitrinecore::MockedExhibd::loadFromUserDefaults();
    // The loaded value is optional and is dereferenced next, so the test must stop if nothing was
    // saved.
    ASSERT_TRUE(savedMock);
    EXPECT_EQ(savedMock->_storeID, "R7 Main St");
    // False has to survive the round trip as false, not come back as absent.
    EXPECT_EQ(savedMock->_isEnrolled, false);
    auto savedDevice = kerrow::DeviceInfo::loadFromUserDefaults();
    ASSERT_TRUE(savedDevice);
    EXPECT_EQ(savedDevice->serialNumber, "R7 Main St");
}

TEST(DebugSettings, LeavingSavesEvenWithoutEdits) {
    auto& defaults = orbis::UserDefaults::standard();
    DebugScreen debug;
    debug.driver.tapBack(*debug.navigation);
    debug.settle();
    EXPECT_TRUE(defaults.data("MockedExhibd"));
    EXPECT_TRUE(defaults.data("MockDeviceInfo"));
}

TEST(DebugSettings, ASaveThatFailsIsLoggedAsTheApplicationsError) {
    auto mock = std::make_shared<vitrinecore::MockedExhibd>();
    // The bytes FF and FE never occur in valid UTF-8.
    mock->_storeID = "\xff\xfe";  // no UTF-8: the encoder refuses it
    vitrinecore::MockedExhibd::setShared(mock);
    DebugScreen debug;
    debug.driver.tapBack(*debug.navigation);
    debug.settle();
    const auto failures = chronicle::Logger::entries(
        [](const chronicle::LogEntry& entry) { return entry.text.starts_with("Failed to persist debug settings "); });
    // Replaced before the assertion, which returns from the test when it fails. Otherwise later
    // tests would inherit a mock that cannot be encoded.
    vitrinecore::MockedExhibd::setShared(std::make_shared<vitrinecore::MockedExhibd>());
    ASSERT_FALSE(failures.empty());
    // The log may hold several matching entries, so the last one is examined.
    EXPECT_EQ(failures.back().module, "com.kelda.vzr.vitrine");
    EXPECT_EQ(failures.back().level, chronicle::LogLevel::error);
}

TEST(DebugSettings, KeyboardMovesTheTableInsets) {
    DebugScreen debug;
    auto& table = *debug.screen->tableView();
    orbis::ui::Rect keyboard{0, 768, 1024, 300};
    // The keyboard slides up from y 768 to y 468 and is 300 high, so it ends flush with the bottom
    // at 768.
    orbis::ui::keyboard::postWillShow(keyboard, {0, 468, 1024, 300});
    // The bottom inset comes to 20 more than the keyboard's height of 300, and the scroll
    // indicators must follow the same value.
    EXPECT_DOUBLE_EQ(table.contentInset().bottom, 320);
    EXPECT_DOUBLE_EQ(table.scrollIndicatorInsets().bottom, 320);
    EXPECT_DOUBLE_EQ(table.contentInset().top, 0);

    // Without a frame nothing changes.
    orbis::NotificationCenter::defaultCenter().post(orbis::ui::keyboard::willHideNotification, nullptr,
                                                    bedrock::Dictionary{{"frameBegin", "tall"}});
    // A hide notice with no usable frame is ignored altogether: the inset stays at 320 and does
    // not fall to 0.
    EXPECT_DOUBLE_EQ(table.contentInset().bottom, 320);
    // The frame passed here is still 300 high, yet the insets must return to 0, so hiding cannot
    // go by the height alone.
    orbis::ui::keyboard::postWillHide(keyboard, keyboard);
    EXPECT_DOUBLE_EQ(table.contentInset().bottom, 0);
    EXPECT_DOUBLE_EQ(table.scrollIndicatorInsets().bottom, 0);
}

}  // namespace
