/*
 * Stands in for the surroundings the status menu reads: the daemon, the content context, the
 * device's serial number and the device service. StatusMenuFixture installs the doubles as
 * process-wide shared instances, starts the loopback service, then points the current environment
 * at it. A test changes what the menu sees by writing the doubles' fields or calling serveDevices,
 * and requests are answered from those values by pageJSON once their signature verifies. TearDown
 * lets pending answers finish before it takes the shared state away.
 */
#pragma once
// What the status menu's tests share: a store-demo daemon double, a content
// context double, and a fixture that gives this device a serial number, a
// daemon and the application's bundle, with a loopback device service that
// checks signatures.

#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "BedrockValue/TextFormats.hpp"
#include "Exhibra/EXBManagedDevice.hpp"
#include "Kerrow/DeviceInfo.hpp"
#include "Kerrow/Environment.hpp"
#include "Orbis/Bundle.hpp"
#include "Orbis/RunLoop.hpp"
#include "Orbis/UI/Animator.hpp"
#include "Orbis/UserDefaults.hpp"
#include "SignatureCheckingServer.hpp"
#include "Sysoracle/Sysoracle.hpp"
#include "TestSupport.hpp"
#include "Vitrine/Service/OtherDevicesService.hpp"
#include "Vitrine/Shell/Services.hpp"
#include "Vitrine/Utilities/DeviceProperties.hpp"

namespace vitrine::testing {

// A test key, nobody's real one.
inline const std::string kServiceKey = "5e1f0c2d4b3a69788796a5b4c3d2e1f00f1e2d3c4b5a69788796a5b4c3d2e1f05a";
// Unlike the D0, D1... serials pageJSON makes by default, so a served list holds this device only
// if a test arranges it.
inline const std::string kThisSerial = "C02THIS";
// The check token a failing device page answers with.
inline const std::string kCheckToken = "chk-3f9a7c1e5b2d8f4a6c0e";

// The answers come from public fields read at each call, so a test can change them after the
// fixture has installed the object. Calls with a fixed answer have no field.
class FakeExhibd final : public exhibra::EXBManagedDevice {
public:
    bool enrolled = true;
    std::optional<std::string> storeID = "R001";
    bool allowUnenroll = false;
    bool frozen = false;
    bool unenrollAnswer = true;
    // One entry per unenroll call, in order, holding its erase flag. It is recorded even when
    // unenrollAnswer is false, so a test can tell a refused call from one never made.
    std::vector<bool> unenrolled;

    bool prepare() override { return true; }
    bool prepareWithWiFi(const std::string&, const std::optional<std::string>&) override { return true; }
    bool isEnrolled() override { return enrolled; }
    bool isContentFrozen() override { return frozen; }
    bool isContentFrozen_xpc() override { return frozen; }
    bool unenroll(bool erase) override {
        unenrolled.push_back(erase);
        return unenrollAnswer;
    }
    // Built anew at each call. With no storeID the store_id key is absent rather than empty, while
    // the other keys are present whatever the fields say.
    std::optional<bedrock::Dictionary> getDeviceOptions() override {
        bedrock::Dictionary options;
        if (storeID) options.set("store_id", bedrock::Value(*storeID));
        options.set("hq_id", bedrock::Value("HQ9"));
        options.set("country", bedrock::Value("GB"));
        options.set("enable_on_device_unenroll", bedrock::Value(allowUnenroll));
        return options;
    }
    bool setStoreOpenAt(std::int64_t, std::int64_t, std::int64_t, std::int64_t) override { return true; }
    bool setIdleDelay(std::int64_t) override { return true; }
    std::optional<std::string> getStoreID() override { return storeID; }
    bool configureWiFi(const std::string&, const std::optional<std::string>&) override { return false; }
    bool cancelOperation() override { return true; }
    bool lockDemoContent() override { return true; }
    bool unlockDemoContent() override { return true; }
};

class FakeContext final : public ContentManaging {
public:
    DemoContext demoContext = DemoContext::Channel;
    DemoContext context() const override { return demoContext; }
    std::vector<VideoItem> videoItems() const override { return {}; }
    void setScreensaver(const std::shared_ptr<ScreensaverViewController>&) override {}
};

// A device record of the service's list.
inline bedrock::Value deviceJSON(const std::string& serial, bool online, std::optional<int> indicator = std::nullopt) {
    bedrock::Dictionary device{{"serialNumber", serial}, {"udid", "UDID-" + serial}, {"online", online}};
    device.set("marketingName", bedrock::Value("Tablix " + serial));
    // Without an indicator the key is left out, which is not the same as a status of 0.
    if (indicator) device.set("deviceIndicatorStatus", bedrock::Value(*indicator));
    return device;
}

// Pages of `total` devices as the service answers them, 50 a page.
inline std::string pageJSON(int total, int page, const std::string& serialPrefix = "D") {
    bedrock::Array content;
    // The range is cut at the total: 120 devices on page 2 give indexes 100 to 119, and a page
    // past the end gives an empty list. Indexes divisible by 3 are offline, so D0, D3 and D6 are,
    // and any non-empty list from page 0 has an offline device.
    for (int i = page * 50; i < std::min(total, (page + 1) * 50); ++i)
        content.push_back(deviceJSON(serialPrefix + std::to_string(i), i % 3 != 0));
    // An exact multiple ends on its full page: with 100 devices page 1 is last, as 100 >= 100.
    // With none, page 0 is both first and last.
    const bool last = (page + 1) * 50 >= total;
    bedrock::Dictionary body{{"first", page == 0}, {"last", last}, {"content", std::move(content)}};
    return bedrock::json::serialize(bedrock::Value(std::move(body)));
}

// This device with a serial number and a daemon, the application's bundle,
// and a signed loopback device service.
class StatusMenuFixture : public ::testing::Test {
protected:
    void SetUp() override {
        orbis::UserDefaults::standard().resetForTests();
        orbis::ui::Animator::shared().setInstant(true);
        orbis::Bundle::setMain(orbis::Bundle(std::filesystem::path(VITRINE_BINARY ".bundle")));
        sysoracle::Sysoracle::setSources(std::nullopt, "/nonexistent");  // not this machine's DMI
        setSerial(kThisSerial);
        exhibra::EXBManagedDevice::setSharedInstance(exhibd);
        ContentManaging::setShared(context);
        OtherDevicesDataManager::shared().reset();
        startService();
        // Comes after startService, since the environment takes the running service's base URL. It
        // signs with the key the service was built with; a different one would get 401 for each
        // page.
        kerrow::Environment::setCurrent(
            std::make_shared<kerrow::Environment>("test", *orbis::URL::parse(service.baseURL()), kServiceKey));
    }
    void TearDown() override {
        // Goes first, before the wait for the data manager to become idle. The wait's result is
        // ignored, so a service still busy after 5 s does not fail the test.
        kerrow::Environment::setCurrent(nullptr);
        // Let answers still on their way arrive before the next test.
        orbis::RunLoop::main().spinUntil(
            [] {
                return OtherDevicesDataManager::shared().serviceState() == OtherDevicesDataManager::ServiceState::idle;
            },
            std::chrono::seconds(5));
        // Only after the wait, or an answer arriving late could fill the manager again for the
        // next test.
        OtherDevicesDataManager::shared().reset();
        ContentManaging::setShared(nullptr);
        exhibra::EXBManagedDevice::setSharedInstance(std::nullopt);
        orbis::Bundle::setMain(std::nullopt);
    }

