/*
 * Tests a configuration dictionary that is read from a property list file and answered through
 * UserDefaults under one reserved key. The fixture passes UserDefaults a ManagedConfiguration for
 * a file in a temporary folder, and the tests write, replace and remove that file to see the
 * answers follow. Changes made through UserDefaults must leave the key alone, and a value stored
 * under it in the domain must stay hidden. The last two tests use the process-wide shared objects,
 * so they remove what they add.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "BedrockValue/TextFormats.hpp"
#include "Orbis/ManagedConfiguration.hpp"
#include "Orbis/Paths.hpp"
#include "Orbis/UserDefaults.hpp"
#include "TestSupport.hpp"

namespace {

namespace fs = std::filesystem;
using bedrock::Dictionary;
using bedrock::Value;
using orbis::ManagedConfiguration;
using orbis::UserDefaults;
using vitrine::testing::TemporaryDirectory;
using vitrine::testing::writeFile;

constexpr const char* kRetail = R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
  <key>RetailSettings</key>
  <dict>
    <key>configURL</key><string>https://example.com/catalog.plist</string>
    <key>storeID</key><string>R001</string>
    <key>countryCode</key><string>GB</string>
  </dict>
</dict></plist>)";

// The parsed form of kRetail. Tests write one and compare with the other, so the two must be
// changed together.
const Dictionary kRetailValue{
    {"RetailSettings",
     Dictionary{{"configURL", "https://example.com/catalog.plist"}, {"storeID", "R001"}, {"countryCode", "GB"}}}};

class ManagedConfigurationTest : public ::testing::Test {
protected:
    fs::path file() const { return dir / "com.kelda.configuration.managed.plist"; }

    // Must stay declared before managed: members are initialised in order, and the path of managed
    // is built from dir.
    TemporaryDirectory dir;
    ManagedConfiguration managed{dir / "com.kelda.configuration.managed.plist"};
};

TEST_F(ManagedConfigurationTest, IsReadThroughUserDefaultsAndFollowsTheFile) {
    UserDefaults defaults(dir.path(), "com.example.app", &managed);
    // A missing file gives no answer at all, which differs from the empty RetailSettings
    // dictionary further down: that one is still an answer.
    EXPECT_FALSE(defaults.dictionary(ManagedConfiguration::key));

    writeFile(file(), kRetail);
    EXPECT_EQ(defaults.dictionary(ManagedConfiguration::key), kRetailValue);
    EXPECT_EQ(*defaults.dictionaryRepresentation().find(ManagedConfiguration::key), Value(kRetailValue));

    // There is no reload() between this write and the read below, so the change has to be picked
    // up without one.
    writeFile(file(), "<plist><dict><key>RetailSettings</key><dict/></dict></plist>");
    EXPECT_EQ(defaults.dictionary(ManagedConfiguration::key), (Dictionary{{"RetailSettings", Dictionary{}}}));

    fs::remove(file());
    EXPECT_FALSE(defaults.dictionary(ManagedConfiguration::key));
}

TEST_F(ManagedConfigurationTest, TheApplicationCannotChangeIt) {
    writeFile(file(), kRetail);
    UserDefaults defaults(dir.path(), "com.example.app", &managed);
    ::testing::internal::CaptureStderr();
    defaults.set(std::string(ManagedConfiguration::key), Dictionary{{"RetailSettings", "mine"}});
    defaults.removeObject(ManagedConfiguration::key);
    // Refusal does not throw but leaves a message on stderr. The check covers the two calls
    // together, not one message for each.
    EXPECT_FALSE(::testing::internal::GetCapturedStderr().empty());
    EXPECT_EQ(defaults.dictionary(ManagedConfiguration::key), kRetailValue);
    ASSERT_TRUE(defaults.synchronize());
    EXPECT_FALSE(fs::exists(defaults.file()));  // nothing was stored in the domain
}

TEST_F(ManagedConfigurationTest, ADomainValueUnderTheKeyIsNeverAnswered) {
    // A plain suite has no managed configuration; the same file under the
    // managed view answers only the provisioned configuration.
    {
        // The block ends this instance before the managed view opens on the same domain.
        UserDefaults plain(dir.path(), "com.example.app");
        plain.set(std::string(ManagedConfiguration::key), Dictionary{{"stale", true}});
    }
    UserDefaults defaults(dir.path(), "com.example.app", &managed);
    EXPECT_FALSE(defaults.object(ManagedConfiguration::key));
    EXPECT_FALSE(defaults.dictionaryRepresentation().contains(ManagedConfiguration::key));
}

TEST_F(ManagedConfigurationTest, AnUnreadableFileIsNoneAndLoggedOncePerChange) {
    writeFile(file(), "<plist><dict><key>broken");
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(managed.current());
    // The file has not changed since the first read, so this read must stay silent: two calls, one
    // line in the log.
    EXPECT_FALSE(managed.current());
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;

    // This one parses, but its root is a string. As the contents are new, the failure has to be
    // logged again.
    writeFile(file(), "<plist><string>not a dictionary</string></plist>");
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(managed.current());
    EXPECT_FALSE(::testing::internal::GetCapturedStderr().empty());
}

TEST_F(ManagedConfigurationTest, ReadsBinaryFilesAndReloadsOnRequest) {
    const auto bytes = bedrock::plist::serialize(kRetailValue, bedrock::plist::Format::binary);
    // Copying by iterators keeps zero bytes, which a binary property list can contain and a C
    // string would cut short.
    writeFile(file(), std::string(bytes.begin(), bytes.end()));
    managed.reload();
    EXPECT_EQ(managed.current(), kRetailValue);
}

TEST(StandardUserDefaultsTests, AnswerTheProvisionedConfiguration) {
    const fs::path provisioned = orbis::paths::configuration() / "com.kelda.configuration.managed.plist";
    EXPECT_EQ(ManagedConfiguration::shared().file(), provisioned);
    writeFile(provisioned, kRetail);
    ManagedConfiguration::shared().reload();
    EXPECT_EQ(UserDefaults::standard().dictionary(ManagedConfiguration::key), kRetailValue);
    // The shared configuration lives as long as the process, so a file left here would show up in
    // later tests.
    fs::remove(provisioned);
    EXPECT_FALSE(UserDefaults::standard().dictionary(ManagedConfiguration::key));
}

TEST(StandardUserDefaultsTests, LiveInThePreferencesFolder) {
    UserDefaults& standard = UserDefaults::standard();
    EXPECT_EQ(&standard, &UserDefaults::standard());
    EXPECT_EQ(standard.file().parent_path(), orbis::paths::preferences());
    standard.set("kStandardProbe", true);
    ASSERT_TRUE(standard.synchronize());
    EXPECT_TRUE(fs::exists(standard.file()));
    // The standard domain is shared too, so the probe value must not stay in it.
    standard.resetForTests();
}

}  // namespace
