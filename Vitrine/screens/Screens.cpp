// One fixture function per screen, and the list of them at the end: to add
// a screen, write a function that shows it (and sets stage.ready) and add a
// line to the list.
#include "Screens.hpp"

#include <filesystem>
#include <fstream>

#include "BedrockValue/TextFormats.hpp"
#include "Exhibra/EXBManagedDevice.hpp"
#include "Kerrow/DeviceInfo.hpp"
#include "Kerrow/Environment.hpp"
#include "LinkprobeKit/ErrorViewController.hpp"
#include "LinkprobeKit/LinkprobeKit.hpp"
#include "LinkprobeKit/ManualCheckStoryboard.hpp"
#include "LinkprobeKit/NetworkTestable.hpp"
#include "LinkprobeKit/PreviousResultsViewController.hpp"
#include "LinkprobeKit/ResultsModel.hpp"
#include "LinkprobeKit/ResultsStorageManager.hpp"
#include "LinkprobeKit/ResultsViewController.hpp"
#include "LinkprobeKit/SelectCountryViewController.hpp"
#include "LinkprobeKit/StoreScreens.hpp"
#include "LinkprobeKit/SubmitInfoViewController.hpp"
#include "LinkprobeKit/TestProgressViewController.hpp"
#include "LoopbackServer.hpp"
#include "Lumen/Display.hpp"
#include "Orbis/Bundle.hpp"
#include "Orbis/DispatchQueue.hpp"
#include "Orbis/Location/LocationProvider.hpp"
#include "Orbis/Location/ReverseGeocoder.hpp"
#include "Orbis/Media/Player.hpp"
#include "Orbis/Paths.hpp"
#include "Orbis/RunLoop.hpp"
#include "Orbis/UI/Animator.hpp"
#include "Orbis/UI/NavigationController.hpp"
#include "Orbis/UI/Screen.hpp"
#include "Orbis/UI/Storyboard.hpp"
#include "Orbis/UI/TextField.hpp"
#include "Orbis/UI/Window.hpp"
#include "Sysoracle/Sysoracle.hpp"
#include "Vitrine/ContentManagement/ContentManager.hpp"
#include "Vitrine/ContentManagement/ContentProviders.hpp"
#include "Vitrine/Service/OtherDevicesService.hpp"
#include "Vitrine/Shell/ApplicationShell.hpp"
#include "Vitrine/Shell/Services.hpp"
#include "Vitrine/ViewControllers/EnrolledDeviceDetailsViewController.hpp"
#include "Vitrine/ViewControllers/GridCollectionViewController.hpp"
#include "Vitrine/ViewControllers/OtherDevicesViewController.hpp"
#include "Vitrine/ViewControllers/ScreensaverSettingsViewController.hpp"
#include "Vitrine/ViewControllers/ScreensaverViewController.hpp"
#include "Vitrine/ViewControllers/SelectContentViewController.hpp"
#include "Vitrine/ViewControllers/StatusViewController.hpp"
#include "Vitrine/VitrineContainer/DemoContainerViewController.hpp"