    // Changes the serial alone and keeps the device's other facts; nullopt makes it unknown. The
    // value is process-wide and TearDown leaves it, but SetUp sets it again for each test.
    static void setSerial(std::optional<std::string> serial) {
        kerrow::DeviceInfo device = kerrow::DeviceInfo::realDevice();
        device.serialNumber = std::move(serial);
        kerrow::DeviceInfo::setRealDevice(device);
    }

    bool spinUntil(const std::function<bool()>& condition) {
        return orbis::RunLoop::main().spinUntil(condition, std::chrono::seconds(5));
    }

    // Serves `total` devices in pages; a page listed in `failing` answers 500
    // with a body that holds a check token.
    void serveDevices(int total, std::vector<int> failing = {}, std::string serialPrefix = "D") {
        // The handler runs on a server thread, so the three values change under one lock and a
        // request never sees a new total with an old prefix.
        std::lock_guard lock(servedMutex);
        servedTotal = total;
        servedFailing = std::move(failing);
        servedPrefix = std::move(serialPrefix);
    }

    void startService() {
        service.server().get("/views/vitrineservice/api/v1/device/.*", [this](const httplib::Request& request,
                                                                              httplib::Response& response) {
            // Needs a numeric page parameter, as std::stoi throws without one.
            const int page = std::stoi(request.get_param_value("page"));
            // Checked before the failing pages, so a badly signed request gets 401 even for a page
            // listed to answer 500.
            if (!service.verifies(request)) {
                response.status = 401;
                return;
            }
            std::lock_guard lock(servedMutex);
            if (std::find(servedFailing.begin(), servedFailing.end(), page) != servedFailing.end()) {
                response.status = 500;
                response.set_content(R"({"token": ")" + kCheckToken + R"(", "reason": "busy"})", "application/json");
                return;
            }
            response.set_content(pageJSON(servedTotal, page, servedPrefix), "application/json");
        });
        service.server().start();
    }

    std::vector<std::string> pagesAsked() const {
        std::vector<std::string> pages;
        // A request without a query adds an empty string, so the size equals the number of
        // requests that arrived.
        for (const auto& request : service.arrived()) pages.push_back(request.query.value_or(""));
        return pages;
    }

    // Guards the three served values below, shared by the test's thread and the server's.
    std::mutex servedMutex;
    int servedTotal = 0;
    std::vector<int> servedFailing;
    std::string servedPrefix = "D";
    std::shared_ptr<FakeExhibd> exhibd = std::make_shared<FakeExhibd>();
    std::shared_ptr<FakeContext> context = std::make_shared<FakeContext>();
    // Declared last so that it is destroyed first: its handler captures this fixture and uses the
    // mutex and served values above.
    vitrine::testing::SignatureCheckingServer service{kServiceKey};
};

}  // namespace vitrine::testing
