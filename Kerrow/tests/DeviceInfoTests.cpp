/*
 * Pins down the JSON form of a device record, the lookup from machine code to model name, and the
 * switch between the real record and a mocked one. The coding and lookup tests work on local
 * values. The fixture tests go through the process-wide standard defaults, where both the mock
 * flag and the saved record live.
 */
#include <gtest/gtest.h>

#include "Kerrow/DeviceInfo.hpp"
#include "Kerrow/DeviceModel.hpp"
#include "KerrowTestSupport.hpp"
#include "Orbis/ProcessInfo.hpp"
#include "Orbis/UI/Device.hpp"

using namespace kerrow;

namespace {

// Turns the encoded bytes into text, so the tests compare key order and number format literally.
std::string json(const DeviceInfo& device) {
    auto data = device.asData();
    return std::string(data.begin(), data.end());
}

class DeviceInfoTest : public ::testing::Test {
protected:
    // Resets the standard defaults when built and when destroyed, so no saved flag or record
    // passes from one test to the next.
    kerrow::testing::StandardDefaultsFixture defaults;
};

}  // namespace

// An unset optional leaves out its key, while os is written even when it is empty.
TEST(DeviceInfoCoding, WritesOnlyPresentFieldsAndAlwaysOS) {
    EXPECT_EQ(json(DeviceInfo{}), R"({"os":[]})");

    DeviceInfo full;
    full.serialNumber = "F00D";
    full.model = "Slate4,1";
    full.countryCode = "GB";
    // A present false is not the same as unset: it has to appear in the JSON.
    full.bluetoothOn = false;
    full.batteryRemaining = 0.5f;
    full.os = {OSInfo(PlatformType::Orbis, SoftwareVersion{12, 0, 0})};
    EXPECT_EQ(json(full), R"({"serialNumber":"F00D","model":"Slate4,1","countryCode":"GB","bluetoothOn":false,)"
                          R"("batteryRemaining":0.5,"os":[{"name":"Orbis","version":"12.0.0"}]})");
    EXPECT_EQ(DeviceInfo::fromData(full.asData()), full);

    // A null for an optional field reads as unset, so this text equals a default record.
    auto fromNulls = DeviceInfo::decoder().decode<DeviceInfo>(std::string_view(R"({"model":null,"os":[]})"));
    EXPECT_EQ(fromNulls, DeviceInfo{});
}

// Unlike the optional fields, os may be neither absent nor null, and the two give different error
// kinds. An optional field still refuses a value of another type.
TEST(DeviceInfoCoding, RefusesMissingOSAndWrongTypes) {
    struct Case {
        const char* json;
        bedrock::DecodingError::Kind kind;
    };
    const Case cases[] = {
        {R"({"model":"x86_64"})", bedrock::DecodingError::Kind::keyNotFound},
        {R"({"os":null})", bedrock::DecodingError::Kind::valueNotFound},
        {R"({"os":[],"bluetoothOn":"yes"})", bedrock::DecodingError::Kind::typeMismatch},
        {R"({"os":[],"model":7})", bedrock::DecodingError::Kind::typeMismatch},
    };
    for (const auto& c : cases) {
        try {
            DeviceInfo::decoder().decode<DeviceInfo>(std::string_view(c.json));
            // Reached only when decoding did not throw. It records the failure without leaving the
            // loop, so the remaining cases still run.
            ADD_FAILURE() << c.json << " decoded";
        } catch (const bedrock::DecodingError& error) {
            EXPECT_EQ(error.kind(), c.kind) << c.json;
        }
    }
}

// List order decides, not the version: 12 stands before 13 and is returned, though 13 is newer. A
// platform that is not in the list gives nullopt.
TEST(DeviceInfo, OSForPlatformTakesTheFirstMatch) {
    DeviceInfo device;
    device.os = {OSInfo(PlatformType::Lumo, SoftwareVersion{1}), OSInfo(PlatformType::Orbis, SoftwareVersion{12}),
                 OSInfo(PlatformType::Orbis, SoftwareVersion{13})};
    EXPECT_EQ(device.osForPlatform(PlatformType::Orbis), OSInfo(PlatformType::Orbis, SoftwareVersion{12}));
    EXPECT_EQ(device.osForPlatform(PlatformType::Tickr), std::nullopt);
}

// Case and length both count: a small s, a missing ",1" and a trailing space each end at "Unknown
// Model", as does an empty code.
TEST(DeviceModel, LooksUpTheWholeIdentifierExactly) {
    const std::pair<const char*, const char*> cases[] = {
        {"Slate4,1", "Slate Pro 11-inch (Wi-Fi)"},
        {"x86_64", "Simulator (x86_64)"},
        {"aarch64", "Simulator (ARM64)"},
        {"slate4,1", "Unknown Model"},
        {"Slate4", "Unknown Model"},
        {"Slate4,1 ", "Unknown Model"},
        {"", "Unknown Model"},
    };
    for (const auto& [code, name] : cases) EXPECT_EQ(DeviceModel::fromString(code).description(), name) << code;

    // Without a model there is no description at all, which differs from the "Unknown Model" given
    // for an unlisted code.
    DeviceInfo device;
    EXPECT_EQ(device.modelDescription(), std::nullopt);
    device.model = "Pebble4,2";
    EXPECT_EQ(device.modelDescription(), "Pebble 4 Max");
}

