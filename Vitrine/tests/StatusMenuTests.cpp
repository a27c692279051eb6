// The status menu driven through the interface object model: its sections
// by store context, enrolment, other devices, unenrolment and single-app
// mode; its footer; its inactivity timer; the log export.

#include <gmock/gmock.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <zip.h>

#include <csignal>

#include <condition_variable>
#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#include "BedrockValue/ISO8601DateFormatter.hpp"
#include "Chronicle/Logger.hpp"
#include "LinkprobeKit/LinkprobeKit.hpp"
#include "LinkprobeKit/TestProgressViewController.hpp"
#include "Orbis/Clock.hpp"
#include "Orbis/Error.hpp"
#include "Orbis/ManagedConfiguration.hpp"
#include "Orbis/Paths.hpp"
#include "Orbis/SingleAppMode.hpp"
#include "Orbis/Timer.hpp"
#include "Orbis/UI/ActivityViewController.hpp"
#include "Orbis/UI/AlertController.hpp"
#include "Orbis/UI/Label.hpp"
#include "Orbis/UI/NavigationController.hpp"
#include "Orbis/UI/ProgressView.hpp"
#include "Orbis/UI/Storyboard.hpp"
#include "Orbis/UI/TableView.hpp"
#include "Orbis/UI/TestDriver.hpp"
#include "Orbis/UI/TextField.hpp"
#include "PowerCutDisk.hpp"
#include "SlowSqlite.hpp"
#include "SmallDisk.hpp"
#include "StatusMenuTestSupport.hpp"
#include "Vitrine/AppDelegate.hpp"
#include "Vitrine/Logger.hpp"
#include "Vitrine/Service/StatusMenuService.hpp"
#include "Vitrine/Shell/Main.hpp"
#include "Vitrine/Utilities/LogExport.hpp"
#include "Vitrine/Utilities/StaffPIN.hpp"
#include "Vitrine/Utilities/SystemInfo.hpp"
#include "Vitrine/ViewControllers/EnrolledDeviceDetailsViewController.hpp"
#include "Vitrine/ViewControllers/StatusViewController.hpp"
#include "Vitrine/Views/DeviceInfoTableViewCell.hpp"
#include "Vitrine/Views/DeviceStatusBadge.hpp"