namespace vitrine::screens {

namespace {

// The attract loop: the demo clip full screen, as after start-up.
void attractLoop(Stage& stage) {
    // The application is started for real here, so the clip comes from the normal start-up path
    // and not from a fixture. The screensaver is captured by value, which keeps it alive for as
    // long as the stage polls.
    auto container = stage.startApplication().rootContainer();
    auto screensaver = container->screensaver();
    stage.ready = [screensaver, &stage] {
        // Both conditions are needed: the player can report playing before its video is on the
        // display, and a visible video may still be paused. Exactly one visible video is accepted,
        // so a second one also holds the screen back.
        return screensaver->player()->timeControlStatus() == orbis::media::TimeControlStatus::playing &&
               stage.display().visibleVideoCount() == 1;
    };
}

// MARK: - Fixture data

namespace fs = std::filesystem;
using linkprobekit::NetworkTestResult;

// True while the shared animator runs nothing. Screens whose content is complete as soon as they
// are shown use this function itself as their ready condition; the others combine it with a check
// on their data, because an idle animator says nothing about pending requests.
bool settled() {
    return orbis::ui::Animator::shared().runningCount() == 0;
}

// A screen inside a navigation stack, as the status menu pushes them.
std::shared_ptr<orbis::ui::NavigationController> inNavigation(std::shared_ptr<orbis::ui::ViewController> screen) {
    return std::make_shared<orbis::ui::NavigationController>(std::move(screen));
}

// A test of the suite that starts and never ends, so the progress screen stays.
class PendingTest : public linkprobekit::NetworkTestable {
public:
    // Once started the test reports running for good: completed() is fixed at false and cancel()
    // changes nothing, so a caller cannot bring it to an end.
    bool running() const override { return started_; }
    bool completed() const override { return false; }
    double timeout() const override { return 60; }
    std::shared_ptr<linkprobekit::NetworkTestDelegate> delegate() const override { return delegate_; }
    void setDelegate(std::shared_ptr<linkprobekit::NetworkTestDelegate> d) override { delegate_ = std::move(d); }
    using NetworkTestable::start;
    // The completion handler is stored but nothing in this class calls it, which is what keeps the
    // check from moving past this test. The started flag is set before the hook runs, so code
    // called from onStart already sees running() as true.
    void start(CompletionHandler handler) override {
        started_ = true;
        handler_ = std::move(handler);
        // Only the download test gets a hook. The check matters for the other tests, since calling
        // an empty std::function throws.
        if (onStart) onStart(*this);
    }
    void cancel() override {}
    std::function<void(PendingTest&)> onStart;

private:
    bool started_ = false;
    std::shared_ptr<linkprobekit::NetworkTestDelegate> delegate_;
    CompletionHandler handler_;
};

// The check's tests as fakes: the download test reports its second trial half
// done and waits there.
class PendingEnvironment : public linkprobekit::ManualCheckEnvironment {
public:
    // This overload alone returns a test that reports progress; the overloads below return tests
    // that start and stay silent. The options are ignored in all of them.
    std::shared_ptr<linkprobekit::NetworkTestable> makeTest(const linkprobekit::OptimizingSpeedTestOptions&) override {
        auto test = std::make_shared<PendingTest>();
        test->onStart = [](PendingTest& started) {
            // weak_from_this() yields a usable pointer only because the test is owned by the
            // shared_ptr made above. A PendingTest on the stack would give an empty pointer and
            // the progress would be dropped silently.
            std::weak_ptr<linkprobekit::NetworkTestable> weak = started.weak_from_this();
            // Reporting is put off to a later turn of the main queue, so the delegate is not
            // called from inside start(). The weak pointer lets the test be destroyed in the
            // meantime, and the delegate is looked up only when the block runs, so one set after
            // start() still gets the reports.
            orbis::DispatchQueue::main().async([weak] {
                auto self = weak.lock();
                if (!self || !self->delegate()) return;
                // The new trial is announced before its progress, so that the 0.6 belongs to trial
                // 2. Nothing follows these two calls, and the screen stays at that point.
                self->delegate()->testStartedNewTrial(*self, 2);
                self->delegate()->testUpdated(*self, 0.6);
            });
        };
        return test;
    }
    std::shared_ptr<linkprobekit::NetworkTestable> makeTest(const linkprobekit::TCPConnectTestOptions&) override {
        return std::make_shared<PendingTest>();
    }
    std::shared_ptr<linkprobekit::NetworkTestable> makeTest(const linkprobekit::LatencyTestOptions&) override {
        return std::make_shared<PendingTest>();
    }
    std::shared_ptr<linkprobekit::NetworkTestable> makeTest(
        const linkprobekit::WirelessNetworkInfoTestOptions&) override {
        return std::make_shared<PendingTest>();
    }
    std::shared_ptr<linkprobekit::NetworkTestable> makeTest(const linkprobekit::DualbandTestOptions&) override {
        return std::make_shared<PendingTest>();
    }
    std::shared_ptr<linkprobekit::NetworkTestable> makeTest(const linkprobekit::OlvaneTestOptions&) override {
        return std::make_shared<PendingTest>();
    }
    std::shared_ptr<linkprobekit::NetworkTestable> makeTest(
        const linkprobekit::CellularNetworkInfoTestOptions&) override {
        return std::make_shared<PendingTest>();
    }
    // No probe is supplied, so the check has no connection object from this environment to watch
    // while the screen is up.
    std::shared_ptr<linkprobekit::ConnectionProbe> makeConnectionProbe() override { return nullptr; }
};

// The id, name, street and coordinates match the first entry that nearbyStores() serves, and the
// country code matches the one FixedGeocoder returns. Change them together, or the preselected
// store will no longer be among the search results.
kerrow::Store sampleStore() {
    kerrow::Store store;
    store.keldaId = 40213;
    store.storeName = "Riverside Electronics";
    store.address = "12 Market Street";
    store.city = "Leeds";
    store.zip = "LS1 6DT";
    store.countryCode = "GB";
    store.latitude = 53.7965;
    store.longitude = -1.5441;
    return store;
}

// A stored run of the manual check in the temporary results store: the
// sections a Wi-Fi (or cellular) connection fills.
std::shared_ptr<NetworkTestResult> storedRun(bool wifi, double unixTime = 1765788130, bool withStore = true) {
    // The run is created by the shared store, not built on its own, so it is part of what the
    // previous results screen can list. Every call adds another run.
    auto store = linkprobekit::ResultsStorageManager::shared();
    auto run = store->newSourceTestResult();
    run->setManualTest(true);
    run->setTestDate(bedrock::Date::fromUnix(unixTime));
    run->setCollectedInternalMetrics(true);
    // A run gets a record for one kind of network only: Wi-Fi with its dual-band details, or
    // cellular. The sections after this block are filled for both.
    if (wifi) {
        run->setCollectedDualbandInfo(true);
        auto network = run->makeChild<linkprobekit::WirelessNetwork>();
        network->setSsid("Riverside-Staff");
        network->setRssi(-52);
        network->setBssid("a4:5e:60:c1:22:0f");
        network->setPhyMode("802.11ac");
        network->setNoise(-92);
        network->setTransferRate(866);
        network->setChannel(36);
        network->setBand("5Ghz");
        network->setFrequency("5Ghz");
        network->setDualbandChannel(6);
    } else {
        auto network = run->makeChild<linkprobekit::CellularNetwork>();
        network->setCarrier("Northwind Mobile");
        network->setRadioTechnology("LTE");
        network->setSignalStrength(3);
    }
    // One throughput record is made for each speed, standing for two download trials: 86.5 and
    // 93.49 on Wi-Fi, 31.2 and 28.7 on cellular. The other fields are the same in both records.
    const double speeds[] = {wifi ? 86.5 : 31.2, wifi ? 93.49 : 28.7};
    for (double speed : speeds) {
        auto record = run->makeChild<linkprobekit::ThroughputTestResult>();
        record->setUrl("https://speed.test/sample");
        record->setSpeed(speed);
        record->setPod("pod1");
        record->setTotalMegabytesDownloaded(64);
    }
    // Three hosts are reachable and one is not, so the results show both outcomes in the same
    // section.
    const std::pair<const char*, bool> hosts[] = {{"content.vitrine.test", true},
                                                  {"catalog.vitrine.test", true},
                                                  {"updates.vitrine.test", true},
                                                  {"media.vitrine.test", false}};
    for (const auto& [host, reachable] : hosts) {
        auto record = run->makeChild<linkprobekit::HostReachabilityTestResult>();
        record->setUrl(host);
        record->setReachable(reachable);
    }
    run->makeChild<linkprobekit::OlvaneTestResult>()->setFoundOlvaneService(false);
    // The numbers agree with each other: 10 attempts less 1 lost packet leaves the 9 latencies
    // listed, 20 to 28, with a mean of 24. Keep the list length equal to attempts minus losses
    // when changing any of them.
    auto latency = run->makeChild<linkprobekit::LatencyTestResult>();
    latency->setUrl("https://voice.test");
    latency->setTotalAttempts(10);
    latency->setTimeout(60.0);
    latency->setPacketsLost(1);
    latency->setLatencies(std::vector<double>{20, 21, 22, 23, 24, 25, 26, 27, 28});
    // Without a store the address, the selected store and the selection method are all left unset,
    // as in a run whose store has not been given yet. The details form relies on this, and the
    // previous results list includes one such run.
    if (withStore) {
        run->setGpsDeterminedStoreAddress("Riverside Electronics, 12 Market Street, Leeds");
        run->setUserSelectedStore(sampleStore());
        run->setStoreSelectionMethod(kerrow::StoreSelectionMethod::storePicker);
    }
    // Saving comes last so that the children and the store fields are part of what is written.
    // Anything set on the run after this line would need another save.
    store->save();
    return run;
}

class FixedGeocoder : public orbis::ReverseGeocoder {
public:
    // The location is ignored and the answer is the same for any point. It is delivered from a
    // global queue after the call has returned, so callers meet the asynchronous order they would
    // have with a lookup over the network.
    void reverseGeocodeLocation(const orbis::GeoLocation&, CompletionHandler completion) override {
        orbis::DispatchQueue::global().async([completion] {
            completion(std::vector<orbis::Placemark>{orbis::Placemark{"United Kingdom", "GB"}}, std::nullopt);
        });
    }
};

// The store search answered by a server on loopback with five stores near
// the fixed location.
std::shared_ptr<vitrine::testing::LoopbackServer> nearbyStores() {
    auto server = std::make_shared<vitrine::testing::LoopbackServer>();
    // The route is registered before the server starts, so no request can arrive ahead of it. The
    // handler ignores the query, so the same five stores come back whatever location or limit is
    // asked for.
    server->get("/views/linkprobe/api/store/channel/v1", [](const httplib::Request&, httplib::Response& response) {
        struct Nearby {
            int id;
            const char* name;
            const char* address;
            double latitude, longitude;
        };
        // The first store sits exactly on the location that storePicker() passes in; the others
        // are spread around it, so that the map has separate pins to show.
        const Nearby stores[] = {{40213, "Riverside Electronics", "12 Market Street", 53.7965, -1.5441},
                                 {40388, "Northgate Digital", "4 Briggate", 53.8152, -1.5290},
                                 {41022, "City Tech Outlet", "88 Boar Lane", 53.7800, -1.5790},
                                 {40977, "Headrow Mobile Centre", "210 The Headrow", 53.8080, -1.6010},
                                 {41540, "Kirkgate Gadgets", "31 Kirkgate", 53.7870, -1.4980}};
        // The body is joined by hand without escaping, so names and addresses must not contain
        // quotes or backslashes.
        std::string body = "{\"content\":[";
        for (const auto& store : stores) {
            // The text ends in '[' only before the first store, so that one gets no comma and each
            // later one does. The result has no trailing comma, which JSON would reject.
            if (body.back() != '[') body += ",";
            // std::to_string writes a double with six decimals, so 53.7965 is sent as 53.796500.
            // Coordinates with more decimals than that would be rounded.
            body += "{\"keldaId\":" + std::to_string(store.id) + ",\"storeName\":\"" + store.name +
                    "\",\"address\":\"" + store.address +
                    "\",\"city\":\"Leeds\",\"latitude\":" + std::to_string(store.latitude) +
                    ",\"longitude\":" + std::to_string(store.longitude) + "}";
        }
        response.set_content(body + "]}", "application/json");
    });
    // The server has to be started before its port is read for the environment's URL below.
    server->start();
    // This replaces the current environment for the whole program, so the store search goes to the
    // loopback server. It has to happen before the picker is created and starts to search.
    kerrow::Environment::setCurrent(std::make_shared<const kerrow::Environment>(
        "Screens", *orbis::URL::parse("http://127.0.0.1:" + std::to_string(server->port())), std::string(66, 'c')));
    return server;
}

// A Channel catalog for this device: a single-screen loop (downloaded), a
// two-by-one wall and a clip still to download.
vitrine::ContentManager& sampleCatalog(const std::string& selected) {
    // Everything the catalog needs is written to disk first, and only then is the manager told to
    // refresh, because the refresh reads these files.
    const fs::path support = orbis::paths::applicationSupport();
    // Creating the Videos folder also creates the support folder above it, which the property list
    // below is written into. An output stream does not create folders; it would just fail to open,
    // without an error.
    fs::create_directories(support / "Videos");
    // The stream is a temporary, so the file is flushed and closed at the end of this statement.
    // The content is plain text, enough for a file that has to exist but is not decoded: the
    // screensaver given to the manager below plays nothing.
    std::ofstream(support / "Videos" / "loop.mp4") << "sample video";
    // Builds the entry for one asset. Without a cell the Coordinates key is left out altogether,
    // which is how the single-screen items differ from the wall's assets. The model identifier in
    // it is the one that Host reports below, so the two must be changed together.
    auto asset = [](const std::string& url, const std::string& cell = "") {
        return "<dict><key>URL</key><string>" + url +
               "</string><key>Orientations</key><string>all</string><key>DeviceDescriptor</key><dict>"
               "<key>ModelIdentifiers</key><array><string>Kiosk1,1</string></array></dict>" +
               (cell.empty() ? "" : "<key>Coordinates</key><string>" + cell + "</string>") + "</dict>";
    };
    // The id is written twice, as the key in the outer dictionary and as the item's own id field.
    // The loop at the end of this function looks items up by that id.
    auto item = [](const std::string& id, const std::string& extra, const std::string& assets) {
        return "<key>" + id + "</key><dict><key>id</key><string>" + id + "</string>" + extra +
               "<key>Assets</key><array>" + assets + "</array></dict>";
    };
    // The + operators bind tighter than <<, so the whole document is joined into one string and
    // then written, and the file is closed when the statement ends. The wall has a 3x2 grid and
    // needs one asset for each cell: the first number runs from 0 to 2 and the second from 0 to 1,
    // which makes six.
    std::ofstream(support / vitrine::ChannelContentProvider::plistName)
        << R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict><key>VideoItems</key><dict>)" +
               item("spring", "<key>Label</key><string>Spring Collection Loop</string><key>Synchronized</key><true/>",
                    asset("Videos/loop.mp4")) +
               item("wall",
                    "<key>Label</key><string>Window Wall (3 x 2)</string><key>GridSize</key><string>3x2</string>",
                    asset("Videos/loop.mp4", "(0,0)") + asset("Videos/loop.mp4", "(1,0)") +
                        asset("Videos/loop.mp4", "(2,0)") + asset("Videos/loop.mp4", "(0,1)") +
                        asset("Videos/loop.mp4", "(1,1)") + asset("Videos/loop.mp4", "(2,1)")) +
               item("camera", "<key>Label</key><string>Camera Features Walkthrough</string>",
                    asset("Videos/loop.mp4")) +
               "</dict></dict></plist>";
    // A fixed landscape device of the pad idiom, so the catalog is evaluated the same way on
    // whatever machine runs this. Settings handed to it are dropped.
    struct Host : vitrine::ContentHost {
        std::string modelIdentifier() const override { return "Kiosk1,1"; }
        vitrine::UserInterfaceIdiom userInterfaceIdiom() const override { return vitrine::UserInterfaceIdiom::pad; }
        vitrine::InterfaceOrientation statusBarOrientation() const override {
            return vitrine::InterfaceOrientation::landscapeLeft;
        }
        void setSettings(const vitrine::ScreensaverSettings&) override {}
    };
    struct Silent : vitrine::ContentScreensaver {
        void play(const std::shared_ptr<vitrine::VideoFile>&, const vitrine::PlaybackOptions&) override {}
        void clearPlayback() override {}
    };
    // The host is installed before the shared manager is fetched, and the silent screensaver
    // before the refresh, so neither step can reach a real device or start playback.
    vitrine::ContentManager::setSharedHost(std::make_shared<Host>());
    auto& manager = vitrine::ContentManager::shared();
    manager.setScreensaver(std::make_shared<Silent>());
    manager.refreshContent();
    // Selection is by id, and it must follow the refresh, which fills the item list. An id that
    // matches nothing leaves the selection as it was, without any error.
    for (const auto& candidate : manager.videoItems())
        if (candidate.id == selected) manager.setSelectedVideo(candidate);
    return manager;
}

// MARK: - The status menu and the store's devices

// The store-demo daemon of an enrolled device at store R014.
class EnrolledDaemon final : public exhibra::EXBManagedDevice {
public:
    bool prepare() override { return true; }
    bool prepareWithWiFi(const std::string&, const std::optional<std::string>&) override { return true; }
    bool isEnrolled() override { return true; }
    bool isContentFrozen() override { return false; }
    bool isContentFrozen_xpc() override { return false; }
    // Unenrolling reports failure although the options below allow it on the device, so the
    // fixture stays enrolled whatever is pressed in the menu.
    bool unenroll(bool) override { return false; }
    std::optional<bedrock::Dictionary> getDeviceOptions() override {
        bedrock::Dictionary options;
        // The store id must stay the same as the one getStoreID() returns, since callers can ask
        // for it either way.
        options.set("store_id", bedrock::Value("R014"));
        options.set("hq_id", bedrock::Value("HQ9"));
        options.set("country", bedrock::Value("GB"));
        options.set("enable_on_device_unenroll", bedrock::Value(true));
        return options;
    }
    bool setStoreOpenAt(std::int64_t, std::int64_t, std::int64_t, std::int64_t) override { return true; }
    bool setIdleDelay(std::int64_t) override { return true; }
    std::optional<std::string> getStoreID() override { return "R014"; }
    bool configureWiFi(const std::string&, const std::optional<std::string>&) override { return false; }
    bool cancelOperation() override { return true; }
    bool lockDemoContent() override { return true; }
    bool unlockDemoContent() override { return true; }
};

class FixedContext final : public vitrine::ContentManaging {
public:
    // The context is fixed at construction and there are no videos. This decides which form of the
    // status menu is built, without a content manager or a catalog on disk.
    explicit FixedContext(vitrine::DemoContext context) : context_(context) {}
    vitrine::DemoContext context() const override { return context_; }
    std::vector<vitrine::VideoItem> videoItems() const override { return {}; }
    void setScreensaver(const std::shared_ptr<vitrine::ScreensaverViewController>&) override {}

private:
    vitrine::DemoContext context_;
};

vitrinecore::EnrolledDeviceInfo storeDevice(const std::string& serial, const std::string& name, bool online) {
    // The udid is derived from the serial, so distinct serials give distinct devices.
    vitrinecore::EnrolledDeviceInfo device{.serialNumber = serial, .udid = "00008030-" + serial, .online = online};
    device.marketingName = name;
    device.productVersion = "12.4";
    device.diskCapacity = 128000000000;
    // Offline devices also get little free space and a low battery: 4.2 of 128 GB and 14, against
    // 61.5 GB and 92 for online ones. That way the two groups differ in more than their status.
    device.diskAvailable = online ? 61500000000 : 4200000000;
    device.batteryCurrentCapacity = online ? 92 : 14;
    // The last part of an online device's address is 30 plus the final digit of its serial: for
    // F9KT0003 that is 30 + '3' - '0' = 33. The serial must therefore end in a digit, and online
    // devices need different last digits to get different addresses. Offline devices share one
    // fixed address.
    device.ipAddress = online ? "10.20.4." + std::to_string(30 + serial.back() - '0') : "10.20.4.77";
    device.bundle = "Spring Collection";
    device.languageCode = "en-GB";
    device.deviceIndicatorStatus = online ? 1 : 0;
    device.lastPing = "2026-12-15T09:41:00Z";
    return device;
}

// The store's other devices, two of them offline.
std::vector<vitrinecore::EnrolledDeviceInfo> storeDevices() {
    // Several screens depend on this list. deviceDetails() takes the first entry, otherDevices()
    // waits for two sections and so needs both online and offline devices, and statusMenuChannel()
    // waits until an offline one is known. The serial of this device, F9KT0000, is left out on
    // purpose of the list being the others.
    return {storeDevice("F9KT0001", "Tablix Pro", true), storeDevice("F9KT0002", "Tablix Pro", false),
            storeDevice("F9KT0003", "Tablix Mini", true), storeDevice("F9KT0004", "Tablix", true),
            storeDevice("F9KT0005", "Tablix Mini", false)};
}

// This device enrolled at a store in the given context, its daemon, and the
// device service on loopback listing the store's other devices.
void enrolledAtStore(Stage& stage, vitrine::DemoContext context) {
    // The application's bundle (pictures, version) next to this program.
    std::error_code ignored;
    // With an error code the call does not throw; it returns an empty path when the link cannot be
    // read, and the main bundle is then left as it was.
    const fs::path program = fs::read_symlink("/proc/self/exe", ignored);
    if (!program.empty()) orbis::Bundle::setMain(orbis::Bundle(program.parent_path() / "vitrine.bundle"));
    // The folder must exist before the stream below opens a file in it, because a failed open
    // would go unnoticed and the device would have no name.
    fs::create_directories(orbis::paths::configuration());
    std::ofstream(orbis::paths::configuration() / "Device.plist")
        << R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict>)"
           "<key>DeviceName</key><string>Window Display 2</string></dict></plist>";
    sysoracle::Sysoracle::setSources(std::nullopt, "/nonexistent");  // not this machine's DMI
    // Only the serial is replaced; the other fields keep what was detected. The value is a copy,
    // so it takes effect only when it is set again below.
    kerrow::DeviceInfo device = kerrow::DeviceInfo::realDevice();
    device.serialNumber = "F9KT0000";
    kerrow::DeviceInfo::setRealDevice(device);
    // The daemon and the context are installed as shared instances, so this function has to run
    // before the screen that reads them is created or opened.
    exhibra::EXBManagedDevice::setSharedInstance(std::make_shared<EnrolledDaemon>());
    vitrine::ContentManaging::setShared(std::make_shared<FixedContext>(context));

