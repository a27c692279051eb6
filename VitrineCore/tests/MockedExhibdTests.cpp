#include <gtest/gtest.h>

#include "BedrockValue/Coding.hpp"
#include "BedrockValue/TextFormats.hpp"
#include "Orbis/Bundle.hpp"
#include "Orbis/UserDefaults.hpp"
#include "TestSupport.hpp"
#include "VitrineCore/MockedExhibd.hpp"

namespace {

using vitrine::testing::TemporaryDirectory;
using vitrine::testing::writeFile;
using vitrinecore::DemoDeviceOptions;
using vitrinecore::MockedExhibd;

class MockedExhibdTest : public ::testing::Test {
protected:
    void SetUp() override {
        orbis::UserDefaults::standard().resetForTests();
        // An empty temporary directory serves as the main bundle, so loadMockData() without a path
        // finds only what a test writes there.
        orbis::Bundle::setMain(orbis::Bundle(bundle.path()));
        MockedExhibd::setShared(nullptr);
    }
    void TearDown() override {
        orbis::Bundle::setMain(std::nullopt);
        orbis::UserDefaults::standard().resetForTests();
        MockedExhibd::setShared(nullptr);
    }

    // Returns the raw stored bytes as text, or an empty string if nothing is stored, so a missing
    // save appears as a failed comparison.
    static std::string storedJSON() {
        auto data = orbis::UserDefaults::standard().data("MockedExhibd");
        return data ? std::string(data->begin(), data->end()) : std::string();
    }

