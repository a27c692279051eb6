// This device's facts on Linux, the device status badge and device pictures.

#include "Orbis/UI/ActivityIndicatorView.hpp"
#include "Orbis/UI/Label.hpp"
#include "Orbis/UI/StackView.hpp"
#include "StatusMenuTestSupport.hpp"
#include "Veneer/Colors.hpp"
#include "Veneer/NibLoadable.hpp"
#include "Vitrine/Utilities/SystemInfo.hpp"
#include "Vitrine/Views/DeviceInfoTableViewCell.hpp"
#include "Vitrine/Views/DeviceStatusBadge.hpp"

namespace vitrine {
namespace {

namespace fs = std::filesystem;
using testing::writeFile;

// Runs each test against a temporary directory that the test fills itself, so the facts read are
// the ones written here and not those of the machine running the tests.
class LocalDevice : public testing::StatusMenuFixture {
protected:
    // The two overrides are static on DeviceFacts and would carry over into the next test. They
    // are cleared here while the temporary directory they point into still exists, since that
    // member is destroyed only after TearDown.
    void TearDown() override {
        DeviceFacts::setSysfsRoot(std::nullopt);
        DeviceFacts::setOSReleaseFile(std::nullopt);
        StatusMenuFixture::TearDown();
    }

    // Lays out one supply as the kernel does, with one small file per attribute, each ending in a
    // newline. An empty status or capacity writes no file, but it doesn't remove one left by an
    // earlier call for the same name.
    void supply(const std::string& name, const std::string& type, const std::string& status,
                const std::string& capacity) {
        const fs::path folder = sysfs.path() / "class" / "power_supply" / name;
        writeFile(folder / "type", type + "\n");
        if (!status.empty()) writeFile(folder / "status", status + "\n");
        if (!capacity.empty()) writeFile(folder / "capacity", capacity + "\n");
    }