    auto server = std::make_shared<vitrine::testing::LoopbackServer>();
    // The pattern accepts anything after the device path, so the same list is returned for
    // whichever store or page is requested.
    server->get("/views/vitrineservice/api/v1/device/.*", [](const httplib::Request&, httplib::Response& response) {
        bedrock::Array content;
        // Each device goes through its own JSON form and is parsed back into a value, so the field
        // names sent are those the device type writes and are not repeated here.
        for (const auto& device : storeDevices()) content.push_back(bedrock::json::parse(device.jsonString(false)));
        // Marking the page as both first and last tells the client that the list is complete, so
        // it has no reason to ask for another page.
        bedrock::Dictionary body{{"first", true}, {"last", true}, {"content", std::move(content)}};
        response.set_content(bedrock::json::serialize(bedrock::Value(std::move(body))), "application/json");
    });
    server->start();
    // The stage holds the server beyond this function; the local pointer is gone on return, while
    // the screens send their requests later.
    stage.keep(server);
    // A made-up key: the loopback service checks no signatures.
    kerrow::Environment::setCurrent(std::make_shared<const kerrow::Environment>(
        "Screens", *orbis::URL::parse("http://127.0.0.1:" + std::to_string(server->port())),
        "0f1e2d3c4b5a69788796a5b4c3d2e1f05e1f0c2d4b3a69788796a5b4c3d2e1f0aa"));
}