    TemporaryDirectory bundle;
};

TEST_F(MockedExhibdTest, ADefaultMockAnswersNoToEverythingButTheSetters) {
    MockedExhibd& mock = *MockedExhibd::shared();
    EXPECT_FALSE(mock.prepare());
    EXPECT_FALSE(mock.prepare("net", std::nullopt));
    EXPECT_FALSE(mock.isEnrolled());
    EXPECT_FALSE(mock.isContentFrozen());
    EXPECT_FALSE(mock.isContentFrozen_xpc());
    EXPECT_FALSE(mock.unenroll(true));
    EXPECT_FALSE(mock.configureWiFi("net", "pw"));
    EXPECT_FALSE(mock.cancelOperation());
    EXPECT_FALSE(mock.lockDemoContent());
    EXPECT_FALSE(mock.unlockDemoContent());
    // These two have no field behind their answer here: they report success even on an untouched
    // mock.
    EXPECT_TRUE(mock.setStoreOpenAt(9, 0, 18, 0));
    EXPECT_TRUE(mock.setIdleDelay(5));
    EXPECT_EQ(mock.getStoreID(), std::nullopt);
    EXPECT_EQ(mock.getDeviceOptions(), std::nullopt);
    EXPECT_FALSE(mock.canUnenroll());
}

TEST_F(MockedExhibdTest, AnswersFollowTheFields) {
    MockedExhibd mock;
    mock._isEnrolled = true;
    mock._isContentFrozen = true;
    mock._shouldUnenroll = true;
    mock._storeID = "R001";
    mock._shouldMockStoreID = false;
    DemoDeviceOptions options;
    options.enableOnDeviceUnenroll = true;
    mock._deviceOptions = options;

    EXPECT_TRUE(mock.isEnrolled());
    EXPECT_TRUE(mock.isContentFrozen_xpc());
    // The argument plays no part in the result; _shouldUnenroll alone decides both calls.
    EXPECT_TRUE(mock.unenroll(true));
    EXPECT_TRUE(mock.unenroll(false));
    EXPECT_EQ(mock.getStoreID(), "R001") << "whatever _shouldMockStoreID holds";
    EXPECT_TRUE(mock.canUnenroll());

    // Fields are read at call time, and an empty optional counts as false.
    mock._isEnrolled = std::nullopt;
    EXPECT_FALSE(mock.isEnrolled());
}

TEST_F(MockedExhibdTest, StoredFormIsJSONWithTheOneRequiredKey) {
    MockedExhibd defaults;
    defaults.saveToUserDefaults();
    // Empty optionals are left out, not written as null, so a default mock stores one key.
    // Comparing the whole text also pins the key order.
    EXPECT_EQ(storedJSON(), R"({"shouldMockStoreID":false})");
    EXPECT_EQ(MockedExhibd::loadFromUserDefaults(), defaults);

    MockedExhibd full;
    full._isEnrolled = true;
    full._mockBlobData = bedrock::Data{1, 2, 3};
    full._shouldMockStoreID = true;
    full._storeID = "R001";
    full._deviceOptions = DemoDeviceOptions(bedrock::Dictionary{{"store_id", "R001"}});
    full.saveToUserDefaults();
    // Bytes are stored as Base64: 1, 2, 3 split into the six-bit groups 0, 16, 8, 3, which give
    // AQID. The options keep their own snake_case key inside the camelCase object.
    EXPECT_EQ(storedJSON(), R"({"isEnrolled":true,"mockBlobData":"AQID","shouldMockStoreID":true,"storeID":"R001",)"
                            R"("deviceOptions":{"store_id":"R001"}})");
    EXPECT_EQ(MockedExhibd::loadFromUserDefaults(), full);
}

TEST_F(MockedExhibdTest, SharedStartsFromWhatIsStoredIfItDecodes) {
    // Without shouldMockStoreID the JSON does not decode, and shared() falls back to a default
    // mock. Nothing is salvaged: isEnrolled reads false although true is stored.
    const std::string withoutRequiredKey = R"({"isEnrolled":true})";
    orbis::UserDefaults::standard().set("MockedExhibd",
                                        bedrock::Data(withoutRequiredKey.begin(), withoutRequiredKey.end()));
    EXPECT_FALSE(MockedExhibd::shared()->isEnrolled());

    // Drops the fallback instance; otherwise shared() would keep returning it and the new JSON
    // would not be read.
    MockedExhibd::setShared(nullptr);
    const std::string complete = R"({"isEnrolled":true,"shouldMockStoreID":false})";
    orbis::UserDefaults::standard().set("MockedExhibd", bedrock::Data(complete.begin(), complete.end()));
    EXPECT_TRUE(MockedExhibd::shared()->isEnrolled());
}

TEST_F(MockedExhibdTest, LoadsAPropertyListWithoutSavingIt) {
    EXPECT_FALSE(MockedExhibd::loadMockData()) << "no MockExhibd.plist in the bundle";
    auto before = MockedExhibd::shared();

    writeFile(bundle / "MockExhibd.plist", R"(<plist version="1.0"><dict>
        <key>shouldMockStoreID</key><true/>
        <key>isEnrolled</key><true/>
        <key>mockBlobData</key><data>AQID</data>
        <key>deviceOptions</key><dict><key>enable_on_device_unenroll</key><true/></dict>
    </dict></plist>)");
    EXPECT_TRUE(MockedExhibd::loadMockData());
    EXPECT_NE(MockedExhibd::shared(), before);
    EXPECT_TRUE(MockedExhibd::shared()->isEnrolled());
    EXPECT_TRUE(MockedExhibd::shared()->canUnenroll());
    EXPECT_EQ(MockedExhibd::shared()->_mockBlobData, (bedrock::Data{1, 2, 3}));
    EXPECT_FALSE(orbis::UserDefaults::standard().data("MockedExhibd")) << "not saved until asked";

    auto loaded = MockedExhibd::shared();
    // In turn: the required key is missing, a boolean is given as text, and the content is no
    // property list. Each load must fail and leave the very same instance in place, which the
    // pointer comparison checks.
    for (const char* bad :
         {"<plist><dict><key>isEnrolled</key><false/></dict></plist>",
          "<plist><dict><key>shouldMockStoreID</key><string>yes</string></dict></plist>", "garbage"}) {
        writeFile(bundle / "Other.plist", bad);
        EXPECT_FALSE(MockedExhibd::loadMockData(bundle / "Other.plist")) << bad;
        EXPECT_EQ(MockedExhibd::shared(), loaded);
    }
    EXPECT_FALSE(MockedExhibd::loadMockData(bundle / "missing.plist"));
}

TEST_F(MockedExhibdTest, AWiFiPasswordNeverReachesTheStore) {
    auto mock = MockedExhibd::shared();
    // This switch affects configureWiFi() only, so prepare() below still answers false with the
    // same network and password.
    mock->_shouldConfigureWifi = true;
    EXPECT_TRUE(mock->configureWiFi("Store-Net", "s3cret-passphrase"));
    EXPECT_FALSE(mock->prepare("Store-Net", "s3cret-passphrase"));
    mock->saveToUserDefaults();
    // Writes the defaults out to their file, so that the check can cover the bytes on disk as well
    // as the value in memory.
    ASSERT_TRUE(orbis::UserDefaults::standard().synchronize());
    EXPECT_EQ(storedJSON().find("s3cret"), std::string::npos);
    EXPECT_EQ(vitrine::testing::readFile(orbis::UserDefaults::standard().file()).find("s3cret"), std::string::npos);
}

}  // namespace