namespace vitrine {
namespace {

namespace fs = std::filesystem;
using orbis::ui::TestDriver;
using std::chrono::milliseconds;
using testing::readFile;
using testing::writeFile;

// Section headers, or the first row's text for sections without one.
std::vector<std::string> outline(const std::vector<TestDriver::Section>& sections) {
    std::vector<std::string> names;
    for (const auto& section : sections) {
        if (section.header) {
            std::string name = *section.header + ":";
            for (const auto& row : section.rows)
                if (row.text) name += " " + *row.text;
            names.push_back(name);
        } else {
            names.push_back(section.rows.empty() ? "?" : section.rows[0].text.value_or("?"));
        }
    }
    return names;
}

// Holds each export at its start until let go; bounded, so that an export on
// the main thread fails a test rather than hang it.
class ExportGate {
public:
    ExportGate() {
        StatusMenuService::setLogExportWillStart([state = state_] {
            std::unique_lock lock(state->mutex);
            ++state->started;
            state->changed.notify_all();
            state->changed.wait_for(lock, std::chrono::seconds(10), [&] { return state->open; });
        });
    }
    ~ExportGate() {
        letGo();
        StatusMenuService::setLogExportWillStart({});
    }
    bool waitForStart(int count) {
        std::unique_lock lock(state_->mutex);
        return state_->changed.wait_for(lock, std::chrono::seconds(10), [&] { return state_->started >= count; });
    }
    void hold() {
        std::lock_guard lock(state_->mutex);
        state_->open = false;
    }
    void letGo() {
        std::lock_guard lock(state_->mutex);
        state_->open = true;
        state_->changed.notify_all();
    }
    int started() {
        std::lock_guard lock(state_->mutex);
        return state_->started;
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        bool open = false;
        int started = 0;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

// The longest the main thread went without turning its run loop, from the
// start of `act` until `until` holds (at most 10 s).
milliseconds longestGap(const std::function<void()>& act, const std::function<bool()>& until) {
    using Clock = std::chrono::steady_clock;
    auto last = Clock::now();
    Clock::duration longest{};
    const auto note = [&] {
        const auto now = Clock::now();
        longest = std::max(longest, now - last);
        last = now;
    };
    if (act) act();
    note();
    EXPECT_TRUE(orbis::RunLoop::main().spinUntil(
        [&] {
            note();
            return until();
        },
        std::chrono::seconds(10)));
    return std::chrono::duration_cast<milliseconds>(longest);
}

// The names of the archives in the outbox (which keeps only the newest).
std::set<std::string> archivesInTheOutbox() {
    std::set<std::string> names;
    for (const auto& item : fs::directory_iterator(LogExport::outbox()))
        if (item.is_regular_file()) names.insert(item.path().filename().string());
    return names;
}

// A whole zip of no entries: its end record alone.
const std::string kEmptyZip = std::string("PK\5\6", 4) + std::string(18, '\0');

class StatusMenu : public testing::StatusMenuFixture {
protected:
    void SetUp() override {
        StatusMenuFixture::SetUp();
        // Exports of a round before would take this round's folder names.
        std::error_code ignored;
        for (const auto& folder : {orbis::paths::temporary(), LogExport::outbox()})
            for (const auto& item : fs::directory_iterator(folder, ignored))
                if (item.path().filename().string().starts_with("Vitrine-LogExport-")) fs::remove_all(item, ignored);
        // Nor does the end of an export no menu showed.
        StatusMenuService::logExportEndShown();
        orbis::Clock::setCurrent(clock);
        driver = std::make_unique<TestDriver>(appDelegate().idleTrackingWindow());
    }
    void TearDown() override {
        driver.reset();
        StatusMenuService::setLogExportWillStart({});
        orbis::SingleAppMode::shared().setHook({});
        if (orbis::SingleAppMode::shared().isActive()) orbis::SingleAppMode::shared().end({});
        orbis::Clock::setCurrent(nullptr);
        StatusMenuFixture::TearDown();
    }

    // Opens the menu as the screensaver does and waits for its first refresh.
    std::shared_ptr<StatusViewController> open() {
        menu = std::make_shared<StatusViewController>();
        nav = std::make_shared<orbis::ui::NavigationController>(menu);
        // As the screensaver does: full screen over what plays.
        root = std::make_shared<orbis::ui::ViewController>();
        driver->show(root);
        root->present(nav, true);
        driver->finishAnimations();
        spinUntil([] {
            return OtherDevicesDataManager::shared().serviceState() == OtherDevicesDataManager::ServiceState::idle;
        });
        driver->waitUntil([] { return false; }, orbis::Seconds(0.05));  // the rebuild queued on the main queue
        return menu;
    }

    std::vector<std::string> shown() { return outline(driver->table(*menu->tableView())); }

    // Waits until the export started shows no progress any more: the alert
    // it ended with.
    orbis::ui::AlertController* exportedAlert() {
        EXPECT_TRUE(driver->waitUntil([&] { return !driver->find<orbis::ui::ProgressView>(); }, orbis::Seconds(20)));
        driver->finishAnimations();
        return driver->presentedAlert();
    }
    void close(orbis::ui::AlertController* alert) {
        ASSERT_NE(alert, nullptr);
        driver->tapAlertAction("OK");
        driver->finishAnimations();
    }

    void enterSingleAppMode() {
        bool done = false;
        orbis::SingleAppMode::shared().request(3, [&](const auto&) { done = true; });
        ASSERT_TRUE(spinUntil([&] { return done; }));
    }

    std::shared_ptr<orbis::ManualClock> clock =
        std::make_shared<orbis::ManualClock>(bedrock::Date::fromUnix(1574258585));
    std::unique_ptr<TestDriver> driver;
    std::shared_ptr<orbis::ui::ViewController> root;
    std::shared_ptr<StatusViewController> menu;
    std::shared_ptr<orbis::ui::NavigationController> nav;
};

TEST_F(StatusMenu, SectionsFollowContextEnrolmentOtherDevicesUnenrolmentAndSingleAppMode) {
    struct Case {
        const char* name;
        DemoContext context;
        bool daemon;
        bool enrolled;
        bool allowUnenroll;
        int devices;
        bool singleAppMode;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases{
        {"retail, enrolled",
         DemoContext::Retail,
         true,
         true,
         true,
         2,
         false,
         {"This Device: Screensaver Content", "This Store: Store ID"}},
        {"channel, enrolled, devices, unenrol allowed",
         DemoContext::Channel,
         true,
         true,
         true,
         2,
         false,
         {"This Device:", "This Store: Store ID Other Devices", "Unenroll", "Run Network Check"}},
        {"channel, enrolled, unenrol not allowed, no devices",
         DemoContext::Channel,
         true,
         true,
         false,
         0,
         false,
         {"This Device:", "This Store: Store ID", "Run Network Check"}},
        {"channel, not enrolled",
         DemoContext::Channel,
         true,
         false,
         false,
         0,
         false,
         {"This Device:", "Reset", "Run Network Check"}},
        {"channel, no daemon",
         DemoContext::Channel,
         false,
         false,
         false,
         0,
         false,
         {"This Device:", "Reset", "Run Network Check"}},
        {"channel, enrolled, single-app mode",
         DemoContext::Channel,
         true,
         true,
         true,
         0,
         true,
         {"This Device:", "This Store: Store ID", "Exit Screensaver", "Unenroll", "Run Network Check"}},
        {"channel, not enrolled, single-app mode",
         DemoContext::Channel,
         true,
         false,
         false,
         0,
         true,
         {"This Device:", "Exit Screensaver", "Reset", "Run Network Check"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OtherDevicesDataManager::shared().reset();
        context->demoContext = c.context;
        exhibd->enrolled = c.enrolled;
        exhibd->allowUnenroll = c.allowUnenroll;
        exhibra::EXBManagedDevice::setSharedInstance(c.daemon ? exhibd : nullptr);
        serveDevices(c.devices);
        if (c.singleAppMode && !orbis::SingleAppMode::shared().isActive()) enterSingleAppMode();
        if (!c.singleAppMode && orbis::SingleAppMode::shared().isActive()) orbis::SingleAppMode::shared().end({});
        open();
        EXPECT_EQ(shown(), c.expected);
        for (const auto& section : menu->menuSections())
            EXPECT_NE(section.kind, StatusMenuSection::Kind::debug) << "the debug section is never shown";
    }
}

TEST_F(StatusMenu, TheOtherDevicesRowAppearsWhenTheListArrivesAndItsDotIgnoresThisDevice) {
    // The service is slow: the menu opens before the list arrives.
    serveDevices(0);
    open();
    EXPECT_EQ(shown(), (std::vector<std::string>{"This Device:", "This Store: Store ID", "Run Network Check"}));

    vitrinecore::EnrolledDeviceInfo self{.serialNumber = testing::kThisSerial, .udid = "1", .online = false};
    self.deviceIndicatorStatus = 2;
    vitrinecore::EnrolledDeviceInfo other{.serialNumber = "D1", .udid = "2", .online = true};
    OtherDevicesDataManager::shared().setOtherDevicesInfo({self, other});
    ASSERT_TRUE(
        driver->waitUntil([&] { return shown().size() == 3 && shown()[1] == "This Store: Store ID Other Devices"; }));
    ASSERT_TRUE(menu->offlineDevicesBadge());
    EXPECT_TRUE(menu->offlineDevicesBadge()->isHidden()) << "only this device is offline";
    EXPECT_FALSE(menu->hasOfflineOtherDevices());

    // This device's own entry drives its badge: 2 is the yellow "Out of Date".
    auto rows = driver->table(*menu->tableView());
    auto cell = std::dynamic_pointer_cast<DeviceInfoTableViewCell>(rows[0].rows[0].cell);
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->deviceStatusBadge()->state(), BadgeState::caution);
    EXPECT_EQ(cell->deviceSNLabel()->text(), testing::kThisSerial);

    other.online = false;
    OtherDevicesDataManager::shared().setOtherDevicesInfo({self, other});
    ASSERT_TRUE(driver->waitUntil([&] {
        driver->table(*menu->tableView());
        return menu->offlineDevicesBadge() && !menu->offlineDevicesBadge()->isHidden();
    }));
}

TEST_F(StatusMenu, TheDeviceRowNamesTheSystemAndSaysWhenTheSerialIsUnknown) {
    vitrine::testing::TemporaryDirectory folder;
    struct Case {
        const char* osRelease;
        std::optional<std::string> serial;
        const char* system;
        const char* serialText;
    };
    for (const Case& c : {Case{"NAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\n", testing::kThisSerial,
                               "Debian GNU/Linux 12", testing::kThisSerial.c_str()},
                          Case{"NAME=Arch\nVERSION=rolling\n", std::nullopt, "Arch rolling", "Not Available"},
                          Case{"VERSION_ID=7\n", std::nullopt, "Linux 7", "Not Available"}}) {
        writeFile(folder / "os-release", c.osRelease);
        DeviceFacts::setOSReleaseFile(folder / "os-release");
        setSerial(c.serial);
        open();
        auto cell =
            std::dynamic_pointer_cast<DeviceInfoTableViewCell>(driver->table(*menu->tableView())[0].rows[0].cell);
        ASSERT_TRUE(cell);
        EXPECT_EQ(cell->deviceOSVersionLabel()->text(), c.system);
        EXPECT_EQ(cell->deviceSNLabel()->text(), c.serialText);
        menu->dismiss(false, {});
        driver->finishAnimations();
    }
    DeviceFacts::setOSReleaseFile(std::nullopt);
}

TEST_F(StatusMenu, TheFooterShowsTheVersionWhenTheBundleHasOne) {
    open();
    EXPECT_EQ(driver->texts(*menu->tableView()->tableFooterView()), std::vector<std::string>{"Screen Saver v0.1.0"});

    vitrine::testing::TemporaryDirectory folder;
    writeFile(folder.path() / "Info.plist",
              R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict>)"
              R"(<key>BundleIdentifier</key><string>com.kelda.vzr.vitrine</string></dict></plist>)");
    orbis::Bundle::setMain(orbis::Bundle(folder.path()));
    EXPECT_EQ(driver->texts(*menu->setupFooterView()), std::vector<std::string>{"Screen Saver "});
}

TEST_F(StatusMenu, ClosesAfterAMinuteWithoutATouchAndStaysOpenDuringACheck) {
    open();
    driver->advance(orbis::Seconds(59));
    EXPECT_EQ(driver->presented(), nav.get());
    menu->linkprobeDidStartTests();
    driver->advance(orbis::Seconds(600));
    EXPECT_EQ(driver->presented(), nav.get()) << "a check stops the timer";
    menu->linkprobeDidFinishTests();
    driver->advance(orbis::Seconds(299));
    EXPECT_EQ(driver->presented(), nav.get());
    driver->advance(orbis::Seconds(2));
    driver->finishAnimations();
    EXPECT_EQ(driver->presented(), nullptr) << "300 s after a manual check the menu closes";
}

// The archive's entries by name.
std::map<std::string, std::string> unzipped(const fs::path& archive) {
    std::map<std::string, std::string> files;
    int code = 0;
    zip_t* zip = zip_open(archive.c_str(), ZIP_RDONLY, &code);
    if (!zip) return files;
    const zip_int64_t count = zip_get_num_entries(zip, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const std::string name = zip_get_name(zip, static_cast<zip_uint64_t>(i), 0);
        zip_file_t* file = zip_fopen(zip, name.c_str(), 0);
        std::string contents;
        char buffer[4096];
        for (zip_int64_t n; (n = zip_fread(file, buffer, sizeof buffer)) > 0;)
            contents.append(buffer, static_cast<std::size_t>(n));
        zip_fclose(file);
        files[name] = contents;
    }
    zip_discard(zip);
    return files;
}

TEST_F(StatusMenu, TheExportWritesAPrivateFolderOfTheLogAndTheDeviceFactsAndZipsThem) {
    vitrine::testing::TemporaryDirectory temporary;
    const bedrock::Date at = bedrock::Date::fromUnix(1574258585);  // 2019-11-20T14:03:05Z
    // A signed request that failed is logged with its description.
    serveDevices(10, {0});
    OtherDevicesDataManager::shared().refreshDevices(0);
    ASSERT_TRUE(spinUntil([] { return bool(OtherDevicesDataManager::shared().serviceError()); }));
    logger().info("Export marker", bedrock::Dictionary{{"token", "tok-0123456789abcdef"}});

    const LogExportFiles files = LogExport::run(temporary.path(), at);
    const std::string stamp = "2019-11-20T14:03:05Z";
    EXPECT_EQ(files.folder, temporary.path() / ("Vitrine-LogExport-" + stamp));
    EXPECT_EQ(files.logFile, files.folder / ("logs-" + stamp + ".csv"));
    EXPECT_EQ(files.deviceInfoFile, files.folder / "Vitrine-DeviceInfo.txt");
    EXPECT_EQ(files.archive.filename(), "Vitrine-LogExport-" + stamp + ".zip") << "named after the folder";
    EXPECT_EQ(fs::status(files.folder).permissions() & fs::perms::all, fs::perms::owner_all);
    for (const fs::path& file : {files.logFile, *files.deviceInfoFile, files.archive})
        EXPECT_EQ(fs::status(file).permissions() & (fs::perms::group_all | fs::perms::others_all), fs::perms::none)
            << file;

    const auto archived = unzipped(files.archive);
    ASSERT_EQ(archived.size(), 2u);
    const std::string csv = archived.at("logs-" + stamp + ".csv");
    EXPECT_NE(csv.find("Export marker"), std::string::npos);
    EXPECT_NE(csv.find("Failed device refresh attempt."), std::string::npos);
    EXPECT_EQ(csv.find(testing::kServiceKey), std::string::npos) << "the signing key never shows";
    EXPECT_EQ(csv.find("tok-0123456789abcdef"), std::string::npos) << "tokens never show in full";
    // Nor the check token of the failed page's answer, nor the request's signature.
    EXPECT_EQ(csv.find(testing::kCheckToken), std::string::npos);
    const auto arrived = service.server().arrived();
    ASSERT_FALSE(arrived.empty());
    const std::string digest = arrived.front().header("X-Quillon-HMAC-Digest");
    ASSERT_GE(digest.size(), 20u);
    EXPECT_EQ(csv.find(digest), std::string::npos) << "the request's signature";
    EXPECT_EQ(readFile(chronicle::Logger::databaseFileURL()).find(testing::kCheckToken), std::string::npos)
        << "nor does the log store keep them";

    const bedrock::Value info = bedrock::json::parse(archived.at("Vitrine-DeviceInfo.txt"));
    ASSERT_TRUE(info.asDictionary());
    std::vector<std::string> keys = info.asDictionary()->keys();
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(keys, (std::vector<std::string>{"Orbis", "applicationBuild", "applicationVersion", "modelIdentifier"}));
    EXPECT_EQ(*info.asDictionary()->find("applicationVersion")->asText(), "0.1.0");
    EXPECT_EQ(*info.asDictionary()->find("applicationBuild")->asText(), "1");
    EXPECT_EQ(*info.asDictionary()->find("modelIdentifier")->asText(), appDelegate().modelIdentifier());

    // A second export in the same second fails at the folder.
    EXPECT_THROW(LogExport::run(temporary.path(), at), fs::filesystem_error);
}

TEST_F(StatusMenu, TheDeviceFileNamesMissingVersionsAndReplacesAnOldFile) {
    vitrine::testing::TemporaryDirectory folder;
    orbis::Bundle::setMain(orbis::Bundle(folder.path() / "none.bundle"));
    const fs::path file = folder.path() / "Vitrine-DeviceInfo.txt";
    writeFile(file, "old");
    EXPECT_TRUE(LogExport::writeDeviceInfoFile(file));
    const bedrock::Value info = bedrock::json::parse(readFile(file));
    EXPECT_EQ(*info.asDictionary()->find("applicationVersion")->asText(), "No App Version");
    EXPECT_EQ(*info.asDictionary()->find("applicationBuild")->asText(), "No Build Version");
}

// The export ends with an alert over the menu: where in the outbox the
// archive is, or why it failed.
TEST_F(StatusMenu, ATwoFingerPressOnTheFooterPlacesTheArchiveInTheOutboxAndSaysWhere) {
    open();
    auto footer = menu->tableView()->tableFooterView();
    driver->layout();
    driver->longPress(*footer, 2, orbis::Seconds(1));
    auto* alert = exportedAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->title(), "Log Exported");
    ASSERT_TRUE(menu->lastExportArchive());
    const fs::path archive = *menu->lastExportArchive();
    EXPECT_EQ(archive.parent_path(), LogExport::outbox()) << "moved into the outbox";
    EXPECT_TRUE(fs::exists(archive));
    EXPECT_NE(alert->message().value_or("").find(archive.string()), std::string::npos) << alert->message().value_or("");
    const fs::path workFolder = orbis::paths::temporary() / archive.stem();
    EXPECT_FALSE(fs::exists(workFolder)) << "its folder is gone";
    close(alert);
    ASSERT_EQ(driver->presented(), nav.get());

    // Again: no folder of an export before stands in its way.
    menu->wispDebugLogs();
    alert = exportedAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->title(), "Log Exported");
    close(alert);

    // A folder of its name in the way: it fails, says why, and leaves that
    // folder as it was.
    driver->advance(orbis::Seconds(1));
    const fs::path inTheWay = orbis::paths::temporary() / ("Vitrine-LogExport-" + LogExport::stamp(clock->now()));
    fs::create_directory(inTheWay);
    writeFile(inTheWay / "kept", "x");
    menu->wispDebugLogs();
    alert = exportedAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->title(), "The Log Could Not Be Exported");
    EXPECT_NE(alert->message().value_or("").find("File exists"), std::string::npos) << alert->message().value_or("");
    close(alert);
    EXPECT_EQ(driver->presented(), nav.get());
    EXPECT_TRUE(fs::exists(inTheWay / "kept"));
    fs::remove_all(inTheWay);
    const auto entries = chronicle::Logger::entries(
        [](const chronicle::LogEntry& entry) { return entry.text.find("Failed to zip log files.") == 0; });
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(entries.back().module, "com.kelda.vzr.vitrine") << "the application's own error";
}

// The export runs beside the screen. Held back at its start, it shows in the
// footer that it works while the menu answers touches and a second press
// starts nothing; once let go, its end comes on the main thread.
TEST_F(StatusMenu, TheExportRunsBesideTheScreenShowingThatItWorksAndOnlyOnce) {
    struct Gate {
        std::mutex mutex;
        std::condition_variable changed;
        bool open = false;
        int started = 0;
    };
    const auto gate = std::make_shared<Gate>();
    StatusMenuService::setLogExportWillStart([gate] {
        std::unique_lock lock(gate->mutex);
        ++gate->started;
        gate->changed.notify_all();
        // Bounded, so that an export on the main thread fails the test rather than hang it.
        gate->changed.wait_for(lock, std::chrono::seconds(5), [&] { return gate->open; });
    });
    clock->advance(orbis::Seconds(3600));  // a folder name no other export took
    open();
    const fs::path expected = LogExport::outbox() / ("Vitrine-LogExport-" + LogExport::stamp(clock->now()) + ".zip");
    fs::remove(expected);  // from a run before
    auto footer = menu->tableView()->tableFooterView();
    driver->layout();
    driver->longPress(*footer, 2, orbis::Seconds(1));
    driver->finishAnimations();
    {
        std::unique_lock lock(gate->mutex);
        EXPECT_TRUE(gate->changed.wait_for(lock, std::chrono::seconds(10), [&] { return gate->started == 1; }));
    }
    EXPECT_EQ(driver->presented(), nav.get()) << "nothing comes up while it runs";
    EXPECT_TRUE(driver->find<orbis::ui::ProgressView>()) << "the footer shows how far it got";
    EXPECT_TRUE(driver->findByText("Exporting the log..."));

    // The menu answers: a row pushes its screen, and back.
    driver->tapRow(*menu->tableView(), {0, 0});
    driver->finishAnimations();
    EXPECT_EQ(nav->viewControllers().size(), 2u);
    driver->tapBack(*nav);
    driver->finishAnimations();
    ASSERT_EQ(nav->viewControllers().size(), 1u);
    // A second press while it runs starts nothing.
    driver->longPress(*menu->tableView()->tableFooterView(), 2, orbis::Seconds(1));
    driver->finishAnimations();

    {
        std::lock_guard lock(gate->mutex);
        gate->open = true;
        gate->changed.notify_all();
    }
    // Its work done, the archive waits for the main thread to show it.
    const auto delivered = [&] { return fs::exists(expected); };
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!delivered() && std::chrono::steady_clock::now() < until) std::this_thread::yield();
    ASSERT_TRUE(delivered());
    EXPECT_EQ(driver->presented(), nav.get()) << "the result comes on the main thread only";
    auto* alert = exportedAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->title(), "Log Exported");
    EXPECT_FALSE(driver->find<orbis::ui::ProgressView>()) << "the progress goes once it ended";
    EXPECT_EQ(gate->started, 1) << "one export only";
    close(alert);
}