// Says only that no request is under way, not that devices have arrived. Callers therefore add a
// check on the data or wait some more turns.
bool devicesIdle() {
    return vitrine::OtherDevicesDataManager::shared().serviceState() ==
           vitrine::OtherDevicesDataManager::ServiceState::idle;
}

// The status menu in the Retail context, opened over the attract loop as the
// three-finger press opens it.
void statusMenuRetail(Stage& stage) {
    auto container = stage.startApplication().rootContainer();
    vitrine::StatusViewController::install();
    // The fixtures are installed after start-up and before the menu opens, so they replace
    // whatever start-up had set by the time the menu reads them.
    enrolledAtStore(stage, vitrine::DemoContext::Retail);
    auto screensaver = container->screensaver();
    screensaver->presentStatusMenu();
    // The counter comes last in the condition, so a poll is counted only if everything before it
    // holds. The screen is ready on the eleventh such poll; polls that fail in between do not
    // reset the count.
    stage.ready = [screensaver, rounds = 0]() mutable {
        // A few more turns for the rebuild the refresh queues.
        return screensaver->presentedViewController() && settled() && devicesIdle() && ++rounds > 10;
    };
}

// The status menu in the Channel context, enrolled, once the store's other
// devices arrived.
void statusMenuChannel(Stage& stage) {
    vitrine::StatusViewController::install();
    enrolledAtStore(stage, vitrine::DemoContext::Channel);
    auto menu = std::make_shared<vitrine::StatusViewController>();
    stage.show(inNavigation(menu));
    stage.ready = [menu, rounds = 0]() mutable {
        // The offline check proves that the list has been received, as the fixture contains
        // offline devices. Without it an idle service that has not yet fetched anything could
        // pass.
        return settled() && devicesIdle() && menu->hasOfflineOtherDevices() && ++rounds > 10;
    };
}

