// The content manager as start-up installs it: which data roots hold
// provisioned content, and the application delegate's side of the manager.
#include <gtest/gtest.h>

#include <filesystem>

#include "Orbis/ManagedConfiguration.hpp"
#include "Orbis/Paths.hpp"
#include "Orbis/UI/Device.hpp"
#include "Orbis/UserDefaults.hpp"
#include "TestSupport.hpp"
#include "Vitrine/AppDelegate.hpp"
#include "Vitrine/ContentManagement/ContentProviders.hpp"
#include "Vitrine/Shell/ManagedContent.hpp"

namespace vitrine {
namespace {

namespace fs = std::filesystem;

std::string plist(const std::string& root) {
    return R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0">)" + root + "</plist>";
}

void provision(const std::string& dictionaryBody) {
    vitrine::testing::writeFile(orbis::paths::configuration() / "com.kelda.configuration.managed.plist",
                                plist("<dict>" + dictionaryBody + "</dict>"));
    orbis::ManagedConfiguration::shared().reload();
}

TEST(ManagedContent, ProvisionedContentIsARetailAddressOrAChannelCatalog) {
    const fs::path catalog = orbis::paths::applicationSupport() / ChannelContentProvider::plistName;
    fs::remove(catalog);
    struct Case {
        std::string configuration;
        bool provisioned;
    };
    const Case cases[] = {
        {"", false},
        {"<key>RetailSettings</key><string>yes</string>", false},
        {"<key>RetailSettings</key><dict><key>storeID</key><string>R1</string></dict>", false},
        {"<key>RetailSettings</key><dict><key>configURL</key><string></string></dict>", false},
        {"<key>RetailSettings</key><dict><key>configURL</key><integer>1</integer></dict>", false},
        {"<key>RetailSettings</key><dict><key>configURL</key><string>http://127.0.0.1:9/c</string></dict>", true},
    };
    for (const auto& c : cases) {
        provision(c.configuration);
        EXPECT_EQ(hasProvisionedContent(), c.provisioned) << c.configuration;
    }
    provision("");
    vitrine::testing::writeFile(catalog, plist("<dict/>"));
    EXPECT_TRUE(hasProvisionedContent());
    fs::remove(catalog);
}

TEST(ManagedContent, TheDelegateGivesTheDeviceAndTakesTheCatalogsSettings) {
    provision("");
    vitrine::testing::writeFile(
        orbis::paths::applicationSupport() / ChannelContentProvider::plistName,
        plist("<dict><key>Settings</key><dict><key>VideoSynchronized</key><true/></dict><key>VideoItems</key><dict>"
              "<key>1</key><dict><key>id</key><string>ours</string><key>Assets</key><array><dict><key>URL</key>"
              "<string>Videos/a.webm</string><key>Orientations</key><string>all</string></dict></array></dict>"
              "</dict></dict>"));
    auto delegate = std::make_shared<AppDelegate>(std::nullopt);
    ASSERT_FALSE(delegate->settings().synchronizedPlay.value_or(false));
    auto host = std::make_shared<ApplicationContentHost>(delegate);
    EXPECT_EQ(host->modelIdentifier(), delegate->modelIdentifier());

    ManagedContent content(ContentManager::make(host));
    EXPECT_EQ(content.context(), DemoContext::Channel);
    ASSERT_EQ(content.videoItems().size(), 1u);
    EXPECT_EQ(content.videoItems()[0].id, "ours");
    EXPECT_EQ(delegate->settings().synchronizedPlay, true);

    auto& device = orbis::ui::Device::current();
    const auto idiom = device.userInterfaceIdiom();
    const auto orientation = device.orientation();
    device.setUserInterfaceIdiom(orbis::ui::InterfaceIdiom::phone);
    EXPECT_EQ(host->userInterfaceIdiom(), UserInterfaceIdiom::phone);
    using orbis::ui::DeviceOrientation;
    const std::pair<DeviceOrientation, InterfaceOrientation> orientations[] = {
        {DeviceOrientation::portrait, InterfaceOrientation::portrait},
        {DeviceOrientation::portraitUpsideDown, InterfaceOrientation::portraitUpsideDown},
        {DeviceOrientation::landscapeLeft, InterfaceOrientation::landscapeRight},
        {DeviceOrientation::landscapeRight, InterfaceOrientation::landscapeLeft},
        {DeviceOrientation::faceUp, InterfaceOrientation::unknown},
    };
    for (const auto& [held, shown] : orientations) {
        device.setOrientation(held);
        EXPECT_EQ(host->statusBarOrientation(), shown) << static_cast<int>(held);
    }
    device.setUserInterfaceIdiom(idiom);
    device.setOrientation(orientation);
}

}  // namespace
}  // namespace vitrine
