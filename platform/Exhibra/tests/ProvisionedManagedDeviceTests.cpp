/*
 * Checks the managed device handle that keeps its state in a property list file, and the
 * NetworkManager joiner's answers when it refuses its input or finds no bus. Most cases write a
 * small file into a temporary directory, call the device and read the file back, so they fix both
 * the answers and what is stored. The shared-instance cases work on the default state file and the
 * process-wide handle, and the Wi-Fi case swaps the process-wide joiner, so what they leave
 * installed would be seen by later cases. File locks stand in for other writers that are still
 * alive.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "BedrockValue/TextFormats.hpp"
#include "Exhibra/EXBManagedDevice.hpp"
#include "Exhibra/ProvisionedManagedDevice.hpp"
#include "Exhibra/WiFiJoiner.hpp"
#include "Orbis/Paths.hpp"
#include "TestSupport.hpp"

namespace {

namespace fs = std::filesystem;
using bedrock::Dictionary;
using bedrock::Value;
using exhibra::EXBManagedDevice;
using exhibra::ProvisionedManagedDevice;
using vitrine::testing::readFile;
using vitrine::testing::TemporaryDirectory;
using vitrine::testing::writeFile;

// An enrolled device with a prepare operation still pending. It has no contentFrozen entry, so the
// content counts as not frozen, and managedBy is there to show that a rewrite keeps entries the
// device doesn't use.
constexpr const char* kProvisioned = R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
  <key>enrolled</key><true/>
  <key>storeID</key><string>R001</string>
  <key>deviceOptions</key>
  <dict>
    <key>store_id</key><string>R001</string>
    <key>enable_on_device_unenroll</key><true/>
  </dict>
  <key>pendingOperation</key><string>prepare</string>
  <key>managedBy</key><string>site-17</string>
</dict></plist>)";

// The device is built before its file exists and each case writes the file afterwards, so the
// answers have to come from reading it at the time of the call. Member order matters: file is
// built from dir, and device from file.
class ProvisionedManagedDeviceTest : public ::testing::Test {
protected:
    // Parses the file itself rather than asking the device, so a case sees what was really stored.
    // The file must hold a dictionary, as the result is dereferenced unchecked.
    Dictionary state() const { return *bedrock::plist::parse(readFile(file)).asDictionary(); }

    TemporaryDirectory dir;
    fs::path file = dir / "exhibd.plist";
    ProvisionedManagedDevice device{file};
};

TEST(EXBManagedDeviceTest, SharedInstanceFollowsTheProvisionedFileAndTheInstalledHandle) {
    const fs::path file = ProvisionedManagedDevice::defaultStateFile();
    EXPECT_EQ(file, orbis::paths::configuration() / "exhibd.plist");
    // Clears what an earlier case or run may have left; removing a missing file is no error.
    fs::remove(file);
    EXPECT_EQ(EXBManagedDevice::sharedInstance(), nullptr);

    writeFile(file, kProvisioned);
    auto handle = EXBManagedDevice::sharedInstance();
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(handle->getStoreID(), "R001");

    // An installed handle wins over the provisioned file, even one whose own file doesn't exist.
    auto installed = std::make_shared<ProvisionedManagedDevice>("/nonexistent/exhibd.plist");
    EXBManagedDevice::setSharedInstance(installed);
    EXPECT_EQ(EXBManagedDevice::sharedInstance(), installed);
    // A null handle and no handle differ: null is an installed answer, so nothing is returned
    // although the file exists, while std::nullopt removes the override and the file decides
    // again.
    EXBManagedDevice::setSharedInstance(std::shared_ptr<EXBManagedDevice>());
    EXPECT_EQ(EXBManagedDevice::sharedInstance(), nullptr);
    EXBManagedDevice::setSharedInstance(std::nullopt);
    EXPECT_NE(EXBManagedDevice::sharedInstance(), nullptr);

    fs::remove(file);
    EXPECT_EQ(EXBManagedDevice::sharedInstance(), nullptr);
}

TEST(EXBManagedDeviceTest, TheFirstHandleRemovesTemporaryFilesOfKilledWriters) {
    const fs::path file = ProvisionedManagedDevice::defaultStateFile();
    writeFile(file, kProvisioned);
    // What a writer killed mid-write leaves, one still being written, and others.
    const fs::path dead = file.string() + ".tmp-a1b2c3";
    const fs::path live = file.string() + ".tmp-d4e5f6";
    writeFile(dead, "half a wri");
    writeFile(live, "being writ");
    writeFile(file.string() + ".bak", "kept");
    // An flock lock belongs to the open file description, so this one blocks other descriptors
    // even within the same process. The lock is what tells the live temporary file from the dead
    // one, since their names have the same form.
    const int held = ::open(live.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);

    // Getting the handle is enough to clean up; no change is written, and the state file must come
    // out byte for byte the same.
    auto handle = EXBManagedDevice::sharedInstance();
    ASSERT_NE(handle, nullptr);
    EXPECT_TRUE(handle->isEnrolled());
    EXPECT_FALSE(fs::exists(dead));
    EXPECT_TRUE(fs::exists(live));
    EXPECT_EQ(readFile(file.string() + ".bak"), "kept");
    EXPECT_EQ(readFile(file), kProvisioned);
    ::close(held);
}

TEST_F(ProvisionedManagedDeviceTest, AnswersQueriesFromTheFile) {
    writeFile(file, kProvisioned);
    EXPECT_TRUE(device.isEnrolled());
    EXPECT_FALSE(device.isContentFrozen());
    EXPECT_EQ(device.getStoreID(), "R001");
    EXPECT_EQ(device.getDeviceOptions(), (Dictionary{{"store_id", "R001"}, {"enable_on_device_unenroll", true}}));
}

// Three ways to have no usable state: no file, text that doesn't parse, and a valid list whose
// root is an array. Refused changes must neither create a file nor touch the one there.
TEST_F(ProvisionedManagedDeviceTest, WithoutAReadableFileQueriesAnswerNothingAndChangesFail) {
    // The empty string stands for the missing file and has to come first, because the later rounds
    // leave a file behind.
    for (const char* contents : {"", "not a property list", "<plist><array/></plist>"}) {
        SCOPED_TRACE(contents);
        if (*contents) writeFile(file, contents);
        EXPECT_FALSE(device.isEnrolled());
        EXPECT_FALSE(device.isContentFrozen_xpc());
        EXPECT_EQ(device.getStoreID(), std::nullopt);
        EXPECT_EQ(device.getDeviceOptions(), std::nullopt);
        EXPECT_FALSE(device.prepare());
        EXPECT_FALSE(device.lockDemoContent());
        EXPECT_FALSE(device.setIdleDelay(30));
        if (*contents)
            EXPECT_EQ(readFile(file), contents);
        else
            EXPECT_FALSE(fs::exists(file));
    }
}

TEST_F(ProvisionedManagedDeviceTest, ChangesRewriteTheFileAtomicallyAndKeepUnknownEntries) {
    writeFile(file, kProvisioned);
    struct stat before {};
    ASSERT_EQ(::stat(file.c_str(), &before), 0);

    EXPECT_TRUE(device.lockDemoContent());
    EXPECT_TRUE(device.isContentFrozen());
    EXPECT_TRUE(device.isContentFrozen_xpc());

    struct stat after {};
    ASSERT_EQ(::stat(file.c_str(), &after), 0);
    // The old file and its replacement exist side by side until the rename, so their inode numbers
    // can't be equal.
    EXPECT_NE(before.st_ino, after.st_ino) << "replaced by rename, not written in place";
    // The rewritten file is readable and writable by its owner alone.
    EXPECT_EQ(after.st_mode & 0777, 0600u);
    EXPECT_EQ(*state().find("managedBy"), Value("site-17"));
    // One directory entry means the state file and nothing else.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1)
        << "no temporary file left behind";

    EXPECT_TRUE(device.unlockDemoContent());
    EXPECT_FALSE(device.isContentFrozen());
}

TEST_F(ProvisionedManagedDeviceTest, AFailedWriteLeavesNoTemporaryFile) {
    writeFile(file, kProvisioned);
    // Writes of more than a few bytes fail with EFBIG instead of a signal.
    struct sigaction ignore {
    }, previous{};
    // The default action of SIGXFSZ would end the test process; ignored, the write returns an
    // error that the device has to handle.
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(::sigaction(SIGXFSZ, &ignore, &previous), 0);
    rlimit limit{}, saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    limit = saved;
    // The state is far longer than 16 bytes, so the rewrite fails partway. Only the soft limit is
    // lowered, which lets the process raise it again afterwards.
    limit.rlim_cur = 16;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    // The result is kept and checked only after the limit and the signal action are restored, so
    // that the checks run under normal conditions.
    const bool written = device.lockDemoContent();
    ::setrlimit(RLIMIT_FSIZE, &saved);
    ::sigaction(SIGXFSZ, &previous, nullptr);

    EXPECT_FALSE(written);
    EXPECT_EQ(readFile(file), kProvisioned);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

// Queries leave leftovers alone; a change clears them, except for files that are locked or don't
// have the temporary name.
TEST_F(ProvisionedManagedDeviceTest, TemporaryFilesOfDeadWritersAreRemovedByTheNextWrite) {
    writeFile(file, kProvisioned);
    const fs::path dead = dir / "exhibd.plist.tmp-a1b2c3";
    const fs::path live = dir / "exhibd.plist.tmp-d4e5f6";
    const fs::path other = dir / "exhibd.plist.bak";
    writeFile(dead, "half a wri");
    writeFile(live, "being writ");
    writeFile(other, "kept");
    // A writer in another process holds its temporary file locked.
    const int held = ::open(live.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);

    EXPECT_TRUE(device.isEnrolled());
    EXPECT_TRUE(fs::exists(dead)) << "reading leaves files alone";
    EXPECT_TRUE(device.lockDemoContent());
    EXPECT_FALSE(fs::exists(dead));
    EXPECT_TRUE(fs::exists(live));
    EXPECT_EQ(readFile(other), "kept");
    EXPECT_TRUE(device.isContentFrozen());
    ::close(held);
}

// The file starts with a pending prepare. Unenrolling works in spite of it, but a new prepare() is
// refused until cancelOperation() clears it. A second cancel has nothing to clear and answers
// false, and the prepare() that then succeeds enrols the device again.
TEST_F(ProvisionedManagedDeviceTest, PrepareWaitsForThePendingOperationToBeCancelled) {
    writeFile(file, kProvisioned);
    EXPECT_TRUE(device.unenroll(false));
    EXPECT_FALSE(device.isEnrolled());
    EXPECT_FALSE(device.unenroll(false)) << "nothing left to unenrol";

    EXPECT_FALSE(device.prepare());
    EXPECT_TRUE(device.cancelOperation());
    EXPECT_FALSE(device.cancelOperation());
    EXPECT_TRUE(device.prepare());
    EXPECT_TRUE(device.isEnrolled());
}

// The file starts out frozen, so the last answer shows that unenroll(true) lifted the freeze along
// with the enrolment.
TEST_F(ProvisionedManagedDeviceTest, ErasingUnenrolmentUnfreezesTheContent) {
    writeFile(file, "<plist><dict><key>enrolled</key><true/><key>contentFrozen</key><true/></dict></plist>");
    EXPECT_TRUE(device.unenroll(true));
    EXPECT_FALSE(device.isEnrolled());
    EXPECT_FALSE(device.isContentFrozen());
}

// Answers a fixed result and keeps what it was asked.
class ScriptedJoiner final : public exhibra::WiFiJoiner {
public:
    explicit ScriptedJoiner(exhibra::WiFiJoinResult result) : result(result) {}
    exhibra::WiFiJoinResult join(const std::string& networkName, const std::optional<std::string>& password) override {
        asked.emplace_back(networkName, password);
        return result;
    }
    // Left open to change, so one installed joiner can give several answers in turn.
    exhibra::WiFiJoinResult result;
    // Name and password of each call, in order.
    std::vector<std::pair<std::string, std::optional<std::string>>> asked;
};

TEST_F(ProvisionedManagedDeviceTest, WiFiConfigurationJoinsFirstAndNeverStoresThePassword) {
    writeFile(file, "<plist><dict/></plist>");
    auto joiner = std::make_shared<ScriptedJoiner>(exhibra::WiFiJoinResult::joined);
    exhibra::WiFiJoiner::setShared(joiner);
    // The password has to reach the joiner unchanged, while the file records only the name and
    // whether there was a password.
    EXPECT_TRUE(device.configureWiFi("Store-Net", std::string("hunter2-secret")));
    ASSERT_EQ(joiner->asked.size(), 1u);
    EXPECT_EQ(joiner->asked[0].second, "hunter2-secret");
    EXPECT_EQ(*state().find("wifi"), Value(Dictionary{{"networkName", "Store-Net"}, {"secured", true}}));
    // Searches the raw text, so the password would be found under any key.
    EXPECT_EQ(readFile(file).find("hunter2-secret"), std::string::npos);

    // Not joined, or no network service: nothing recorded.
    for (auto result : {exhibra::WiFiJoinResult::failed, exhibra::WiFiJoinResult::notAvailable}) {
        joiner->result = result;
        EXPECT_FALSE(device.configureWiFi("Other-Net", std::nullopt));
        // A join that didn't succeed leaves the earlier network's entry as it was.
        EXPECT_EQ(*state().find("wifi"), Value(Dictionary{{"networkName", "Store-Net"}, {"secured", true}}));
    }
    // Takes the scripted joiner out of the process-wide slot; the next shared() call would put a
    // NetworkManager one there.
    exhibra::WiFiJoiner::setShared(nullptr);

    // Has to succeed without the scripted joiner's answer, recording the network as unsecured and
    // enrolling the device.
    EXPECT_TRUE(device.prepareWithWiFi("Guest", std::nullopt));
    EXPECT_EQ(*state().find("wifi"), Value(Dictionary{{"networkName", "Guest"}, {"secured", false}}));
    EXPECT_TRUE(device.isEnrolled());

    EXPECT_FALSE(device.configureWiFi("", std::nullopt));
    fs::remove(file);
    EXPECT_FALSE(device.configureWiFi("Store-Net", std::nullopt));  // no daemon state: nothing is joined
}

TEST_F(ProvisionedManagedDeviceTest, StoreHoursAndIdleDelayAreCheckedAndStored) {
    writeFile(file, "<plist><dict/></plist>");
    struct Case {
        std::int64_t openHour, openMinute, closeHour, closeMinute;
        bool accepted;
    };
    // Hours run to 23 and minutes to 59, and closing before opening is accepted: 22:00 to 6:00
    // spans midnight.
    for (Case c : {Case{9, 0, 18, 30, true}, Case{22, 0, 6, 0, true}, Case{24, 0, 18, 0, false},
                   Case{9, 60, 18, 0, false}, Case{9, 0, -1, 0, false}}) {
        EXPECT_EQ(device.setStoreOpenAt(c.openHour, c.openMinute, c.closeHour, c.closeMinute), c.accepted)
            << c.openHour << ":" << c.openMinute << "-" << c.closeHour << ":" << c.closeMinute;
    }
    // The last accepted case is still stored, so the three refused after it wrote nothing.
    EXPECT_EQ(*state().find("storeHours"),
              Value(Dictionary{{"openHour", 22}, {"openMinute", 0}, {"closeHour", 6}, {"closeMinute", 0}}));

    EXPECT_TRUE(device.setIdleDelay(120));
    EXPECT_FALSE(device.setIdleDelay(-1));
    // The refused -1 left the 120 in place.
    EXPECT_EQ(*state().find("idleDelay"), Value(120));
}

}  // namespace

namespace {

// The address names a socket that doesn't exist, so no real NetworkManager is asked whatever the
// machine runs. The joiner opens its own connection at each join and so picks the address up.
TEST(NetworkManagerWiFiJoinerTest, RefusesNamesNetworkManagerCannotTakeAndAnswersNotAvailableWithoutIt) {
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/vitrine-test-bus", 1);
    exhibra::NetworkManagerWiFiJoiner joiner;
    struct Case {
        std::string name;
        std::optional<std::string> password;
        exhibra::WiFiJoinResult result;
    };
    // The first four are refused by the input checks before the bus is tried. The last has exactly
    // 32 bytes, the longest name allowed, so it passes them and fails at the bus instead. The
    // explicit length 9 keeps the zero byte inside the password, where a plain literal would end
    // at "pass".
    const Case cases[] = {
        {"", std::nullopt, exhibra::WiFiJoinResult::failed},
        {std::string(33, 'n'), std::nullopt, exhibra::WiFiJoinResult::failed},  // longer than an SSID
        {"bad\xff", std::nullopt, exhibra::WiFiJoinResult::failed},             // not UTF-8
        {"Store", std::string("pass\0word", 9), exhibra::WiFiJoinResult::failed},
        {std::string(32, 'n'), std::string("password"), exhibra::WiFiJoinResult::notAvailable},
    };
    for (const auto& c : cases) EXPECT_EQ(joiner.join(c.name, c.password), c.result) << c.name;
    ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
}

}  // namespace