void otherDevices(Stage& stage) {
    enrolledAtStore(stage, vitrine::DemoContext::Channel);
    auto screen = std::make_shared<vitrine::OtherDevicesViewController>();
    // As the status menu pushes it: its title then reads as the back button.
    auto menu = std::make_shared<orbis::ui::ViewController>();
    menu->setTitle("Status");
    auto navigation = inNavigation(menu);
    navigation->pushViewController(screen, false);
    stage.show(navigation);
    stage.ready = [screen, rounds = 0]() mutable {
        // Two sections are expected because the fixture has online and offline devices. If one
        // group were removed from storeDevices(), this would stay false and the screen would not
        // become ready.
        return settled() && devicesIdle() && screen->sections().size() == 2 && ++rounds > 10;
    };
}

void deviceDetails(Stage& stage) {
    enrolledAtStore(stage, vitrine::DemoContext::Channel);
    // A copy of the first device, which is an online one. The part description is added here
    // because storeDevice() leaves it unset.
    auto device = storeDevices()[0];
    device.partDescription = "Tablix Pro 11-inch Wi-Fi 128 GB";
    auto screen = std::make_shared<vitrine::EnrolledDeviceDetailsViewController>(device, false);
    auto list = std::make_shared<orbis::ui::ViewController>();
    list->setTitle("Other Devices");
    auto navigation = inNavigation(list);
    navigation->pushViewController(screen, false);
    stage.show(navigation);
    // The device is passed straight to the screen, so there is no list to wait for and the end of
    // the animations is enough.
    stage.ready = settled;
}