// Leaving the menu while the export runs: a menu opened meanwhile shows that
// it runs, takes no second press, and shows its end; an end no menu was open
// for shows in the next menu.
TEST_F(StatusMenu, AnExportLeftRunningShowsInTheNextMenuAndSoDoesItsEnd) {
    ExportGate gate;
    clock->advance(orbis::Seconds(7200));  // folder names no other export took
    const auto closeMenu = [&] {
        driver->tapBarButton(*menu->navigationItem().rightBarButtonItem());
        driver->finishAnimations();
        ASSERT_EQ(driver->presented(), nullptr);
    };
    open();
    driver->layout();
    driver->longPress(*menu->tableView()->tableFooterView(), 2, orbis::Seconds(1));
    ASSERT_TRUE(gate.waitForStart(1));
    closeMenu();

    open();
    EXPECT_TRUE(driver->find<orbis::ui::ProgressView>()) << "the menu shows that an export runs";
    EXPECT_TRUE(driver->findByText("Exporting the log..."));
    driver->layout();
    driver->longPress(*menu->tableView()->tableFooterView(), 2, orbis::Seconds(1));
    driver->finishAnimations();
    EXPECT_EQ(driver->presented(), nav.get()) << "a press starts nothing";
    gate.letGo();
    auto* alert = exportedAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->title(), "Log Exported");
    EXPECT_EQ(gate.started(), 1);
    close(alert);

    // Ended with no menu open.
    clock->advance(orbis::Seconds(1));
    gate.hold();
    menu->wispDebugLogs();
    ASSERT_TRUE(gate.waitForStart(2));
    closeMenu();
    const std::set<std::string> before = archivesInTheOutbox();
    gate.letGo();
    // Ended whole before a menu opens, its reports still waiting on the main queue.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while ((archivesInTheOutbox() == before || StatusMenuService::logExportRunning()) &&
           std::chrono::steady_clock::now() < until)
        std::this_thread::yield();
    ASSERT_NE(archivesInTheOutbox(), before);
    open();
    ASSERT_TRUE(driver->waitUntil([&] { return driver->presentedAlert() != nullptr; }, orbis::Seconds(5)));
    EXPECT_EQ(driver->presentedAlert()->title(), "Log Exported");
    EXPECT_FALSE(driver->find<orbis::ui::ProgressView>());
    close(driver->presentedAlert());
    EXPECT_EQ(driver->presented(), nav.get());
}

// The export says how far it got: entries written, then the archive's
// fraction, ending at 1.
TEST_F(StatusMenu, TheExportReportsTheEntriesWrittenThenTheArchivesProgress) {
    vitrine::testing::TemporaryDirectory temporary;
    for (int i = 0; i < 2500; ++i) logger().info("Export row " + std::to_string(i));
    std::vector<LogExport::Progress> reports;
    LogExport::run(temporary.path(), bedrock::Date::fromUnix(1574258585), LogExport::deviceInfoText(),
                   [&](const LogExport::Progress& progress) { reports.push_back(progress); });
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.front().entriesWritten, 1000u);
    EXPECT_EQ(reports.front().zipped, 0);
    EXPECT_GE(reports.back().entriesWritten, 2500u);
    EXPECT_EQ(reports.back().zipped, 1);
    // The archive's fraction crosses the bar's track as the log is zipped.
    ASSERT_GE(reports.size(), 2u);
    EXPECT_GT(reports[reports.size() - 2].zipped, 0.9);
    for (std::size_t i = 1; i < reports.size(); ++i) {
        EXPECT_GE(reports[i].entriesWritten, reports[i - 1].entriesWritten);
        EXPECT_GE(reports[i].zipped, reports[i - 1].zipped);
    }
}

}  // namespace
}  // namespace vitrine

namespace vitrine {
namespace {

// The menu's actions: sheets, daemon calls, single-app mode, the network
// check, pushed screens, and the staff PIN in front of destructive actions.
using ExportEnd = LogExportResult;

// Runs one export through the service and waits for its end.
ExportEnd exportThroughTheService() {
    std::optional<ExportEnd> ended;
    EXPECT_TRUE(StatusMenuService::startLogExport({}, [&](LogExportResult result) { ended = std::move(result); }));
    orbis::RunLoop::main().spinUntil([&] { return ended.has_value(); }, std::chrono::seconds(120));
    return ended.value_or(ExportEnd{std::nullopt, "(did not end)"});
}

// The bytes of the files under a folder.
std::uintmax_t bytesUnder(const fs::path& folder) {
    std::uintmax_t bytes = 0;
    std::error_code error;
    for (fs::recursive_directory_iterator item(folder, error), end; !error && item != end; item.increment(error))
        if (item->is_regular_file(error)) bytes += item->file_size(error);
    return bytes;
}

// The data root at `root` while it lives (made when missing), and with
// `ownLog` the log's database there too.
class DataRootAt {
public:
    // The log's writer reads the environment when it opens its file: it is
    // idle (all written) while the environment changes.
    explicit DataRootAt(const fs::path& root, bool ownLog = false) : ownLog_(ownLog) {
        if (const char* home = std::getenv("VITRINE_HOME")) previous_ = home;
        chronicle::Logger::flush();
        setenv("VITRINE_HOME", root.c_str(), 1);
        if (ownLog_) chronicle::Logger::setDatabaseFileURL(orbis::paths::logs() / "logs.sqlite");
    }
    ~DataRootAt() {
        chronicle::Logger::flush();
        setenv("VITRINE_HOME", previous_.c_str(), 1);
        if (ownLog_) chronicle::Logger::setDatabaseFileURL(std::nullopt);
    }
    DataRootAt(const DataRootAt&) = delete;
    DataRootAt& operator=(const DataRootAt&) = delete;

private:
    bool ownLog_;
    std::string previous_;
};

// The data root and the log on a disk of their own while it lives.
class DataRootOnDisk {
public:
    DataRootOnDisk(const fs::path& root, std::size_t bytes) : disk(root, bytes) {
        if (!disk.mounted()) return;
        root_.emplace(root, true);
        database = orbis::paths::logs() / "logs.sqlite";
    }
    // About `bytes` of entries, written with SQL rather than logged.
    void fillTheLog(std::size_t bytes) {
        logger().info("first");
        chronicle::Logger::flush();
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(database.c_str(), &db), SQLITE_OK);
        const std::string sql =
            "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < " + std::to_string(bytes / 400) +
            ") INSERT INTO entries (identifier, date, level, module, text, file, function, line, thread)"
            " SELECT printf('%08X-0000-4000-8000-%012X', x, x), 600000000 + x, 'info', 'com.example.big',"
            " 'entry ' || x || ' ' || hex(randomblob(170)), 'Big.cpp', 'run()', 1, '1 (main)' FROM n";
        EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
    }
    // Logs 100 entries marked `mark` and answers how many the database holds.
    int storedOf100(const std::string& mark) {
        for (int i = 0; i < 100; ++i) logger().info(mark + " " + std::to_string(i));
        chronicle::Logger::flush();
        sqlite3* db = nullptr;
        int count = -1;
        if (sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
            sqlite3_stmt* statement = nullptr;
            const std::string sql = "SELECT count(*) FROM entries WHERE text LIKE '" + mark + " %'";
            if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK &&
                sqlite3_step(statement) == SQLITE_ROW)
                count = sqlite3_column_int(statement, 0);
            sqlite3_finalize(statement);
        }
        sqlite3_close(db);
        return count;
    }

