/*
 * Tests how PlatformManagedDevice forwards calls to an EXBManagedDevice handle, and how the static
 * ManagedDevice::exhibd() finds that handle. The fixture wraps a strict gmock handle in a device,
 * so a test sets expectations on the handle, calls the device and compares results. The exhibd()
 * tests work on process-wide state instead: the shared handle instance, the user defaults and the
 * provisioned state file. That state outlives the test object, so what a test changes has to be
 * put back.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "BedrockValue/TextFormats.hpp"
#include "Exhibra/EXBManagedDevice.hpp"
#include "Exhibra/ProvisionedManagedDevice.hpp"
#include "Orbis/UserDefaults.hpp"
#include "TestSupport.hpp"
#include "VitrineCore/ManagedDevice.hpp"
#include "VitrineCore/PlatformManagedDevice.hpp"

namespace {

using bedrock::Dictionary;
using ::testing::Return;
using vitrinecore::ManagedDevice;
using vitrinecore::PlatformManagedDevice;

class FakeHandle : public exhibra::EXBManagedDevice {
public:
    MOCK_METHOD(bool, prepare, (), (override));
    MOCK_METHOD(bool, prepareWithWiFi, (const std::string&, const std::optional<std::string>&), (override));
    MOCK_METHOD(bool, isEnrolled, (), (override));
    MOCK_METHOD(bool, isContentFrozen, (), (override));
    MOCK_METHOD(bool, isContentFrozen_xpc, (), (override));
    MOCK_METHOD(bool, unenroll, (bool), (override));
    MOCK_METHOD(std::optional<Dictionary>, getDeviceOptions, (), (override));
    MOCK_METHOD(bool, setStoreOpenAt, (std::int64_t, std::int64_t, std::int64_t, std::int64_t), (override));
    MOCK_METHOD(bool, setIdleDelay, (std::int64_t), (override));
    MOCK_METHOD(std::optional<std::string>, getStoreID, (), (override));
    MOCK_METHOD(bool, configureWiFi, (const std::string&, const std::optional<std::string>&), (override));
    MOCK_METHOD(bool, cancelOperation, (), (override));
    MOCK_METHOD(bool, lockDemoContent, (), (override));
    MOCK_METHOD(bool, unlockDemoContent, (), (override));
};

class ManagedDeviceTest : public ::testing::Test {
protected:
    void SetUp() override { orbis::UserDefaults::standard().resetForTests(); }
    void TearDown() override {
        // Passing nullopt clears whatever handle a test installed, so that exhibd() can fall back
        // to the provisioned state file again, as the second test needs.
        exhibra::EXBManagedDevice::setSharedInstance(std::nullopt);
        orbis::UserDefaults::standard().resetForTests();
    }

    // StrictMock fails the test on a call without an expectation, so an extra or misdirected call
    // shows up even when the returned values happen to match.
    std::shared_ptr<FakeHandle> handle = std::make_shared<::testing::StrictMock<FakeHandle>>();
    // Members are initialised in declaration order, so handle has to stay above device, whose
    // initialiser reads it.
    PlatformManagedDevice device{handle};
};

TEST_F(ManagedDeviceTest, ExhibdIsThePlatformHandleWhateverTheMockSwitchSays) {
    EXPECT_FALSE(ManagedDevice::isMocked()) << "nothing stored reads as false";

    // An installed but empty pointer makes exhibd() return null, and switching the mock on
    // afterwards does not change that.
    exhibra::EXBManagedDevice::setSharedInstance(std::shared_ptr<exhibra::EXBManagedDevice>());
    EXPECT_EQ(ManagedDevice::exhibd(), nullptr);
    ManagedDevice::setIsMocked(true);
    EXPECT_TRUE(ManagedDevice::isMocked());
    EXPECT_EQ(orbis::UserDefaults::standard().boolean("ExhibdMocked"), true);
    EXPECT_EQ(ManagedDevice::exhibd(), nullptr) << "never the mock";

    exhibra::EXBManagedDevice::setSharedInstance(handle);
    auto exhibd = std::dynamic_pointer_cast<PlatformManagedDevice>(ManagedDevice::exhibd());
    ASSERT_NE(exhibd, nullptr);
    EXPECT_EQ(exhibd->handle(), handle);
}

TEST_F(ManagedDeviceTest, WithoutAProvisionedDaemonThereIsNoHandle) {
    std::filesystem::remove(exhibra::ProvisionedManagedDevice::defaultStateFile());
    EXPECT_EQ(ManagedDevice::exhibd(), nullptr);

    // exhibd() has just returned null, so finding a device below shows that the earlier miss was
    // not remembered.
    vitrine::testing::writeFile(exhibra::ProvisionedManagedDevice::defaultStateFile(),
                                "<plist><dict><key>storeID</key><string>R042</string></dict></plist>");
    auto exhibd = ManagedDevice::exhibd();
    ASSERT_NE(exhibd, nullptr);
    EXPECT_EQ(exhibd->getStoreID(), "R042");
    std::filesystem::remove(exhibra::ProvisionedManagedDevice::defaultStateFile());
}

TEST_F(ManagedDeviceTest, OperationsPassArgumentsAndResultsThrough) {
    // The two-argument prepare() maps to prepareWithWiFi() on the handle, and a missing password
    // arrives as an empty optional, not as empty text.
    EXPECT_CALL(*handle, prepareWithWiFi("Store-Net", std::optional<std::string>())).WillOnce(Return(true));
    EXPECT_CALL(*handle, configureWiFi("Store-Net", std::optional<std::string>("pw"))).WillOnce(Return(false));
    EXPECT_CALL(*handle, configureWiFi("Guest", std::optional<std::string>())).WillOnce(Return(true));
    EXPECT_CALL(*handle, unenroll(true)).WillOnce(Return(false));
    EXPECT_CALL(*handle, unenroll(false)).WillOnce(Return(true));
    EXPECT_CALL(*handle, setStoreOpenAt(9, 30, 18, 45)).WillOnce(Return(true));
    EXPECT_CALL(*handle, setIdleDelay(90)).WillOnce(Return(false));
    // Answers are handed out in order, one per call, so this covers both states of the optional; a
    // third call would fail.
    EXPECT_CALL(*handle, getStoreID()).WillOnce(Return(std::nullopt)).WillOnce(Return("R001"));
    EXPECT_CALL(*handle, isContentFrozen()).WillOnce(Return(true));
    EXPECT_CALL(*handle, isContentFrozen_xpc()).WillOnce(Return(false));

    EXPECT_TRUE(device.prepare("Store-Net", std::nullopt));
    EXPECT_FALSE(device.configureWiFi("Store-Net", "pw"));
    EXPECT_TRUE(device.configureWiFi("Guest", std::nullopt));
    EXPECT_FALSE(device.unenroll(true));
    EXPECT_TRUE(device.unenroll(false));
    EXPECT_TRUE(device.setStoreOpenAt(9, 30, 18, 45));
    EXPECT_FALSE(device.setIdleDelay(90));
    EXPECT_EQ(device.getStoreID(), std::nullopt);
    EXPECT_EQ(device.getStoreID(), "R001");
    EXPECT_TRUE(device.isContentFrozen());
    EXPECT_FALSE(device.isContentFrozen_xpc());
}

// The answer is true only if the whole dictionary can be read and enable_on_device_unenroll is the
// boolean true; missing or unreadable options give false.
TEST_F(ManagedDeviceTest, CanUnenrollFollowsTheDaemonsOptions) {
    struct Case {
        const char* name;
        std::optional<Dictionary> options;
        bool canUnenroll;
    };
    // Neither the text "true" nor the number 1 is converted to a boolean. An unknown key holding a
    // plain 3 does no harm, but a date, raw bytes or NaN under an unrelated key makes the answer
    // false although the switch is true: JSON has no form for these values, and one of them spoils
    // the whole dictionary.
    const Case cases[] = {
        {"switch on", Dictionary{{"enable_on_device_unenroll", true}}, true},
        {"switch on, unknown keys", Dictionary{{"enable_on_device_unenroll", true}, {"future_key", 3}}, true},
        {"switch off", Dictionary{{"enable_on_device_unenroll", false}}, false},
        {"switch absent", Dictionary{{"store_id", "R001"}}, false},
        {"switch as text", Dictionary{{"enable_on_device_unenroll", "true"}}, false},
        {"switch as number", Dictionary{{"enable_on_device_unenroll", 1}}, false},
        {"no options", std::nullopt, false},
        {"a date inside", Dictionary{{"enable_on_device_unenroll", true}, {"since", bedrock::Date{0}}}, false},
        {"bytes inside", Dictionary{{"enable_on_device_unenroll", true}, {"blob", bedrock::Data{1, 2}}}, false},
        {"not a number",
         Dictionary{{"enable_on_device_unenroll", true}, {"ratio", std::numeric_limits<double>::quiet_NaN()}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // gmock tries the newest matching expectation first, so each round is answered with its
        // own row's options, not an earlier row's.
        EXPECT_CALL(*handle, getDeviceOptions()).WillOnce(Return(c.options));
        EXPECT_EQ(device.canUnenroll(), c.canUnenroll);
    }
}

TEST_F(ManagedDeviceTest, OptionsThatCannotBeReadAreNoneNotACrash) {
    // One answer per call, in this order: a store_id of the wrong type, a date one level down in
    // an otherwise good dictionary, and a readable one. No partial result is kept, so the second
    // call loses its R001 too.
    EXPECT_CALL(*handle, getDeviceOptions())
        .WillOnce(Return(Dictionary{{"store_id", 42}}))
        .WillOnce(Return(Dictionary{{"store_id", "R001"}, {"nested", Dictionary{{"when", bedrock::Date{5}}}}}))
        .WillOnce(Return(Dictionary{{"store_id", "R001"}, {"country", "GB"}}));
    EXPECT_EQ(device.getDeviceOptions(), std::nullopt);
    EXPECT_EQ(device.getDeviceOptions(), std::nullopt);
    auto options = device.getDeviceOptions();
    ASSERT_TRUE(options);
    EXPECT_EQ(options->storeID, "R001");
    EXPECT_EQ(options->country, "GB");
    // A key the daemon did not send stays empty instead of becoming false.
    EXPECT_EQ(options->enableOnDeviceUnenroll, std::nullopt);
}

}  // namespace