// MARK: - The network check

void checkProgress(Stage& stage) {
    // The fake environment must be in place before the check is presented below, or the check
    // would take its tests from another environment and start real ones.
    linkprobekit::ManualCheckEnvironment::setShared(std::make_shared<PendingEnvironment>());
    auto origin = std::make_shared<orbis::ui::ViewController>();
    auto navigation = inNavigation(origin);
    stage.show(navigation);
    linkprobekit::LinkprobeKit::shared().presentLinkprobe(navigation);
    // The progress screen has to be on top of the stack. The cast gives null for any other
    // controller, including the plain root, so the stage keeps waiting until the check has pushed
    // its screen.
    stage.ready = [navigation] {
        return settled() &&
               dynamic_cast<linkprobekit::TestProgressViewController*>(navigation->viewControllers().back().get());
    };
}

void showResults(Stage& stage, bool wifi) {
    // Geotagging is a shared switch and is turned off before the screen exists, so showing the
    // results does not ask for a location.
    linkprobekit::LinkprobeKit::shared().shouldGeotagLocation = false;
    auto run = storedRun(wifi);
    stage.keep(run);
    auto screen = std::make_shared<linkprobekit::ResultsViewController>();
    screen->result = run;
    stage.show(inNavigation(screen));
    stage.ready = settled;
}

