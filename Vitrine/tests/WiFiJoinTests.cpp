// The Wi-Fi join screens driven through the UI object model, joining through
// the daemon stand-in and a NetworkManager on a private bus.

#include <gtest/gtest.h>

#include <cstdlib>

#include "BusSandbox.hpp"
#include "Chronicle/Logger.hpp"
#include "Exhibra/EXBManagedDevice.hpp"
#include "Exhibra/ProvisionedManagedDevice.hpp"
#include "Exhibra/WiFiJoiner.hpp"
#include "FakeNetworkManager.hpp"
#include "Orbis/UI/AlertController.hpp"
#include "Orbis/UI/Animator.hpp"
#include "Orbis/UI/BarButtonItem.hpp"
#include "Orbis/UI/NavigationController.hpp"
#include "Orbis/UI/TestDriver.hpp"
#include "TestSupport.hpp"
#include "Vitrine/ViewControllers/WiFiJoinViewControllers.hpp"

namespace {

using namespace vitrine;
using orbis::ui::TestDriver;
using vitrine::testing::FakeNetworkManager;

// Drives the join screens as a user would and checks the outcome in three places: the profile the
// fake NetworkManager recorded, the daemon's state file and the log. SetUp() points the system bus
// at a private one, installs a device backed by a temporary state file and makes animations
// instant; these settings are process-wide, so TearDown() withdraws the device, address and
// animation settings. A test pushes a screen, types, starts the join by button or return key, then
// calls watchAlerts() to wait for the outcome. The final alert is still up when that returns, and
// tapping its "OK" comes last.
class WiFiJoinTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure here skips the test body, so no test runs against the machine's real
        // system bus; TearDown() still runs.
        ASSERT_TRUE(sandbox.ready()) << sandbox.reason();
        ::setenv("DBUS_SYSTEM_BUS_ADDRESS", sandbox.address().c_str(), 1);
        exhibra::WiFiJoiner::setShared(nullptr);  // NetworkManager
        // Written before the device is made on it, so the device finds an enrolled state whenever
        // it first reads the file.
        vitrine::testing::writeFile(stateFile, "<plist><dict><key>enrolled</key><true/></dict></plist>");
        exhibra::EXBManagedDevice::setSharedInstance(std::make_shared<exhibra::ProvisionedManagedDevice>(stateFile));
        orbis::ui::Animator::shared().setInstant(true);
    }
    void TearDown() override {
        // An empty optional, unlike the null pointer the "no daemon" case installs: null is itself
        // an installed answer.
        exhibra::EXBManagedDevice::setSharedInstance(std::nullopt);
        ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
        orbis::ui::Animator::shared().setInstant(false);
    }

    // The "Other Network" screen pushed over a root screen.
    std::shared_ptr<OtherWiFiViewController> showOtherNetwork() {
        auto screen = std::make_shared<OtherWiFiViewController>();
        navigation->pushViewController(screen, false);
        driver.show(navigation);
        driver.finishAnimations();
        return screen;
    }

    // Titles of the alerts shown, in order, until one with an "OK" button.
    std::vector<std::string> watchAlerts() {
        std::vector<std::string> titles;
        // Polls for up to ten seconds. On a timeout the titles gathered so far are returned, and
        // the caller's comparison shows how far the join got.
        driver.waitUntil(
            [&] {
                auto* alert = driver.presentedAlert();
                // The same alert is seen on many polls, so a title is added only when it differs
                // from the last one: "Configuring Network..." seen three times and then "Joined
                // Store Net" gives two entries. Two alerts in a row with the same title would
                // count as one.
                if (alert && alert->title() && (titles.empty() || titles.back() != *alert->title()))
                    titles.push_back(*alert->title());
                return alert && alert->action("OK");
            },
            orbis::Seconds(10));
        return titles;
    }

    std::string stateText() const { return vitrine::testing::readFile(stateFile); }

    // Searches every entry's text and its user info, so a password hidden in structured data is
    // found too. Nothing limits the search to the current test, so the text looked for should be
    // distinctive.
    static bool loggedAnywhere(const std::string& text) {
        return !chronicle::Logger::entries([&](const chronicle::LogEntry& entry) {
                    std::string all = entry.text;
                    if (entry.userInfo) all += bedrock::describe(bedrock::Value(*entry.userInfo));
                    return all.find(text) != std::string::npos;
                }).empty();
    }

    // Declared first and so destroyed last: the bus outlives the screens and the driver.
    linkprobetest::BusSandbox sandbox;
    vitrine::testing::TemporaryDirectory dir;
    // Initialised from dir, which must stay declared above it.
    std::filesystem::path stateFile = dir / "exhibd.plist";
    TestDriver driver;
    // The root is a plain controller, so a stack of one means the join screen was popped.
    std::shared_ptr<orbis::ui::NavigationController> navigation =
        std::make_shared<orbis::ui::NavigationController>(std::make_shared<orbis::ui::ViewController>());
};