// The byte \xff cannot occur in UTF-8, so the whole field is refused and becomes empty rather than
// being cut to "arm".
TEST(DeviceModel, ModelCodeIsTheMachineFieldAsUTF8) {
    EXPECT_EQ(detail::modelCodeFromMachine("x86_64"), "x86_64");
    EXPECT_EQ(detail::modelCodeFromMachine("arm\xff"), "");
    EXPECT_EQ(DeviceModel::fromString(detail::modelCodeFromMachine("arm\xff")).description(), "Unknown Model");
    // This machine is a simulator of the table.
    std::string code = modelCode(orbis::ui::Device::current());
    EXPECT_FALSE(code.empty());
    EXPECT_EQ(DeviceModel::forCurrentDevice().modelCode, code);
}

// The records are made once per process, so one test covers their life.
TEST_F(DeviceInfoTest, RealMockedAndCurrentRecords) {
    DeviceInfo real = DeviceInfo::realDevice();
    EXPECT_EQ(real.model, modelCode(orbis::ui::Device::current()));
    // The optionals are tested for presence, so even a bluetoothOn of false would fail here.
    EXPECT_FALSE(real.serialNumber || real.bluetoothOn || real.batteryRemaining);
    ASSERT_EQ(real.os.size(), 1u);
    auto version = orbis::ProcessInfo::operatingSystemVersion();
    EXPECT_EQ(real.os[0].type, PlatformType::Orbis);
    EXPECT_EQ(real.os[0].version.versionNumbers,
              (std::vector<std::int64_t>{version.majorVersion, version.minorVersion, version.patchVersion}));

    // Never set: the real record; nothing saved: the mock starts as the real one.
    EXPECT_FALSE(DeviceInfo::isMocked());
    EXPECT_EQ(DeviceInfo::currentDevice(), real);
    // The flag has to be still unset up to this point, because the checks above cover the state
    // before anyone has chosen. From here on currentDevice hands out the mocked record.
    DeviceInfo::setIsMocked(true);
    EXPECT_EQ(defaults.defaults().boolean("DeviceInfoMocked"), true);
    EXPECT_EQ(DeviceInfo::mockedDevice(), real);

    DeviceInfo mocked = DeviceInfo::mockedDevice();
    mocked.model = "Pebble1,1";
    DeviceInfo::setMockedDevice(mocked);
    DeviceInfo handedOut = DeviceInfo::currentDevice();
    EXPECT_EQ(handedOut.model, "Pebble1,1");
    // Changes the local record and sets it again, so that a handedOut sharing state with the
    // stored mock would show "Pebble2,1" below.
    mocked.model = "Pebble2,1";
    DeviceInfo::setMockedDevice(mocked);
    EXPECT_EQ(handedOut.model, "Pebble1,1");  // a copy

    // Clearing the flag is enough to get the real record back, although a mocked one has been set.
    DeviceInfo::setIsMocked(false);
    EXPECT_EQ(DeviceInfo::currentDevice(), real);
}

TEST_F(DeviceInfoTest, SavedAsJSONDataUnderMockDeviceInfo) {
    EXPECT_EQ(DeviceInfo::loadFromUserDefaults(), std::nullopt);
    DeviceInfo device;
    device.model = "Beacon1,1";
    device.os = {OSInfo(PlatformType::Orbis, SoftwareVersion{1, 2})};
    // Saving needs no mock flag: the record goes under its own key, separate from
    // DeviceInfoMocked.
    device.saveToUserDefaults();

    auto stored = defaults.defaults().data("MockDeviceInfo");
    ASSERT_TRUE(stored);
    EXPECT_EQ(std::string(stored->begin(), stored->end()),
              R"({"model":"Beacon1,1","os":[{"name":"Orbis","version":"1.2"}]})");
    EXPECT_EQ(DeviceInfo::loadFromUserDefaults(), device);

    // Damaged data reads as nothing, is not logged and stays.
    kerrow::testing::LogCapture log;
    defaults.defaults().set("MockDeviceInfo", bedrock::Data{'{'});
    EXPECT_EQ(DeviceInfo::loadFromUserDefaults(), std::nullopt);
    EXPECT_TRUE(log.entries().empty());
    EXPECT_EQ(defaults.defaults().data("MockDeviceInfo"), bedrock::Data{'{'});
}
