/*
 * Drives the key and a Wi-Fi password through the code that handles them, then searches what was
 * written to disk for either. A refused exchange is logged at full verbosity, the password goes
 * through a device and a mock, and the log is exported. Logging must be redirected to the
 * temporary directory first, and the export must come before that is undone. Further checks
 * require the exchange to appear in the log, so an empty log cannot pass.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "Chronicle/Logger.hpp"
#include "Exhibra/ProvisionedManagedDevice.hpp"
#include "Exhibra/WiFiJoiner.hpp"
#include "Fetchwell/Fetchwell.hpp"
#include "Fetchwell/HTTPRequestableAdditions.hpp"
#include "Kerrow/Environment.hpp"
#include "LoopbackServer.hpp"
#include "Orbis/RunLoop.hpp"
#include "Orbis/UserDefaults.hpp"
#include "TestSupport.hpp"
#include "VitrineCore/Logger.hpp"
#include "VitrineCore/MockedExhibd.hpp"
#include "VitrineCore/PlatformManagedDevice.hpp"
#include "VitrineCore/RefreshDevicesRequest.hpp"

namespace {

using vitrine::testing::readFile;
using vitrine::testing::TemporaryDirectory;

// Test secrets only.
const std::string kKey = "9a8b7c6d5e4f30211203f4e5d6c7b8a99a8b7c6d5e4f30211203f4e5d6c7b8a9ff";
const std::string kPassword = "Wi-Fi-passphrase-4711";

// Stands in for the network service: joins any network.
class JoiningEverything final : public exhibra::WiFiJoiner {
public:
    // Ignores the network name and password and touches no network, so the device's Wi-Fi calls
    // below can succeed on any machine.
    exhibra::WiFiJoinResult join(const std::string&, const std::optional<std::string>&) override {
        return exhibra::WiFiJoinResult::joined;
    }
};

TEST(SecretsTest, NeitherTheKeyNorAWiFiPasswordReachesTheLogOrItsExport) {
    TemporaryDirectory dir;
    chronicle::Logger::setDatabaseFileURL(dir / "logs.sqlite");

    auto server = std::make_unique<vitrine::testing::LoopbackServer>();
    // The error status makes the completion below log its "Refresh failed" line.
    server->script(500);
    // The connection closes after a single answer, so no idle keep-alive connection is left to
    // wait for when the server is destroyed.
    server->server().set_keep_alive_max_count(1);
    server->start();

    kerrow::Environment::setCurrent(
        std::make_shared<kerrow::Environment>("test", *orbis::URL::parse(server->baseURL()), kKey));
    // Full verbosity puts the URL and headers into the log, which is where a key would show up.
    fetchwell::Fetchwell::verbosity = fetchwell::HTTPVerbosityLevel::verbose;
    bool done = false;
    fetchwell::send(vitrinecore::RefreshDevicesRequest("C02X1234", "R001", 0, 50),
                    [&](fetchwell::JSONResponse<vitrinecore::RefreshDevicesResponse> response) {
                        if (auto error = response.result.error()) vitrinecore::Logger::error(*error, "Refresh failed");
                        done = true;
                    });
    // The completion runs on the main queue, so this thread has to run the main loop until it has
    // been called, for ten seconds at most.
    EXPECT_TRUE(orbis::RunLoop::main().spinUntil([&] { return done; }, std::chrono::seconds(10)));
    fetchwell::Fetchwell::verbosity = fetchwell::HTTPVerbosityLevel::none;
    kerrow::Environment::setCurrent(nullptr);
    server.reset();

    vitrine::testing::writeFile(dir / "exhibd.plist", "<plist><dict/></plist>");
    exhibra::WiFiJoiner::setShared(std::make_shared<JoiningEverything>());
    vitrinecore::PlatformManagedDevice device(
        std::make_shared<exhibra::ProvisionedManagedDevice>(dir / "exhibd.plist"));
    EXPECT_TRUE(device.configureWiFi("Store-Net", kPassword));
    EXPECT_TRUE(device.prepare("Store-Net", kPassword));
    exhibra::WiFiJoiner::setShared(nullptr);
    vitrinecore::MockedExhibd mock;
    mock.configureWiFi("Store-Net", kPassword);
    mock.saveToUserDefaults();

    const std::filesystem::path archive = vitrinecore::Logger::exportAll();
    chronicle::Logger::setDatabaseFileURL(std::nullopt);

    for (const char* file : {"logs.sqlite", "logs.csv", "logs.json", "logs.zip"}) {
        const std::string contents = readFile(archive.parent_path() / file);
        EXPECT_EQ(contents.find(kKey), std::string::npos) << file;
        EXPECT_EQ(contents.find(kPassword), std::string::npos) << file;
    }
    const std::string csv = readFile(archive.parent_path() / "logs.csv");
    EXPECT_NE(csv.find("Refresh failed"), std::string::npos);
    EXPECT_NE(csv.find("/device/C02X1234/store/R001"), std::string::npos) << "the exchange was logged in full";
    EXPECT_NE(csv.find("X-Quillon-HMAC-Sent"), std::string::npos);
    EXPECT_EQ(readFile(dir / "exhibd.plist").find(kPassword), std::string::npos);
    // Pending defaults must be written out first, or the file might not yet hold what the mock
    // saved.
    ASSERT_TRUE(orbis::UserDefaults::standard().synchronize());
    EXPECT_EQ(readFile(orbis::UserDefaults::standard().file()).find(kPassword), std::string::npos);
}

}  // namespace