TEST_F(WiFiJoinTest, OtherNetworkScreenShowsItsRows) {
    auto screen = showOtherNetwork();
    auto sections = driver.table(*screen->tableView());
    ASSERT_EQ(sections.size(), 2u);
    // Fatal, because both pointers are dereferenced below.
    ASSERT_TRUE(screen->wifiNameTextField && screen->wifiPasswordTextField);
    EXPECT_EQ(screen->wifiNameTextField->placeholder(), "Network Name");
    EXPECT_FALSE(screen->wifiNameTextField->isSecureTextEntry());
    EXPECT_EQ(screen->wifiPasswordTextField->placeholder(), "Network Password");
    EXPECT_TRUE(screen->wifiPasswordTextField->isSecureTextEntry());
    EXPECT_TRUE(driver.findByText("Name") && driver.findByText("Password"));
    EXPECT_TRUE(driver.findByText("Other Network") && driver.findByText("Enter network information"));
    EXPECT_TRUE(screen->wifiNameTextField->isFirstResponder());

    driver.tapRow(*screen->tableView(), {1, 0});  // selecting only deselects
    EXPECT_TRUE(screen->tableView()->indexPathsForSelectedRows().empty());
    EXPECT_EQ(driver.presentedAlert(), nullptr);
}

TEST_F(WiFiJoinTest, JoinsThroughNetworkManagerAndLeavesTheScreen) {
    const std::string password = " pass word ";  // spaces kept
    FakeNetworkManager networkManager(sandbox.address(), password);
    ASSERT_TRUE(networkManager.ready());
    auto screen = showOtherNetwork();
    // The name is trimmed at both ends but not inside: this becomes "Store Net", as the alert, the
    // ssid and the profile id show.
    driver.type(*screen->wifiNameTextField, "  Store Net\t");
    driver.type(*screen->wifiPasswordTextField, password);
    driver.tapBarButton(*screen->navigationItem().rightBarButtonItem());

    EXPECT_EQ(watchAlerts(), (std::vector<std::string>{"Configuring Network...", "Joined Store Net"}));
    EXPECT_EQ(driver.presentedAlert()->message(), "The given network was successfully joined and will be persisted.");
    auto added = networkManager.added();
    ASSERT_TRUE(added);
    EXPECT_EQ(added->ssid, "Store Net");
    EXPECT_EQ(added->id, "Store Net");
    EXPECT_EQ(added->psk, password);
    EXPECT_EQ(added->device, FakeNetworkManager::wifiDevice);
    EXPECT_FALSE(networkManager.deleted());

    driver.tapAlertAction("OK");
    driver.finishAnimations();
    EXPECT_EQ(navigation->viewControllers().size(), 1u);  // the join screen is gone
    EXPECT_NE(stateText().find("Store Net"), std::string::npos);
    // Looked for without its outer spaces, so a trimmed copy of the password would be found as
    // well.
    EXPECT_EQ(stateText().find("pass word"), std::string::npos);
    // Also proves that the search does find entries, which gives the absence checked next its
    // meaning.
    EXPECT_TRUE(loggedAnywhere("Successfully joined wi-fi network."));
    EXPECT_FALSE(loggedAnywhere("pass word"));
}