    testing::SmallDisk disk;
    fs::path database;

private:
    std::optional<DataRootAt> root_;
};

// On a small data root the exports leave only their archives in the outbox,
// and one with less room than it needs is refused with a reason staff can
// read and writes nothing: the log keeps storing.
TEST_F(StatusMenu, ExportsOnASmallDataRootLeaveNothingBehindAndTheLogKeepsStoring) {
    vitrine::testing::TemporaryDirectory folder;
    DataRootOnDisk root(folder.path() / "root", 96 << 20);
    if (!root.disk.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here (needs root)";
    root.fillTheLog(5'000'000);
    const std::uintmax_t logBytes = fs::file_size(root.database);
    const fs::path temporary = orbis::paths::temporary();

    for (int round = 1; round <= 3; ++round) {
        clock->advance(orbis::Seconds(1));
        const ExportEnd ended = exportThroughTheService();
        EXPECT_EQ(ended.failure, "") << round;
        ASSERT_TRUE(ended.archive) << round;
        EXPECT_EQ(ended.archive->parent_path(), LogExport::outbox());
        const std::uintmax_t left = bytesUnder(temporary);
        std::printf("export %d of a %ju-byte log: %ju bytes left in tmp, outbox %ju bytes\n", round, logBytes, left,
                    bytesUnder(LogExport::outbox()));
        EXPECT_EQ(left, 0u) << round;
        EXPECT_EQ(root.storedOf100("after export " + std::to_string(round)), 100);
    }

    // Less room than the CSV file would take.
    root.disk.fillLeaving(static_cast<std::size_t>(logBytes / 2));
    clock->advance(orbis::Seconds(1));
    const ExportEnd refused = exportThroughTheService();
    EXPECT_FALSE(refused.archive);
    std::printf("nearly full: \"%s\"; %ju bytes left in tmp\n", refused.failure.c_str(), bytesUnder(temporary));
    EXPECT_THAT(refused.failure, ::testing::HasSubstr("too full to export the log"));
    EXPECT_EQ(bytesUnder(temporary), 0u);
    const int stored = root.storedOf100("after the refusal");
    std::printf("entries stored of 100 logged after it: %d\n", stored);
    EXPECT_EQ(stored, 100);
    root.disk.empty();
}

// The check before an export and the one as it writes: a disk that fills
// meanwhile stops it once under the spare room, and its folder goes.
TEST_F(StatusMenu, AnExportStopsWhereItWouldTakeTheSpareRoomAndRemovesItsFolder) {
    vitrine::testing::TemporaryDirectory folder;
    DataRootOnDisk root(folder.path() / "root", 96 << 20);
    if (!root.disk.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here (needs root)";
    root.fillTheLog(2'000'000);
    const fs::path temporary = orbis::paths::temporary();
    const bedrock::Date at = bedrock::Date::fromUnix(1574258585);

    // Just short of what it needs before it starts.
    root.disk.fillLeaving(LogExport::bytesNeeded() + LogExport::spareBytes - (1 << 20));
    EXPECT_THROW(LogExport::run(temporary, at, "{}", {}), LogExportRefused);
    EXPECT_TRUE(fs::is_empty(temporary));
    root.disk.empty();

    // Room at the start, then the disk fills while the CSV file is written.
    const std::uintmax_t needed = LogExport::bytesNeeded();
    root.disk.fillLeaving(needed + LogExport::spareBytes + (1 << 20));
    bool filled = false;
    try {
        LogExport::run(temporary, at, "{}", [&](const LogExport::Progress&) {
            if (!std::exchange(filled, true))
                writeFile(folder.path() / "root" / "more", std::string(needed + (2 << 20), 'm'));
        });
        ADD_FAILURE() << "not stopped";
    } catch (const LogExportRefused& refusal) {
        EXPECT_THAT(refusal.what(), ::testing::HasSubstr("too full to export the log"));
    }
    EXPECT_TRUE(filled);
    EXPECT_TRUE(fs::is_empty(temporary));
    fs::remove(folder.path() / "root" / "more");
    root.disk.empty();
}

// The outbox keeps the newest archives, the one just placed always, and
// whatever else is in it; the group may read them.
TEST_F(StatusMenu, TheOutboxKeepsTheNewestArchivesReadableByTheGroup) {
    vitrine::testing::TemporaryDirectory folder;
    const fs::path outbox = LogExport::outbox();
    for (const auto& item : fs::directory_iterator(outbox)) fs::remove_all(item.path());
    const auto name = [](int hour) {
        return "Vitrine-LogExport-2019-11-20T" + std::string(hour < 10 ? "0" : "") + std::to_string(hour) +
               ":00:00Z.zip";
    };
    for (int hour = 10; hour < 17; ++hour) writeFile(outbox / name(hour), kEmptyZip);
    // Named last but not a whole zip (a power cut under an older version): it counts for none.
    writeFile(outbox / name(17), "");
    writeFile(outbox / "notes.txt", "kept");
    // Placed under a clock set back: it stays all the same.
    writeFile(folder.path() / name(3), kEmptyZip);
    const fs::path placed = LogExport::deliverToOutbox(folder.path() / name(3));
    EXPECT_EQ(placed, outbox / name(3));
    EXPECT_FALSE(fs::exists(folder.path() / name(3))) << "moved";
    std::set<std::string> names;
    for (const auto& item : fs::directory_iterator(outbox)) names.insert(item.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string>{name(3), name(13), name(14), name(15), name(16), "notes.txt"}));
    EXPECT_EQ(names.size() - 1, LogExport::outboxArchives);
    EXPECT_EQ(fs::status(outbox).permissions() & fs::perms::all,
              fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    EXPECT_EQ(fs::status(placed).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    // One the start finds goes too.
    writeFile(outbox / name(18), "");
    LogExport::settleOutbox();
    EXPECT_FALSE(fs::exists(outbox / name(18)));
    for (const auto& item : fs::directory_iterator(outbox)) fs::remove_all(item.path());
}

// The names in the outbox, hidden ones too.
std::set<std::string> everythingInTheOutbox() {
    std::set<std::string> names;
    for (const auto& item : fs::directory_iterator(LogExport::outbox())) names.insert(item.path().filename().string());
    return names;
}

// With the temporary folder on a disk of its own, the outbox's disk (the
// log's) is checked too: an export without room there is refused before it
// writes, and an archive copied across enters the outbox only whole.
TEST_F(StatusMenu, WithTheTemporaryFolderOnItsOwnDiskTheOutboxsDiskIsCheckedAndGetsOnlyWholeArchives) {
    vitrine::testing::TemporaryDirectory folder;
    DataRootOnDisk root(folder.path() / "root", 64 << 20);
    if (!root.disk.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here (needs root)";
    testing::SmallDisk temporaryDisk(folder.path() / "root" / "tmp", 80 << 20);
    ASSERT_TRUE(temporaryDisk.mounted());
    root.fillTheLog(2'000'000);
    const std::uintmax_t logBytes = fs::file_size(root.database);
    const fs::path temporary = orbis::paths::temporary();
    for (const auto& item : fs::directory_iterator(LogExport::outbox())) fs::remove_all(item.path());

    // Room on both: copied across, the archive is whole under its name, and
    // nothing else is left.
    clock->advance(orbis::Seconds(1));
    const ExportEnd ended = exportThroughTheService();
    EXPECT_EQ(ended.failure, "");
    ASSERT_TRUE(ended.archive);
    EXPECT_EQ(unzipped(*ended.archive).size(), 2u) << "a whole zip";
    EXPECT_EQ(fs::status(*ended.archive).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    const std::set<std::string> first = everythingInTheOutbox();
    EXPECT_EQ(first, std::set<std::string>{ended.archive->filename().string()});
    EXPECT_EQ(bytesUnder(temporary), 0u);

    // The data root without room for the archive beside its spare: refused
    // before anything is written, and the log keeps storing.
    root.disk.fillLeaving(LogExport::spareBytes + logBytes / 2);
    for (int round = 1; round <= 2; ++round) {
        clock->advance(orbis::Seconds(1));
        const ExportEnd refused = exportThroughTheService();
        EXPECT_FALSE(refused.archive) << round;
        std::printf("data root nearly full: \"%s\"\n", refused.failure.c_str());
        EXPECT_THAT(refused.failure, ::testing::HasSubstr("too full to export the log")) << round;
        EXPECT_EQ(everythingInTheOutbox(), first) << round;
        EXPECT_EQ(bytesUnder(temporary), 0u) << round;
    }
    EXPECT_EQ(root.storedOf100("after the refusals"), 100);
    root.disk.empty();

    // The data root fills after the export started: the copy is refused for
    // room before it writes, and says so.
    clock->advance(orbis::Seconds(1));
    const LogExportFiles files = LogExport::run(temporary, clock->now(), "{}", {});
    root.disk.fillLeaving(LogExport::spareBytes + fs::file_size(files.archive) / 2);
    try {
        LogExport::deliverToOutbox(files.archive);
        ADD_FAILURE() << "placed on a full disk";
    } catch (const LogExportRefused& refusal) {
        EXPECT_THAT(refusal.what(), ::testing::HasSubstr("too full to export the log"));
    } catch (const std::exception& error) {
        ADD_FAILURE() << error.what();
    }
    EXPECT_EQ(everythingInTheOutbox(), first);
    fs::remove_all(files.folder);
    root.disk.empty();
}

// The refusal's figures keep their order: the need rounded up, the free
// room down, also when both fall in the same megabyte.
TEST_F(StatusMenu, TheRefusalForRoomShowsTheNeedAboveTheFreeRoom) {
    vitrine::testing::TemporaryDirectory folder;
    DataRootOnDisk root(folder.path() / "root", 96 << 20);
    if (!root.disk.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here (needs root)";
    root.fillTheLog(1'000'000);
    std::uintmax_t needed = LogExport::bytesNeeded() + LogExport::spareBytes;
    for (int more = 0; needed % 1'000'000 < 200'000 && more < 20; ++more) {
        root.storedOf100("to move the need " + std::to_string(more));
        needed = LogExport::bytesNeeded() + LogExport::spareBytes;
    }
    ASSERT_GE(needed % 1'000'000, 200'000u);
    // Free: below the need, in its megabyte.
    root.disk.fillLeaving(needed - needed % 1'000'000 + needed % 1'000'000 / 2);
    const std::uintmax_t free = fs::space(root.database.parent_path()).available;
    try {
        LogExport::run(orbis::paths::temporary(), clock->now(), "{}", {});
        ADD_FAILURE() << "not refused";
    } catch (const LogExportRefused& refusal) {
        std::printf("needed %ju, free %ju: \"%s\"\n", needed, free, refusal.what());
        unsigned long shownNeed = 0, shownFree = 0;
        const std::string text = refusal.what();
        ASSERT_EQ(std::sscanf(text.c_str() + text.find("It needs"), "It needs %lu MB free, %lu MB are free.",
                              &shownNeed, &shownFree),
                  2)
            << text;
        EXPECT_GT(shownNeed, shownFree);
        EXPECT_GE(shownNeed * 1'000'000, needed);
        EXPECT_LE(shownFree * 1'000'000, free);
    }
    root.disk.empty();
}

// The outbox keeps the archives that arrived last, whatever the clock that
// named them said: set ahead, then back, then ahead again.
TEST_F(StatusMenu, TheOutboxKeepsTheLastArchivesToArriveWhateverTheClockSays) {
    for (const auto& item : fs::directory_iterator(LogExport::outbox())) fs::remove_all(item.path());
    // A clock of its own for each time: a manual one only goes forward.
    const auto exportAt = [&](bedrock::Date at) {
        orbis::Clock::setCurrent(std::make_shared<orbis::ManualClock>(at));
        const ExportEnd ended = exportThroughTheService();
        EXPECT_EQ(ended.failure, "");
        return ended.archive ? ended.archive->filename().string() : std::string("(none)");
    };
    std::vector<std::string> arrived;
    // A clock that ran ahead, then set right.
    for (int i = 0; i < 4; ++i) arrived.push_back(exportAt(bedrock::Date::fromUnix(1924992000 + i)));  // 2031
    for (int i = 0; i < 4; ++i) arrived.push_back(exportAt(bedrock::Date::fromUnix(1574258585 + i)));  // 2019
    // Ahead again, and back before all of them.
    arrived.push_back(exportAt(bedrock::Date::fromUnix(2208988800)));  // 2040
    arrived.push_back(exportAt(bedrock::Date::fromUnix(1262304000)));  // 2010
    const std::set<std::string> expected(arrived.end() - LogExport::outboxArchives, arrived.end());
    EXPECT_EQ(archivesInTheOutbox(), expected);
    for (const auto& item : fs::directory_iterator(LogExport::outbox())) fs::remove_all(item.path());
}

// Run by the next test in a process of its own, on the data root
// EXPORT_TEST_HOME (it says its own: the parent removes it): starts the
// menu's export at 2019-11-20T14:03:05Z and ends the process as a tap on the
// loop does while it runs, before its end reaches the main thread. With
// EXPORT_TEST_KILL_AT the process is killed at that step of the export
// ("start": held at its start past the end's bound); with
// EXPORT_TEST_IN_THE_WAY a folder of its name is in its way.
TEST(StatusMenuEnds, DISABLED_ProgramEndsDuringAnExport) {
    const char* home = std::getenv("EXPORT_TEST_HOME");
    ASSERT_NE(home, nullptr);
    std::printf("own root: %s\n", std::getenv("VITRINE_HOME"));
    std::fflush(stdout);
    setenv("VITRINE_HOME", home, 1);
    const bedrock::Date at = bedrock::Date::fromUnix(1574258585);
    orbis::Clock::setCurrent(std::make_shared<orbis::ManualClock>(at));
    if (std::getenv("EXPORT_TEST_IN_THE_WAY"))
        fs::create_directories(orbis::paths::temporary() / ("Vitrine-LogExport-" + LogExport::stamp(at)));
    const std::string killAt = std::getenv("EXPORT_TEST_KILL_AT") ? std::getenv("EXPORT_TEST_KILL_AT") : "";
    using Step = StatusMenuService::LogExportStep;
    const std::map<std::string, Step> steps{
        {"placed", Step::placed}, {"recorded", Step::recorded}, {"noted", Step::noted}};
    if (killAt == "start") StatusMenuService::setLogExportWillStart([] { raise(SIGKILL); });
    if (steps.contains(killAt))
        StatusMenuService::setLogExportStep([step = steps.at(killAt)](Step reached) {
            if (reached == step) raise(SIGKILL);
        });
    ASSERT_TRUE(StatusMenuService::startLogExport({}, {}));
    endProcess(0);
}

// Runs the child above on `home` with `environment`; removes its own root.
void endDuringAnExport(const fs::path& home, const std::string& environment) {
    const auto [status, output] = testing::runOwnTestInChild("StatusMenuEnds.DISABLED_ProgramEndsDuringAnExport",
                                                             environment + " EXPORT_TEST_HOME='" + home.string() + "'");
    const bool killed = environment.find("KILL_AT") != std::string::npos;
    EXPECT_TRUE(killed ? WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL
                       : WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << output;
    const std::size_t at = output.find("own root: ");
    if (at != std::string::npos) fs::remove_all(output.substr(at + 10, output.find('\n', at) - at - 10));
}

// The lines of the arrivals file.
std::vector<std::string> arrivals() {
    std::vector<std::string> lines;
    std::istringstream text(readFile(orbis::paths::applicationSupport() / "Vitrine-LogExport.arrivals"));
    for (std::string line; std::getline(text, line);) lines.push_back(line);
    return lines;
}

// How the last export ended, after a restart (the start as the program does
// it, then a menu): refused; placed, the end waiting for it or the process
// killed at any step once the archive had its name (then it is the newest in
// the outbox); cut at its start; or as an older version noted it. The next
// menu says it, once.
TEST_F(StatusMenu, TheNextMenuAfterARestartSaysOnceHowTheLastExportEnded) {
    const std::string cut = "The last log export was cut short when the program ended. Export again.";
    const std::string notExported = "The Log Could Not Be Exported";
    struct Case {
        const char* name;
        std::optional<std::string> child;  // its environment, when one runs
        const char* olderNote;             // a file an older version left
        std::string title;
        std::string message;  // a part of it; none: the archive's path
    };
    const Case cases[] = {
        {"refused", "EXPORT_TEST_IN_THE_WAY=1", nullptr, notExported, "File exists"},
        {"placed, the end waiting for it", "", nullptr, "Log Exported", ""},
        {"killed once the archive had its name", "EXPORT_TEST_KILL_AT=placed", nullptr, "Log Exported", ""},
        {"killed once its record said so", "EXPORT_TEST_KILL_AT=recorded", nullptr, "Log Exported", ""},
        {"killed before its folder went", "EXPORT_TEST_KILL_AT=noted", nullptr, "Log Exported", ""},
        {"killed at its start", "EXPORT_TEST_KILL_AT=start", nullptr, notExported, cut},
        {"an older version's note that one ran", std::nullopt, "Vitrine-LogExport.running", notExported, cut},
        {"an older version's note that one was cut", std::nullopt, "Vitrine-LogExport.cut", notExported, cut},
    };
    const std::string name = "Vitrine-LogExport-2019-11-20T14:03:05Z.zip";
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        vitrine::testing::TemporaryDirectory home;
        DataRootAt root(home.path());
        // Five archives arrived before.
        std::string noted;
        for (int hour = 10; hour < 15; ++hour) {
            const std::string earlier = "Vitrine-LogExport-2019-11-19T" + std::to_string(hour) + ":00:00Z.zip";
            writeFile(LogExport::outbox() / earlier, kEmptyZip);
            noted += earlier + "\n";
        }
        writeFile(orbis::paths::applicationSupport() / "Vitrine-LogExport.arrivals", noted);
        if (test.child) endDuringAnExport(home.path(), *test.child);
        if (test.olderNote) writeFile(orbis::paths::applicationSupport() / test.olderNote, "");

        LogExport::removeAbandoned();  // as the next start does
        LogExport::settleOutbox();
        open();
        ASSERT_TRUE(driver->waitUntil([&] { return driver->presentedAlert() != nullptr; }, orbis::Seconds(5)));
        EXPECT_EQ(driver->presentedAlert()->title(), test.title);
        const std::string message = driver->presentedAlert()->message().value_or("");
        if (test.message.empty()) {
            const fs::path archive = LogExport::outbox() / name;
            EXPECT_THAT(message, ::testing::HasSubstr(archive.string()));
            EXPECT_EQ(unzipped(archive).size(), 2u) << "whole";
            EXPECT_EQ(archivesInTheOutbox().size(), LogExport::outboxArchives);
            EXPECT_TRUE(archivesInTheOutbox().contains(name)) << "the newest stays";
            EXPECT_EQ(arrivals().back(), name);
        } else {
            EXPECT_THAT(message, ::testing::HasSubstr(test.message));
        }
        close(driver->presentedAlert());
        driver->tapBarButton(*menu->navigationItem().rightBarButtonItem());
        driver->finishAnimations();
        open();
        driver->waitUntil([] { return false; }, orbis::Seconds(0.2));
        EXPECT_EQ(driver->presented(), nav.get()) << "said once";
        driver->tapBarButton(*menu->navigationItem().rightBarButtonItem());
        driver->finishAnimations();
    }
}

// What a power cut leaves of an export on the data root's disk (ext4, the
// temporary folder on it): right after "Log Exported", or a moment later, the
// archive is whole in the outbox, the newest, and the next menu says where;
// cut while it runs, the next menu says it was cut short.
TEST_F(StatusMenu, APowerCutLeavesWhatTheExportSaidAndTheNextMenuSaysIt) {
    struct Moment {
        const char* name;
        bool running;
        std::chrono::milliseconds later;
    };
    const Moment moments[] = {{"right after its end", false, milliseconds(0)},
                              {"a moment after its end", false, milliseconds(1500)},
                              {"while it runs", true, milliseconds(0)}};
    for (const Moment& moment : moments) {
        SCOPED_TRACE(moment.name);
        vitrine::testing::TemporaryDirectory folder;
        // Room for the export beside its spare room.
        vitrine::testing::PowerCutDisk disk(folder.path() / "live", 128u << 20);
        if (!disk.unavailable().empty()) GTEST_SKIP() << disk.unavailable();
        clock->advance(orbis::Seconds(1));
        const std::string name = "Vitrine-LogExport-" + LogExport::stamp(clock->now()) + ".zip";
        std::unique_ptr<vitrine::testing::PowerCutDisk> after;
        {
            DataRootAt live(disk.folder(), true);
            for (int i = 0; i < 3000; ++i) logger().info("Entry " + std::to_string(i) + std::string(100, 'x'));
            chronicle::Logger::flush();
            disk.sync();
            if (moment.running) {
                ExportGate gate;
                ASSERT_TRUE(StatusMenuService::startLogExport({}, {}));
                ASSERT_TRUE(gate.waitForStart(1));
                after = disk.afterPowerCut(folder.path() / "after");
                gate.letGo();
                EXPECT_TRUE(StatusMenuService::waitForLogExport(std::chrono::seconds(20)));
            } else {
                EXPECT_EQ(exportThroughTheService().failure, "");
                std::this_thread::sleep_for(moment.later);
                after = disk.afterPowerCut(folder.path() / "after");
            }
        }
        ASSERT_TRUE(after && after->unavailable().empty());
        DataRootAt root(after->folder());
        LogExport::removeAbandoned();  // the start on what the cut left
        LogExport::settleOutbox();
        open();
        ASSERT_TRUE(driver->waitUntil([&] { return driver->presentedAlert() != nullptr; }, orbis::Seconds(5)));
        const std::string message = driver->presentedAlert()->message().value_or("");
        if (moment.running) {
            EXPECT_EQ(driver->presentedAlert()->title(), "The Log Could Not Be Exported");
            EXPECT_EQ(message, "The last log export was cut short when the program ended. Export again.");
        } else {
            EXPECT_EQ(driver->presentedAlert()->title(), "Log Exported");
            EXPECT_THAT(message, ::testing::HasSubstr((LogExport::outbox() / name).string()));
            EXPECT_EQ(unzipped(LogExport::outbox() / name).size(), 2u) << "whole";
            EXPECT_EQ(arrivals(), std::vector<std::string>{name});
        }
        close(driver->presentedAlert());
        driver->tapBarButton(*menu->navigationItem().rightBarButtonItem());
        driver->finishAnimations();
    }
}

// A folder's mode bits.
mode_t modeOf(const fs::path& path) {
    struct stat status {};
    ::stat(path.c_str(), &status);
    return status.st_mode & 07777;
}

// The start and the export set modes only on folders the program made or
// owns, never through a link: an outbox linked to a shared folder leaves its
// mode (setgid too), a data root given by hand (a user's home) keeps its own,
// and the log says why; a data root the program made gets search for the
// group.
TEST_F(StatusMenu, ModesAreSetOnlyOnFoldersTheProgramOwnsNeverThroughALink) {
    vitrine::testing::TemporaryDirectory folder;
    const fs::path home = folder.path() / "home";
    const fs::path shared = folder.path() / "shared";
    fs::create_directory(home);
    fs::create_directory(shared);
    ::chmod(home.c_str(), 0700);
    ::chmod(shared.c_str(), 02775);
    fs::create_directory_symlink(shared, home / "Exports");
    {
        DataRootAt root(home);
        LogExport::settleOutbox();  // the start
        const ExportEnd ended = exportThroughTheService();
        EXPECT_EQ(ended.failure, "");
        EXPECT_TRUE(fs::exists(shared / ended.archive.value_or("none").filename()));
        EXPECT_EQ(modeOf(shared), 02775u);
        EXPECT_EQ(modeOf(home), 0700u);
        chronicle::Logger::flush();
        EXPECT_FALSE(chronicle::Logger::entries([](const chronicle::LogEntry& entry) {
                         return entry.text.starts_with("Left the mode of the outbox as it is: it is a link");
                     }).empty());

        // Its own outbox in that home: the outbox gets its mode, the home keeps its own.
        fs::remove(home / "Exports");
        LogExport::outbox();
        EXPECT_EQ(modeOf(home / "Exports"), 0750u);
        EXPECT_EQ(modeOf(home), 0700u);
        chronicle::Logger::flush();
        EXPECT_FALSE(chronicle::Logger::entries([](const chronicle::LogEntry& entry) {
                         return entry.text.starts_with("Left the mode of the data root as it is");
                     }).empty());
    }
    DataRootAt made(folder.path() / "made");
    LogExport::outbox();
    EXPECT_EQ(modeOf(folder.path() / "made"), 0710u) << "made by the program";
}

// The bytes this process read so far (all threads), or none.
std::optional<std::uintmax_t> bytesRead() {
    std::ifstream io("/proc/self/io");
    for (std::string key; io >> key;) {
        std::uintmax_t value = 0;
        io >> value;
        if (key == "rchar:") return value;
    }
    return std::nullopt;
}

// An arrivals file made far too large by hand (the program writes a few
// lines) is read at its end only: a delivery reads a bounded part of it and
// keeps the last to arrive that it noted there.
TEST_F(StatusMenu, AnArrivalsFileFarTooLargeIsReadOnlyAtItsEnd) {
    if (!bytesRead()) GTEST_SKIP() << "no /proc/self/io here";
    vitrine::testing::TemporaryDirectory folder;
    const fs::path outbox = LogExport::outbox();
    for (const auto& item : fs::directory_iterator(outbox)) fs::remove_all(item.path());
    const auto name = [](int hour) { return "Vitrine-LogExport-2019-11-20T" + std::to_string(hour) + ":00:00Z.zip"; };
    std::string text;
    for (int i = 0; i < 20000; ++i) text += "Vitrine-LogExport-" + std::string(200, 'n') + std::to_string(i) + ".zip\n";
    for (int hour = 10; hour < 16; ++hour) {
        writeFile(outbox / name(hour), kEmptyZip);
        text += name(hour) + "\n";
    }
    writeFile(orbis::paths::applicationSupport() / "Vitrine-LogExport.arrivals", text);
    writeFile(folder.path() / name(20), kEmptyZip);
    const std::uintmax_t before = *bytesRead();
    LogExport::deliverToOutbox(folder.path() / name(20));
    const std::uintmax_t read = *bytesRead() - before;
    std::printf("a %zu-byte arrivals file: %ju bytes read\n", text.size(), read);
    EXPECT_LT(read, text.size() / 4);
    EXPECT_EQ(archivesInTheOutbox(), (std::set<std::string>{name(12), name(13), name(14), name(15), name(20)}));
    for (const auto& item : fs::directory_iterator(outbox)) fs::remove_all(item.path());
}

class StatusMenuActions : public StatusMenu {
protected:
    void SetUp() override {
        StatusMenu::SetUp();
        ProcessControl::shared().setSuspendHandler([this] { ++suspended; });
    }
    void TearDown() override {
        ProcessControl::shared().setSuspendHandler({});
        std::error_code ignored;
        fs::remove(managedFile(), ignored);
        orbis::ManagedConfiguration::shared().reload();
        StatusMenu::TearDown();
    }

    static fs::path managedFile() {
        return orbis::paths::configuration() / (std::string(orbis::ManagedConfiguration::key) + ".plist");
    }
    void configurePIN(const std::string& pin, std::int64_t iterations = 1000) {
        bedrock::Dictionary configuration{{StaffPIN::configurationKey, StaffPIN::makeEntry(pin, iterations)}};
        const bedrock::Data bytes = bedrock::plist::serialize(bedrock::Value(std::move(configuration)));
        writeFile(managedFile(), std::string(bytes.begin(), bytes.end()));
        orbis::ManagedConfiguration::shared().reload();
    }

    // Taps the row showing `text` and answers what came up.
    orbis::ui::AlertController* tapRow(const std::string& text) {
        const auto sections = driver->table(*menu->tableView());
        for (std::size_t s = 0; s < sections.size(); ++s)
            for (std::size_t r = 0; r < sections[s].rows.size(); ++r)
                if (sections[s].rows[r].text == text) {
                    driver->tapRow(*menu->tableView(), {static_cast<int>(s), static_cast<int>(r)});
                    driver->finishAnimations();
                    EXPECT_FALSE(menu->tableView()->indexPathForSelectedRow()) << "rows end deselected";
                    return driver->presentedAlert();
                }
        ADD_FAILURE() << "no row " << text;
        return nullptr;
    }

    static std::vector<std::string> titles(const orbis::ui::AlertController& alert) {
        std::vector<std::string> titles;
        for (const auto& action : alert.actions()) titles.push_back(action->title().value_or(""));
        return titles;
    }

    // Taps an action of the alert shown; a PIN entered is checked beside the
    // screen, so this waits for its answer.
    void choose(const std::string& title) {
        driver->tapAlertAction(title);
        driver->finishAnimations();
        EXPECT_TRUE(driver->waitUntil(
            [&] {
                auto* alert = driver->presentedAlert();
                return !alert || alert->title() != "Checking the PIN...";
            },
            orbis::Seconds(10)));
        driver->finishAnimations();
    }

    int suspended = 0;
};

TEST_F(StatusMenuActions, UnenrolAndResetSheetsPassTheEraseFlagAndCancelChangesNothing) {
    exhibd->allowUnenroll = true;
    open();
    auto* sheet = tapRow("Unenroll");
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->preferredStyle(), orbis::ui::AlertController::Style::actionSheet);
    EXPECT_EQ(titles(*sheet), (std::vector<std::string>{"Cancel", "Unenroll and Keep Demo Content",
                                                        "Unenroll and Erase Demo Content"}));
    choose("Cancel");
    EXPECT_TRUE(exhibd->unenrolled.empty());
    tapRow("Unenroll");
    choose("Unenroll and Keep Demo Content");
    tapRow("Unenroll");
    choose("Unenroll and Erase Demo Content");
    EXPECT_EQ(exhibd->unenrolled, (std::vector<bool>{false, true}));

    exhibd->enrolled = false;
    open();
    sheet = tapRow("Reset");
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->title(), "Would you like to Reset this Device?");
    EXPECT_EQ(titles(*sheet), (std::vector<std::string>{"Cancel", "Erase All Content and Settings"}));
    choose("Erase All Content and Settings");
    EXPECT_EQ(exhibd->unenrolled, (std::vector<bool>{false, true, true}));
}

TEST_F(StatusMenuActions, AConfiguredStaffPINGuardsDestructiveActionsAndTheExport) {
    exhibd->allowUnenroll = true;
    configurePIN("2468");
    open();

    tapRow("Unenroll");
    choose("Unenroll and Erase Demo Content");
    auto* ask = driver->presentedAlert();
    ASSERT_NE(ask, nullptr);
    EXPECT_EQ(ask->title(), "Staff PIN");
    ASSERT_EQ(ask->textFields().size(), 1u);
    EXPECT_TRUE(ask->textFields()[0]->isSecureTextEntry());
    driver->type(*ask->textFields()[0], "1357");
    choose("Continue");
    ASSERT_NE(driver->presentedAlert(), nullptr);
    EXPECT_EQ(driver->presentedAlert()->title(), "Incorrect PIN.");
    choose("OK");
    EXPECT_TRUE(exhibd->unenrolled.empty()) << "a wrong PIN does nothing";

    tapRow("Unenroll");
    choose("Unenroll and Erase Demo Content");
    driver->type(*driver->presentedAlert()->textFields()[0], "2468");
    choose("Continue");
    EXPECT_EQ(exhibd->unenrolled, std::vector<bool>{true});

    // The export asks too; cancelling writes nothing.
    const std::size_t before =
        std::distance(fs::directory_iterator(orbis::paths::temporary()), fs::directory_iterator());
    driver->layout();
    driver->longPress(*menu->tableView()->tableFooterView(), 2, orbis::Seconds(1));
    driver->finishAnimations();
    ASSERT_NE(driver->presentedAlert(), nullptr);
    EXPECT_EQ(driver->presentedAlert()->title(), "Staff PIN");
    choose("Cancel");
    EXPECT_EQ(std::distance(fs::directory_iterator(orbis::paths::temporary()), fs::directory_iterator()), before);

    // An entry that cannot be read opens nothing.
    EXPECT_FALSE(StaffPIN::fromEntry(bedrock::Value("2468")).matches("2468"));
    EXPECT_FALSE(StaffPIN::fromEntry(bedrock::Value(bedrock::Dictionary{{"salt", "00"}, {"hash", "00"}})).matches(""));
}

// A PIN entry that cannot be derived says why, in OpenSSL's words.
TEST(StaffPINEntry, AKeyThatCannotBeDerivedSaysWhy) {
    try {
        StaffPIN::makeEntry("2468", 0);
        ADD_FAILURE() << "derived with no iteration";
    } catch (const std::exception& error) {
        EXPECT_THAT(error.what(), ::testing::HasSubstr("PBKDF2-HMAC-SHA256 failed: PKCS5_PBKDF2_HMAC refused"));
        EXPECT_THAT(error.what(), ::testing::HasSubstr("invalid iteration count"));
    }
}

TEST_F(StatusMenuActions, StaffPINRefusesControlCharactersAndLocksAfterWrongEntriesAcrossRestarts) {
    using namespace std::string_literals;
    using Outcome = StaffPINAttempts::Outcome;
    const auto isRefusal = [](const chronicle::LogEntry& entry) {
        return entry.text.starts_with("A staff PIN was refused");
    };
    const std::size_t refusedBefore = chronicle::Logger::entries(isRefusal).size();
    const StaffPIN pin = StaffPIN::fromEntry(bedrock::Value(StaffPIN::makeEntry("2468", 1000)));
    vitrine::testing::TemporaryDirectory folder;
    auto defaults = std::make_unique<orbis::UserDefaults>(folder.path(), "com.kelda.vzr.vitrine");
    auto attempts = std::make_unique<StaffPINAttempts>(*defaults);

    // Control characters never reach the hash; each such entry counts as wrong.
    for (const std::string& entered : {"2468\0"s, "2468\0\0"s, "2468\n"s, "\x7f"s + "2468"})
        EXPECT_EQ(attempts->attempt(pin, entered), Outcome::refused) << ::testing::PrintToString(entered);
    EXPECT_EQ(attempts->failures(), 4);

    // The fifth wrong entry locks for 30 s; meanwhile even the right PIN is refused.
    EXPECT_EQ(attempts->attempt(pin, "1111"), Outcome::locked);
    EXPECT_DOUBLE_EQ(attempts->secondsLocked(), 30);
    clock->advance(orbis::Seconds(29));
    EXPECT_EQ(attempts->attempt(pin, "2468"), Outcome::locked);
    EXPECT_EQ(attempts->failures(), 5) << "a locked entry is not checked";

    // A restart keeps the count and the lock.
    defaults.reset();
    attempts.reset();
    defaults = std::make_unique<orbis::UserDefaults>(folder.path(), "com.kelda.vzr.vitrine");
    attempts = std::make_unique<StaffPINAttempts>(*defaults);
    EXPECT_DOUBLE_EQ(attempts->secondsLocked(), 1);
    EXPECT_EQ(attempts->attempt(pin, "2468"), Outcome::locked);

    // Each further wrong entry doubles the wait.
    clock->advance(orbis::Seconds(1));
    EXPECT_EQ(attempts->attempt(pin, "2222"), Outcome::locked);
    EXPECT_DOUBLE_EQ(attempts->secondsLocked(), 60);
    clock->advance(orbis::Seconds(60));
    EXPECT_EQ(attempts->attempt(pin, "3333"), Outcome::locked);
    EXPECT_DOUBLE_EQ(attempts->secondsLocked(), 120);

    // The right PIN after the wait clears the count.
    clock->advance(orbis::Seconds(120));
    EXPECT_EQ(attempts->attempt(pin, "2468"), Outcome::accepted);
    EXPECT_EQ(attempts->failures(), 0);
    EXPECT_EQ(attempts->attempt(pin, "1111"), Outcome::refused);

    // Every refusal is logged, never with what was entered.
    const auto refusals = chronicle::Logger::entries(isRefusal);
    EXPECT_EQ(refusals.size() - refusedBefore, 10u);
    for (const auto& entry : refusals) {
        const std::string logged =
            entry.text + (entry.userInfo ? bedrock::json::serialize(bedrock::Value(*entry.userInfo)) : "");
        for (const char* entered : {"2468", "1111", "2222", "3333"})
            EXPECT_EQ(logged.find(entered), std::string::npos) << logged;
    }
}

// The refusals in the log database as another reader sees it now, without
// waiting for the log.
int refusalsInTheDatabase() {
    sqlite3* database = nullptr;
    int count = -1;
    if (sqlite3_open_v2(chronicle::Logger::databaseFileURL().c_str(), &database, SQLITE_OPEN_READONLY, nullptr) ==
        SQLITE_OK) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(database, "SELECT count(*) FROM entries WHERE text LIKE 'A staff PIN was refused%'", -1,
                               &statement, nullptr) == SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW)
            count = sqlite3_column_int(statement, 0);
        sqlite3_finalize(statement);
    }
    sqlite3_close(database);
    return count;
}

// On a full disk the count of wrong entries cannot be stored, so no entry is
// checked, however often the application restarts; each refusal is in the
// log when it is answered.
TEST_F(StatusMenuActions, StaffPINFailsClosedWhenTheCountCannotBeStored) {
    using Outcome = StaffPINAttempts::Outcome;
    const StaffPIN pin = StaffPIN::fromEntry(bedrock::Value(StaffPIN::makeEntry("2468", 1000)));
    vitrine::testing::TemporaryDirectory folder;
    testing::SmallDisk disk(folder.path() / "preferences", 256 * 1024);
    if (!disk.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here (needs root)";
    const auto restarted = [&] {
        return std::make_unique<orbis::UserDefaults>(folder.path() / "preferences", "com.kelda.vzr.vitrine");
    };

    auto defaults = restarted();
    for (int i = 0; i < 3; ++i) EXPECT_EQ(StaffPINAttempts(*defaults).attempt(pin, "1111"), Outcome::refused);
    defaults.reset();
    disk.fillLeaving(0);

    for (int restart = 0; restart < 8; ++restart) {
        defaults = restarted();
        StaffPINAttempts attempts(*defaults);
        const int logged = refusalsInTheDatabase();
        EXPECT_EQ(attempts.attempt(pin, restart % 2 ? "2468" : "1111"), Outcome::unavailable) << restart;
        EXPECT_EQ(refusalsInTheDatabase(), logged + 1) << "logged before the answer";
        defaults.reset();
    }

    disk.empty();
    defaults = restarted();
    StaffPINAttempts attempts(*defaults);
    EXPECT_EQ(attempts.failures(), 3) << "unchecked entries are not counted";
    EXPECT_EQ(attempts.attempt(pin, "2468"), Outcome::accepted);
}

TEST_F(StatusMenuActions, AStaffPINLockHoldsBackTheActionUntilItEnds) {
    exhibd->allowUnenroll = true;
    configurePIN("2468");
    auto& defaults = orbis::UserDefaults::standard();
    defaults.set(StaffPINAttempts::failuresKey, bedrock::Value(StaffPINAttempts::freeAttempts - 1));
    open();
    const auto enter = [&](const std::string& entered) {
        tapRow("Unenroll");
        choose("Unenroll and Erase Demo Content");
        driver->type(*driver->presentedAlert()->textFields()[0], entered);
        choose("Continue");
    };
    const auto expectLocked = [&] {
        auto* refused = driver->presentedAlert();
        ASSERT_NE(refused, nullptr);
        EXPECT_EQ(refused->title(), "Too Many Incorrect PINs.");
        choose("OK");
    };
    enter("1357");
    expectLocked();
    enter("2468");
    expectLocked();
    EXPECT_TRUE(exhibd->unenrolled.empty());
    clock->advance(orbis::Seconds(30));
    enter("2468");
    EXPECT_EQ(exhibd->unenrolled, std::vector<bool>{true});
    EXPECT_FALSE(defaults.object(StaffPINAttempts::failuresKey));
}

// A PIN is checked beside the screen, at its real cost: neither the hash nor
// the log's flush of a refusal while a read holds the log's store stops the
// main loop. An alert says the PIN is checked; a tap meanwhile lands on it,
// so one entry is checked once and answered once.
TEST_F(StatusMenuActions, APINIsCheckedBesideTheScreenAlsoWhileTheLogIsHeld) {
    exhibd->allowUnenroll = true;
    configurePIN("2468", StaffPIN::defaultIterations);
    open();
    const milliseconds quiet = longestGap({}, [until = std::chrono::steady_clock::now() + milliseconds(300)] {
        return std::chrono::steady_clock::now() >= until;
    });
    const milliseconds bound = milliseconds(static_cast<int>(50 * vitrine::testing::sanitizerSlowdown)) + quiet;
    const auto enter = [&](const std::string& pin) {
        tapRow("Unenroll");
        choose("Unenroll and Erase Demo Content");
        ASSERT_NE(driver->presentedAlert(), nullptr);
        driver->type(*driver->presentedAlert()->textFields().at(0), pin);
    };
    const auto tapContinue = [&] {
        driver->tapAlertAction("Continue");
        driver->finishAnimations();
    };

    enter("2468");
    const milliseconds hashing = longestGap(tapContinue, [&] { return !exhibd->unenrolled.empty(); });
    EXPECT_EQ(exhibd->unenrolled, std::vector<bool>{true});

    // A read of the log held at the disk holds its store; the refusal's flush waits.
    vitrine::testing::TemporaryDirectory folder;
    const fs::path held = folder.path() / "held-logs.sqlite";
    chronicle::Logger::setDatabaseFileURL(held);
    logger().info("Before the hold");
    chronicle::Logger::setDatabaseFileURL(std::nullopt);
    vitrine::testing::SlowSqlite::install(std::chrono::microseconds(0), held.string());
    chronicle::Logger::setDatabaseFileURL(held);  // opened anew, through the slow disk
    vitrine::testing::SlowSqlite::hold();
    auto read = std::async(std::launch::async, [] { return chronicle::Logger::entries().size(); });
    // Let go after 5 s whatever happens, so that a main thread waiting on it fails rather than hangs.
    std::promise<void> finished;
    auto watchdog = std::async(std::launch::async, [done = finished.get_future()] {
        if (done.wait_for(std::chrono::seconds(5)) == std::future_status::timeout)
            vitrine::testing::SlowSqlite::release();
    });
    const bool readHeld = vitrine::testing::SlowSqlite::waitUntilHeld(milliseconds(10000));

    enter("1357");
    const auto window = std::chrono::steady_clock::now() + milliseconds(300);
    const milliseconds whileHeld = longestGap(tapContinue, [&] { return std::chrono::steady_clock::now() >= window; });
    const bool answerWaited = driver->presentedAlert() && driver->presentedAlert()->title() == "Checking the PIN...";
    if (answerWaited) {
        // A tap on the menu's row lands on the alert.
        const auto table = menu->tableView();
        const orbis::ui::Rect row = table->convertRectTo(table->rectForRow({1, 0}), nullptr);
        driver->tapAt({row.origin.x + row.size.width / 2, row.origin.y + row.size.height / 2});
        driver->finishAnimations();
        EXPECT_EQ(driver->presentedAlert()->title(), "Checking the PIN...");
    }
    vitrine::testing::SlowSqlite::release();
    const milliseconds answering = longestGap({}, [&] {
        auto* alert = driver->presentedAlert();
        return alert && alert->title() == "Incorrect PIN.";
    });
    finished.set_value();
    watchdog.get();
    EXPECT_GT(read.get(), 0u);
    choose("OK");
    const auto refusals = chronicle::Logger::entries(
        [](const chronicle::LogEntry& entry) { return entry.text.starts_with("A staff PIN was refused"); });
    chronicle::Logger::setDatabaseFileURL(std::nullopt);
    vitrine::testing::SlowSqlite::uninstall();

    std::printf(
        "longest main-loop gap: %lld ms quiet, %lld ms while a PIN is hashed, %lld ms while its refusal "
        "waits for a held log, %lld ms as it is answered%s\n",
        static_cast<long long>(quiet.count()), static_cast<long long>(hashing.count()),
        static_cast<long long>(whileHeld.count()), static_cast<long long>(answering.count()),
        answerWaited ? "" : " (the refusal did not wait)");
    RecordProperty("longestGapWhileHashingMs", std::to_string(hashing.count()));
    RecordProperty("longestGapWhileTheLogIsHeldMs", std::to_string(whileHeld.count()));
    EXPECT_TRUE(readHeld);
    EXPECT_LT(hashing, bound);
    EXPECT_LT(whileHeld, bound);
    EXPECT_LT(answering, bound);
    EXPECT_EQ(refusals.size(), 1u) << "one entry, checked once";
    EXPECT_EQ(exhibd->unenrolled, std::vector<bool>{true});
}

// The menu closes a minute after the last touch, with whatever it shows over
// it, and what it was presented over appears again.
TEST_F(StatusMenuActions, ClosesAMinuteAfterTheLastTouchWhateverItShowsOverIt) {
    exhibd->allowUnenroll = true;
    struct Case {
        const char* name;
        std::function<void()> show;
        const char* touched;  // a text of what is shown over the menu
    };
    const Case cases[] = {
        {"the export's end",
         [&] {
             menu->wispDebugLogs();
             exportedAlert();
         },
         "Log Exported"},
        {"the unenrol sheet", [&] { tapRow("Unenroll"); }, "Would you like to Unenroll this Device?"},
        {"the staff PIN",
         [&] {
             configurePIN("2468");
             tapRow("Unenroll");
             choose("Unenroll and Erase Demo Content");
         },
         "Staff PIN"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clock->advance(orbis::Seconds(2));  // a folder name no export took
        open();
        c.show();
        ASSERT_NE(driver->presented(), nav.get()) << "something shows over the menu";
        driver->advance(orbis::Seconds(50));
        driver->tap(driver->viewWithText(c.touched));
        driver->advance(orbis::Seconds(59));
        EXPECT_NE(driver->presented(), nullptr) << "a touch starts the minute again";
        driver->advance(orbis::Seconds(2));
        driver->finishAnimations();
        EXPECT_EQ(driver->presented(), nullptr) << "the menu closed with what it showed";
        EXPECT_EQ(root->appearanceState(), orbis::ui::ViewController::AppearanceState::appeared);
    }
}

TEST_F(StatusMenuActions, LeavingSingleAppModeAlwaysEndsWithAnAlertThatHasAButton) {
    enterSingleAppMode();
    open();
    tapRow("Exit Screensaver");
    ASSERT_TRUE(
        driver->waitUntil([&] { return driver->presentedAlert() && !driver->presentedAlert()->actions().empty(); }));
    EXPECT_EQ(driver->presentedAlert()->title(), "Exited Single App Mode.");
    EXPECT_EQ(suspended, 1);
    EXPECT_FALSE(orbis::SingleAppMode::shared().isActive());
    choose("OK");

    // The platform refuses: the failure alert replaces the progress alert.
    enterSingleAppMode();
    orbis::SingleAppMode::shared().setHook([](bool entering, int) -> std::optional<orbis::Error> {
        if (entering) return std::nullopt;
        return orbis::Error("org.vitrine.test", 7, "refused");
    });
    open();
    tapRow("Exit Screensaver");
    ASSERT_TRUE(
        driver->waitUntil([&] { return driver->presentedAlert() && !driver->presentedAlert()->actions().empty(); }));
    EXPECT_EQ(driver->presentedAlert()->title(), "Failed to Exit Single App Mode.");
    EXPECT_EQ(titles(*driver->presentedAlert()), std::vector<std::string>{"OK"});
    const auto failures = chronicle::Logger::entries(
        [](const chronicle::LogEntry& entry) { return entry.text.starts_with("Failed to exit Lockstep. "); });
    ASSERT_FALSE(failures.empty());
    EXPECT_EQ(failures.back().module, "com.kelda.vzr.vitrine") << "the application's own error";
    choose("OK");
    EXPECT_EQ(driver->presented(), nav.get());
    EXPECT_EQ(suspended, 1);

    // The session ended while the menu was open: the row does nothing.
    orbis::SingleAppMode::shared().setHook({});
    orbis::SingleAppMode::shared().end({});
    spinUntil([] { return !orbis::SingleAppMode::shared().isActive(); });
    EXPECT_EQ(tapRow("Exit Screensaver"), nullptr);
}

TEST_F(StatusMenuActions, RowsPushTheirScreensAndTheCheckKeepsAnEarlierStore) {
    int screensaverScreens = 0, checks = 0;
    orbis::ui::Storyboard::registerStoryboard("ScreensaverSettingsViewController", [&](const std::string&) {
        ++screensaverScreens;
        return std::make_shared<orbis::ui::ViewController>();
    });
    // The check's first screen, kept from starting a suite.
    struct QuietProgress : linkprobekit::TestProgressViewController {
        void viewWillAppear(bool animated) override { orbis::ui::ViewController::viewWillAppear(animated); }
        void viewDidAppear(bool animated) override { orbis::ui::ViewController::viewDidAppear(animated); }
        void viewWillDisappear(bool animated) override { orbis::ui::ViewController::viewWillDisappear(animated); }
    };
    orbis::ui::Storyboard::registerStoryboard(std::string(linkprobekit::LinkprobeKit::manualCheckStoryboardName),
                                              [&](const std::string&) {
                                                  ++checks;
                                                  return std::make_shared<QuietProgress>();
                                              });
    auto& kit = linkprobekit::LinkprobeKit::shared();
    kit.storeID = "EARLIER";
    exhibd->storeID = std::nullopt;
    StatusViewController::install();
    ASSERT_TRUE(std::dynamic_pointer_cast<StatusViewController>(makeStatusMenu())) << "the shell's status menu";
    setStatusMenuFactory({});
    open();
    const auto sections = driver->table(*menu->tableView());
    EXPECT_EQ(sections.at(1).rows.at(0).detailText, "Not Available") << "no store identifier";
    tapRow("Run Network Check");
    EXPECT_EQ(checks, 1);
    EXPECT_TRUE(std::dynamic_pointer_cast<linkprobekit::TestProgressViewController>(nav->viewControllers().back()));
    EXPECT_EQ(kit.originNavController, nav) << "the check returns to the menu's navigation";
    EXPECT_EQ(kit.storeID, "EARLIER");
    EXPECT_FALSE(kit.allowResultSharing);
    EXPECT_EQ(nav->viewControllers().size(), 2u);
    driver->tapBack(*nav);
    driver->finishAnimations();

    exhibd->storeID = "R001";
    tapRow("Run Network Check");
    EXPECT_EQ(kit.storeID, "R001");
    driver->tapBack(*nav);
    driver->finishAnimations();

    // This device, not in the store's list: its details come from the device itself.
    driver->tapRow(*menu->tableView(), {0, 0});
    driver->finishAnimations();
    ASSERT_EQ(nav->viewControllers().size(), 2u);
    auto details = std::dynamic_pointer_cast<EnrolledDeviceDetailsViewController>(nav->viewControllers().back());
    ASSERT_TRUE(details);
    EXPECT_TRUE(details->displayingThisDevice());
    EXPECT_EQ(details->deviceInfo().serialNumber, testing::kThisSerial);
    driver->tapBack(*nav);
    driver->finishAnimations();

    context->demoContext = DemoContext::Retail;
    open();
    tapRow("Screensaver Content");
    EXPECT_EQ(screensaverScreens, 1);
    EXPECT_EQ(nav->viewControllers().size(), 2u);
}

}  // namespace
}  // namespace vitrine