void wifiResults(Stage& stage) {
    showResults(stage, true);
}
void cellularResults(Stage& stage) {
    showResults(stage, false);
}

void checkError(Stage& stage) {
    auto screen = std::make_shared<linkprobekit::ErrorViewController>();
    screen->errorTitle = linkprobekit::LinkprobeKit::localizedString("WifiDisconnectedErrorTitle");
    screen->errorMessage = linkprobekit::LinkprobeKit::localizedString("WifiDisconnectedErrorDescription");
    stage.show(inNavigation(screen));
    stage.ready = settled;
}

void storePicker(Stage& stage) {
    // This call also points the environment at the loopback server, so it has to come before the
    // picker is made.
    stage.keep(nearbyStores());
    orbis::ReverseGeocoder::setFactory([] { return std::make_shared<FixedGeocoder>(); });
    // The weak pointer is empty, so there is no receiver for a choice made in the picker; the
    // screen is only meant to be looked at.
    auto picker = std::make_shared<linkprobekit::StorePickerMapViewController>(
        5, orbis::GeoLocation(53.7965, -1.5441), "Riverside-Staff", std::weak_ptr<kerrow::StorePicking>(),
        sampleStore());
    stage.show(inNavigation(picker));
    // The store list must be filled as well, because a search that has not begun, or that failed,
    // also counts as not searching.
    stage.ready = [picker] { return settled() && !picker->isSearching() && !picker->stores().empty(); };
}

void storeManualEntry(Stage& stage) {
    auto form = std::make_shared<linkprobekit::StoreDetailsManualEntryViewController>(
        std::weak_ptr<kerrow::StorePicking>(), sampleStore());
    stage.show(inNavigation(form));
    stage.ready = settled;
}

void storeDetailsForm(Stage& stage) {
    // The run is made without a store, so the form has no stored choice to show and the text below
    // is what fills it.
    auto run = storedRun(true, 1765788130, false);
    stage.keep(run);
    auto form = std::make_shared<linkprobekit::SubmitInfoViewController>();
    form->setResult(run);
    form->selectedCountry = "United Kingdom";
    stage.show(inNavigation(form));
    // Readiness takes several polls. While the input fields do not exist yet the answer is false;
    // the first poll that finds them fills them in and still answers false, so the form gets a
    // turn to lay out the new text; the next settled poll answers true.
    stage.ready = [form, filled = false]() mutable {
        if (!settled() || !form->keldaIDInput) return false;
        if (!filled) {
            // As staff would type it.
            form->keldaIDInput->setText("40213");
            form->storeBrandInput->setText("Riverside Electronics");
            form->storeAddressInput->setText("12 Market Street\nLeeds LS1 6DT");
            form->storeAddressInput->setTextColor(orbis::ui::Color::black());
            filled = true;
            return false;
        }
        return true;
    };
}