TEST_F(WiFiJoinTest, FailedJoinsAndNoServiceKeepTheScreen) {
    struct Case {
        const char* name;
        bool networkManager;
        bool daemon;
        std::vector<std::string> alerts;
    };
    const Case cases[] = {
        {"wrong password", true, true, {"Configuring Network...", "Could Not Join Guest"}},
        {"no network service", false, true, {"Configuring Network...", "Could Not Join Guest"}},
        {"no daemon", true, false, {"Unable to Communicate with Orbis"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Lives for one pass only, so the "no network service" case finds no fake left on the bus
        // by the case before it.
        std::optional<FakeNetworkManager> networkManager;
        if (c.networkManager) networkManager.emplace(sandbox.address(), "right one");
        // The fake stays up in this case, which lets the checks below show that nothing reached it
        // without a daemon.
        if (!c.daemon) exhibra::EXBManagedDevice::setSharedInstance(nullptr);
        const std::string before = stateText();

        auto screen = showOtherNetwork();
        driver.type(*screen->wifiNameTextField, "Guest");
        driver.type(*screen->wifiPasswordTextField, "wrong one");
        driver.pressReturn(*screen->wifiPasswordTextField);  // the return key joins too
        EXPECT_EQ(watchAlerts(), c.alerts);

        driver.tapAlertAction("OK");
        driver.finishAnimations();
        EXPECT_EQ(navigation->viewControllers().back(), screen);  // stays, with what was typed
        EXPECT_EQ(screen->wifiNameTextField->text(), "Guest");
        EXPECT_EQ(stateText(), before);
        if (networkManager) {
            // With a daemon the wrong password gets as far as adding a profile, which is then
            // deleted: both true. Without one, neither happens: both false.
            EXPECT_EQ(networkManager->added().has_value(), c.daemon);
            EXPECT_EQ(networkManager->deleted(), c.daemon);  // a failed profile is not kept
        }
        // Back to the root, so the next case pushes a fresh screen with empty fields.
        navigation->popViewController(false);
        // Undoes the null device on every pass, so the order of the cases does not matter.
        exhibra::EXBManagedDevice::setSharedInstance(std::make_shared<exhibra::ProvisionedManagedDevice>(stateFile));
    }
    EXPECT_FALSE(loggedAnywhere("wrong one"));
}

TEST_F(WiFiJoinTest, BlankNamesAreRefusedAndTheReturnKeyJoinsAtOnce) {
    FakeNetworkManager networkManager(sandbox.address(), "");
    ASSERT_TRUE(networkManager.ready());
    auto screen = showOtherNetwork();
    for (const char* blank : {"", "   ", "\t "}) {
        screen->wifiNameTextField->setText(blank);
        driver.tapBarButton(*screen->navigationItem().rightBarButtonItem());
        auto* alert = driver.presentedAlert();
        // Fatal, as the alert is dereferenced next; the quotes make the blank visible in the
        // failure text.
        ASSERT_NE(alert, nullptr) << '"' << blank << '"';
        EXPECT_EQ(alert->title(), "Invalid Network Name");
        EXPECT_EQ(alert->message(), "Please enter a name with non-whitespace characters.");
        driver.tapAlertAction("OK");
        driver.finishAnimations();
    }
    // Checked after all three refusals and before the real join, which does add a profile.
    EXPECT_FALSE(networkManager.added());

    // An open network: the empty password field gives an empty password.
    driver.type(*screen->wifiNameTextField, "Open Net");
    // Pressed in the name field, with the password field never visited.
    driver.pressReturn(*screen->wifiNameTextField);
    EXPECT_EQ(watchAlerts().back(), "Joined Open Net");
    ASSERT_TRUE(networkManager.added());
    EXPECT_FALSE(networkManager.added()->psk);  // no security section for an open network
}

TEST_F(WiFiJoinTest, PasswordScreenJoinsTheScannedNetwork) {
    FakeNetworkManager networkManager(sandbox.address(), "secret 1");
    ASSERT_TRUE(networkManager.ready());
    airlink::Network scanned;
    // Spaces at both ends tell this screen apart from the typed-name one, which would trim them.
    scanned.ssid = " Lobby ";
    auto screen = std::make_shared<WiFiPasswordViewController>(scanned);
    navigation->pushViewController(screen, false);
    driver.show(navigation);
    driver.finishAnimations();
    ASSERT_TRUE(screen->passwordTextField);
    EXPECT_TRUE(screen->passwordTextField->isSecureTextEntry());
    EXPECT_TRUE(screen->passwordTextField->isFirstResponder());

    driver.type(*screen->passwordTextField, "secret 1");
    driver.pressReturn(*screen->passwordTextField);
    // Two spaces after "Joined": one from the message, one from the network's own name.
    EXPECT_EQ(watchAlerts().back(), "Joined  Lobby ");
    EXPECT_EQ(networkManager.added()->ssid, " Lobby ");  // the scanned name, untrimmed
    driver.tapAlertAction("OK");
    driver.finishAnimations();
    EXPECT_EQ(navigation->viewControllers().size(), 1u);
}

}  // namespace