    // Serves as the sysfs root for the battery test and as the folder of the os-release file in
    // the next one.
    testing::TemporaryDirectory sysfs;
};

TEST_F(LocalDevice, BatteryFromThePowerSupplyClassAndItsText) {
    DeviceFacts::setSysfsRoot(sysfs.path());
    // This has to run before the first supply call, while the directory has no class/power_supply
    // folder at all.
    EXPECT_EQ(DeviceFacts::battery().state, BatteryState::unknown) << "no power supply at all";

    // The mains supply has neither status nor capacity, so the battery must be picked by its type
    // and not by being the first entry.
    supply("AC", "Mains", "", "");
    supply("BAT0", "Battery", "Charging", "47");
    BatteryStatus battery = DeviceFacts::battery();
    EXPECT_EQ(battery.state, BatteryState::charging);
    // The capacity file holds a whole percentage and the level is a fraction, so 47 becomes 0.47.
    EXPECT_FLOAT_EQ(battery.level, 0.47f);
    EXPECT_EQ(SystemInfo::batteryLevelDescription(battery.state, battery.level), "47%");

    struct Case {
        const char* status;
        BatteryState state;
    };
    // Each round rewrites only the status of BAT0. "Not charging" counts as unplugged, and a
    // status of "Unknown" gives the same state as having no supply.
    for (const Case& c : {Case{"Discharging", BatteryState::unplugged}, Case{"Not charging", BatteryState::unplugged},
                          Case{"Full", BatteryState::full}, Case{"Unknown", BatteryState::unknown}}) {
        supply("BAT0", "Battery", c.status, "47");
        EXPECT_EQ(DeviceFacts::battery().state, c.state) << c.status;
    }

    struct Text {
        BatteryState state;
        float level;
        const char* text;
    };
    // The state comes before the level: full reads 100% even at 0.5, and unknown hides a level of
    // 0.9. Otherwise the level is shown as a percentage, where 0.006 is 0.6 percent and reads 1%
    // instead of dropping to 0%. A negative level means there is none.
    for (const Text& t : {Text{BatteryState::full, 0.5f, "100% (Full)"}, Text{BatteryState::unknown, 0.9f, "Unknown"},
                          Text{BatteryState::unplugged, 0.006f, "1%"}, Text{BatteryState::charging, 1.0f, "100%"},
                          Text{BatteryState::unplugged, -1.0f, "n/a"}})
        EXPECT_EQ(SystemInfo::batteryLevelDescription(t.state, t.level), t.text);
}

TEST_F(LocalDevice, SystemVersionNameAndVendorIdentifier) {
    const fs::path release = sysfs.path() / "os-release";
    DeviceFacts::setOSReleaseFile(release);
    // Both version keys are present, so this shows that VERSION_ID is preferred to VERSION and
    // that the double quotes are stripped.
    writeFile(release, "NAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\nVERSION=\"12 (bookworm)\"\n");
    EXPECT_EQ(DeviceFacts::systemVersion(), "12");
    EXPECT_EQ(DeviceFacts::systemName(), "Debian GNU/Linux");
    // Without VERSION_ID the version falls back to VERSION. Single quotes are stripped too, and a
    // bare value is taken as it stands. The new answers also show that the file is read again and
    // not remembered from the first call.
    writeFile(release, "NAME=Arch\nVERSION='rolling'\n");
    EXPECT_EQ(DeviceFacts::systemVersion(), "rolling");
    EXPECT_EQ(DeviceFacts::systemName(), "Arch");
    writeFile(release, "VERSION_ID=7\n");
    EXPECT_EQ(DeviceFacts::systemName(), "Linux") << "the name os-release gives when it names none";
    EXPECT_FALSE(DeviceFacts::deviceName().empty());

    const auto id = DeviceFacts::vendorIdentifier();
    ASSERT_TRUE(id);
    // A UUID written as text has 32 hexadecimal digits and 4 hyphens, which makes 36 characters.
    EXPECT_EQ(id->size(), 36u);
    EXPECT_EQ(DeviceFacts::vendorIdentifier(), id) << "made once and kept";

    const SystemInfo info;
    EXPECT_EQ(info.applicationVersion, "0.1.0");
    EXPECT_EQ(info.applicationBuild, "1");
    EXPECT_EQ(info.serialNumber, testing::kThisSerial);
    setSerial(std::nullopt);
    // SystemInfo reports a missing serial number as an empty string, while infoFromLocalDevice
    // turns the same case into "Not Available".
    EXPECT_EQ(SystemInfo().serialNumber, "");
    ASSERT_TRUE(DeviceFacts::diskSpace());
    EXPECT_GT(DeviceFacts::diskSpace()->capacity, 0);
}

TEST_F(LocalDevice, ThisDeviceAsAnEnrolledDeviceWithAndWithoutADaemon) {
    const auto device = infoFromLocalDevice();
    EXPECT_EQ(device.serialNumber, testing::kThisSerial);
    EXPECT_EQ(device.udid, DeviceFacts::vendorIdentifier());
    EXPECT_TRUE(device.online);
    EXPECT_EQ(device.posId, "R001");
    EXPECT_EQ(device.hqId, "HQ9");
    EXPECT_EQ(device.countryCode, "GB");
    EXPECT_EQ(device.productVersion, SystemInfo().systemVersion);
    // Two records made one after the other must be equal, so no field may change from call to
    // call, the identifier included.
    EXPECT_EQ(device, infoFromLocalDevice());

    // Without a shared managed device there is no source for the location fields. They become
    // empty optionals, while the flags below still read false.
    exhibra::EXBManagedDevice::setSharedInstance(nullptr);
    const auto alone = infoFromLocalDevice();
    EXPECT_EQ(alone.posId, std::nullopt);
    EXPECT_EQ(alone.countryCode, std::nullopt);
    for (const auto& flag : {alone.removable, alone.is_idle, alone.is_resetting, alone.is_stuck})
        EXPECT_EQ(flag, false);

    setSerial(std::nullopt);
    EXPECT_EQ(infoFromLocalDevice().serialNumber, "Not Available") << "an unknown serial number says so";
}

TEST_F(LocalDevice, BadgeStatesAndTheirAppearance) {
    struct Case {
        std::optional<std::int64_t> status;
        BadgeState state;
    };
    // Only 0, 1 and 2 have a visible state. Any other number tried here, and a missing status,
    // hides the badge.
    for (const Case& c :
         {Case{0, BadgeState::offline}, Case{1, BadgeState::online}, Case{2, BadgeState::caution},
          Case{3, BadgeState::hidden}, Case{-1, BadgeState::hidden}, Case{std::nullopt, BadgeState::hidden}})
        EXPECT_EQ(badgeState(c.status), c.state);

    auto badge = DeviceStatusBadge::loadFromNib();
    // Loading swaps the dot and the label for the spinner, so the three views are checked
    // together.
    badge->setLoading(true);
    EXPECT_TRUE(badge->badge()->isHidden());
    EXPECT_TRUE(badge->deviceStatusLabel()->isHidden());
    EXPECT_FALSE(badge->activityIndicator()->isHidden());
    EXPECT_TRUE(badge->activityIndicator()->isAnimating());

    // The count is taken after setLoading, so the difference below comes from the two setState
    // calls alone.
    const int before = badge->appearanceUpdates();
    badge->setState(BadgeState::caution);
    badge->setState(BadgeState::caution);
    EXPECT_EQ(badge->appearanceUpdates(), before + 1) << "the same state redraws nothing";
    EXPECT_EQ(badge->deviceStatusLabel()->text(), "Out of Date");
    EXPECT_EQ(badge->badge()->backgroundColor(), veneer::keldaYellow());
    badge->setState(BadgeState::online);
    EXPECT_EQ(badge->deviceStatusLabel()->text(), "Online");

    badge->badge()->setFrame({{0, 0}, {24, 24}});
    badge->layoutSubviews();
    // The dot is round because its radius is half its side, 24 / 2 = 12. The radius is set during
    // layout, so layoutSubviews has to run after the frame changes.
    EXPECT_EQ(badge->badge()->layer().cornerRadius, 12);

    // A layout pass leaves nothing to lay out again, hidden or loading: the
    // window would otherwise lay out without end and never draw.
    for (BadgeState state : {BadgeState::hidden, BadgeState::offline}) {
        badge->setState(state);
        // Pairs hidden with loading and offline with not loading, so both the spinner and the
        // label go through layout.
        badge->setLoading(state == BadgeState::hidden);
        badge->layoutIfNeeded();
        badge->layoutIfNeeded();
        EXPECT_FALSE(badge->needsLayout());
        // Calling layoutSubviews directly runs the pass even though nothing is pending, which
        // would expose a pass that marks its own view as needing layout.
        badge->layoutSubviews();
        EXPECT_FALSE(badge->needsLayout()) << "state " << static_cast<int>(state);
    }

    // The device row appends its badge to its stack.
    DeviceInfoTableViewCell::registerNibs();
    auto cell = veneer::loadFromNib<DeviceInfoTableViewCell>();
    ASSERT_TRUE(cell->horizantalLayoutStack());
    EXPECT_EQ(cell->horizantalLayoutStack()->arrangedSubviews().back(), cell->deviceStatusBadge());
}

TEST_F(LocalDevice, PicturesByDescription) {
    struct Case {
        const char* description;
        const char* image;
    };
    // The word is found anywhere in the description and in any case, so "My TABLIX Pro" matches.
    // "pockix" shares the Handix picture, and an empty or unmatched description gets the generic
    // one.
    for (const Case& c : {Case{"My TABLIX Pro", "Tablix-Outline"}, Case{"pockix mini", "Handix-Outline"},
                          Case{"Handix 12", "Handix-Outline"}, Case{"wristix", "Wristix-Outline"},
                          Case{"", "GenericDeviceIcon"}, Case{"Laptop", "GenericDeviceIcon"}}) {
        EXPECT_EQ(DeviceAssetProvider::deviceImageNameForDescription(c.description), c.image) << c.description;
        // The name alone could be right while no such picture exists, so the image is loaded as
        // well and its name compared.
        const auto image = DeviceAssetProvider::deviceImageForDescription(c.description);
        ASSERT_TRUE(image) << "the application's pictures are in its bundle";
        EXPECT_EQ(image->name(), c.image);
    }
}

}  // namespace
}  // namespace vitrine