void countryPicker(Stage& stage) {
    auto picker = std::make_shared<linkprobekit::SelectCountryViewController>();
    picker->selectedCountry = "United Kingdom";
    stage.show(inNavigation(picker));
    stage.ready = settled;
}

void previousResults(Stage& stage) {
    const double day = 24 * 3600;
    // Six runs, each 1.7 days (146880 seconds) older than the one before, so the last is 8.5 days
    // older than the first. Runs 2 and 5 are cellular and the rest Wi-Fi, and run 4 has no store,
    // so the list shows each kind of row. They are stored before the screen is created, which is
    // given no runs itself.
    for (int i = 0; i < 6; ++i) stage.keep(storedRun(i % 3 != 2, 1765788130 - i * day * 1.7, i != 4));
    auto screen =
        orbis::ui::Storyboard::named("ManualCheck")->instantiateViewController(linkprobekit::scenes::previousResults);
    stage.show(inNavigation(screen));
    stage.ready = settled;
}

// MARK: - The status menu's content screens

void screensaverSettings(Stage& stage) {
    auto& manager = sampleCatalog("wall");
    // The cell must be one the wall has an asset for; (1,0) is the middle of the first row. The
    // ready condition then waits until the manager can name a file for it.
    manager.setSelectedCoordinate(vitrine::Coordinate{1, 0});
    auto screen = orbis::ui::Storyboard::named("ScreensaverSettingsViewController")->instantiateInitialViewController();
    stage.show(inNavigation(screen));
    // The manager is captured by reference, which is sound because sampleCatalog() returns the
    // shared instance and not a local.
    stage.ready = [&manager] { return settled() && manager.fetchCurrentFile() != nullptr; };
}

void contentSelection(Stage& stage) {
    sampleCatalog("spring");
    auto screen = orbis::ui::Storyboard::named("SelectContentViewController")->instantiateInitialViewController();
    stage.show(inNavigation(screen));
    stage.ready = settled;
}

void gridPicker(Stage& stage) {
    // The same grid and cell as the wall in screensaverSettings(), but passed in directly, so no
    // catalog has to be written.
    auto picker = std::make_shared<vitrine::GridCollectionViewController>(vitrine::Dimension{3, 2});
    picker->setSelectedCell(vitrine::Coordinate{1, 0});
    stage.show(inNavigation(picker));
    stage.ready = settled;
}

#if VITRINE_DEVELOPMENT_BUILD
// The function and its line in the list are guarded by the same condition and must stay so: the
// list would otherwise name a function that does not exist in other builds.
void debugSettings(Stage& stage) {
    auto screen = orbis::ui::Storyboard::named("DebugSettingsViewController")->instantiateInitialViewController();
    stage.show(inNavigation(screen));
    stage.ready = settled;
}
#endif

}  // namespace

// The list is built on the first call and the same object is returned afterwards, so references to
// its entries stay valid until the program ends.
const std::vector<Screen>& allScreens() {
    static const std::vector<Screen> screens = {
        {"attract-loop", "The attract loop (the embedded demo clip)", attractLoop},
        {"status-menu", "The status menu in the Retail context, opened over the attract loop", statusMenuRetail},
        {"status-menu-channel", "The status menu in the Channel context, enrolled, with other devices",
         statusMenuChannel},
        {"other-devices", "The store's other devices, offline and online", otherDevices},
        {"device-details", "An enrolled device's details", deviceDetails},
        {"check-progress", "The network check in progress (second download trial)", checkProgress},
        {"check-results-wifi", "Network check results on Wi-Fi", wifiResults},
        {"check-results-cellular", "Network check results on cellular", cellularResults},
        {"check-error", "The network check ended early (the connection changed)", checkError},
        {"store-picker", "Store choice: the stores near the test location", storePicker},
        {"store-manual-entry", "Store choice: typing the store in", storeManualEntry},
        {"store-details-form", "The store details form for submitting a result", storeDetailsForm},
        {"country-picker", "The country picker", countryPicker},
        {"previous-results", "Previous network check results", previousResults},
        {"screensaver-settings", "Screensaver settings with a video wall selected", screensaverSettings},
        {"content-selection", "Content selection", contentSelection},
        {"grid-picker", "The wall position picker on its own", gridPicker},
#if VITRINE_DEVELOPMENT_BUILD
        {"debug-settings", "Debug settings (development builds)", debugSettings},
#endif
    };
    return screens;
}

}  // namespace vitrine::screens
