// The submission body and its test and network objects, compared as JSON
// with expected documents.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "BedrockValue/EncodingError.hpp"
#include "BedrockValue/JSONDecoder.hpp"
#include "Kerrow/DeviceInfo.hpp"
#include "Kerrow/Store.hpp"
#include "LinkprobeKit/NetworkTestResultEncodable.hpp"
#include "LinkprobeKit/ResultsStorageManager.hpp"
#include "Orbis/Bundle.hpp"
#include "SubmissionTestSupport.hpp"
#include "TestSupport.hpp"

namespace {

using namespace linkprobekit;
using linkprobekit::testing::expectSameJSON;
using linkprobekit::testing::fillFullRun;
using linkprobekit::testing::HostSettings;
using vitrine::testing::TemporaryDirectory;

// Each test gets a new fixture and so an empty database. The directory is declared before the
// store, which is therefore closed before its folder goes.
class SubmissionBodyTest : public ::testing::Test {
protected:
    // Goes through the encoded bytes and back, so the tests compare what would be sent and not the
    // encodable's fields.
    bedrock::Value encoded(NetworkTestResult& run, std::optional<std::string> token = std::nullopt) {
        return bedrock::JSONDecoder::parse(NetworkTestResultEncodable(run, std::move(token)).asData());
    }

    HostSettings host;
    TemporaryDirectory dir;
    ResultsStorageManager store{dir / "ResultsModel.sqlite"};
};

// Mirrors the device that HostSettings installs, where version {13, 1, 0} is written as "13.1.0".
// A change there must be made here too.
constexpr const char* deviceJSON =
    R"({"serialNumber":"SN-1","model":"x86_64","countryCode":"US","os":[{"name":"Orbis","version":"13.1.0"}]})";

// Mirrors the latency record of fillFullRun. That function never sets the lost packets, so the 0
// here comes from the unset field.
std::string latencyJSON() {
    return R"({"testType":"latency","testData":{"url":"https://voice.test","packetsLost":0,"totalAttempts":10,"timeout":60.0,)"
           R"("latencies":[20,21,22,23,24,25,26,27,28,29]}})";
}

// Pins the whole document. The stored time has a fraction, 16:42:10.75, which is dropped and not
// rounded up, and the speeds 86.5 and 93.49 are sent as 87 and 93.
TEST_F(SubmissionBodyTest, AFullManualRunOnWifi) {
    auto run = store.newSourceTestResult();
    fillFullRun(*run);
    kerrow::Store picked{.keldaId = 1234,
                         .storeName = "Main Street",
                         .address = "1 Main Street",
                         .city = "London",
                         .state = "LDN",
                         .zip = "SW1A",
                         .countryCode = "US",
                         .latitude = 51.5007,
                         .longitude = -0.1246};
    run->setUserSelectedStore(picked);
    run->setStoreSelectionMethodRaw("storePicker");
    run->setLocation(orbis::GeoLocation(51.5008, -0.1245));
    // The expected distance comes from the same location type as the body's, so no formula is
    // fixed here. The bounds at the end, 5 and 20, catch a distance that is badly off; the points
    // lie about 13 metres apart.
    const double distance = picked.location()->distance(orbis::GeoLocation(51.5008, -0.1245));

    auto expected =
        std::string(R"({"date":"2019-11-05T16:42:10Z","overallResult":"Great","resultType":"manual","device":)") +
        deviceJSON +
        R"(,"appVersion":"2.4","appID":"app.test","businessCategory":"retail",)"
        R"("network":{"networkType":"wireless","networkInfo":{"ssid":"StoreNet","rssi":-52,"bssid":"aa:bb:cc:dd:ee:ff",)"
        R"("networkProtocol":"802.11ac","noise":-92,"transmitRate":866,"channel":36,"band":"5Ghz","dualBand":true,"dualBandChannel":6}},)"
        R"("tests":[)"
        R"({"testType":"throughput","testData":{"url":"https://speed.test/a","speed":87,"pod":"pod1","totalMegabytesDownloaded":64.0}},)"
        R"({"testType":"throughput","testData":{"url":"https://speed.test/b","speed":93,"pod":"pod2","totalMegabytesDownloaded":128.0}},)"
        R"({"testType":"connectivity","testData":{"connectionType":"TCP","url":"a.test","connected":true}},)"
        R"({"testType":"connectivity","testData":{"connectionType":"TCP","url":"b.test","connected":true}},)"
        R"({"testType":"olvane","testData":{"foundOlvaneService":false}},)" +
        latencyJSON() +
        R"(],"storeSelectionMethod":"storePicker","store":{"keldaId":1234,"storeName":"Main Street","address":"1 Main Street",)"
        R"("city":"London","state":"LDN","zip":"SW1A","countryCode":"US","latitude":51.5007,"longitude":-0.1246},)"
        R"("distanceToSelectedStore":)" +
        std::to_string(distance) + "}";
    bedrock::Value body = encoded(*run);
    expectSameJSON(body, bedrock::JSONDecoder::parse(expected));
    // The comparison treats 87 and 87.0 as equal, so the integer form of the speed needs its own
    // check.
    EXPECT_TRUE(body.get("tests")->asArray()->at(0).get("testData")->get("speed")->isInteger());
    EXPECT_GT(distance, 5);
    EXPECT_LT(distance, 20);
}

TEST_F(SubmissionBodyTest, ACellularRecordWinsOverWifiAndATokenIsSentAsGiven) {
    auto run = store.newSourceTestResult();
    // The filled run already has a Wi-Fi record. With the cellular one added it holds both, and
    // only the cellular one may reach the body.
    fillFullRun(*run);
    // Must follow fillFullRun, which marks the run as manual.
    run->setManualTest(false);
    auto cellular = run->makeChild<CellularNetwork>();
    cellular->setSignalStrength(3);
    cellular->setRadioTechnology("LTE");

    bedrock::Value body = encoded(*run, "run-token");
    expectSameJSON(*body.get("network"),
                   bedrock::JSONDecoder::parse(
                       R"({"networkType":"cellular","networkInfo":{"signalStrength":3,"radioTechnology":"LTE"}})"));
    EXPECT_EQ(*body.get("resultType")->asText(), "automated");
    EXPECT_EQ(*body.get("token")->asText(), "run-token");
}

TEST_F(SubmissionBodyTest, ABareRunHasOnlyTheRequiredMembers) {
    // Rewrites the property list with the bundle identifier alone, so appVersion, appID and
    // businessCategory must be missing from the body.
    host.write("");  // no host settings, no version
    auto run = store.newSourceTestResult();
    // This raw value is not among the known selection methods, so the member is left out and the
    // text is not passed through.
    run->setStoreSelectionMethodRaw("somewhere");
    bedrock::Value body = encoded(*run);
    // An empty run still sends its test list as [] and is judged "Fixes Required", while values
    // that were never set, such as date, network and store, are left out and not sent as null.
    expectSameJSON(body, bedrock::JSONDecoder::parse(
                             std::string(R"({"overallResult":"Fixes Required","resultType":"automated","device":)") +
                             deviceJSON + R"(,"tests":[]})"));
}

// The distance needs both ends. The first half has a location but a store without coordinates, the
// second has the coordinates but no location.
TEST_F(SubmissionBodyTest, AStoreWithoutCoordinatesOrARunWithoutLocationGivesNoDistance) {
    auto run = store.newSourceTestResult();
    run->setUserSelectedStore(kerrow::Store{.keldaId = 7, .storeName = "Kiosk"});
    run->setStoreSelectionMethodRaw("exhibd");
    run->setLocation(orbis::GeoLocation(51.5, -0.12));
    bedrock::Value body = encoded(*run);
    // Unset store fields are omitted, which leaves just the two that were given.
    expectSameJSON(*body.get("store"), bedrock::JSONDecoder::parse(R"({"keldaId":7,"storeName":"Kiosk"})"));
    EXPECT_EQ(*body.get("storeSelectionMethod")->asText(), "exhibd");
    EXPECT_FALSE(body.get("distanceToSelectedStore"));

    run->setUserSelectedStore(kerrow::Store{.keldaId = 7, .storeName = "Kiosk", .latitude = 51.5, .longitude = -0.12});
    run->setLocation(std::nullopt);
    EXPECT_FALSE(encoded(*run).get("distanceToSelectedStore"));
}

TEST_F(SubmissionBodyTest, TheTestListIsOrderedByKindWhateverTheStoredOrder) {
    auto run = store.newSourceTestResult();
    // The children are made in the reverse of the expected order of kinds. The two throughput
    // records share a kind and keep the order in which they were made.
    run->makeChild<LatencyTestResult>()->setTotalAttempts(1);
    run->makeChild<OlvaneTestResult>()->setFoundOlvaneService(true);
    // The stored type is "UDP" but the body is expected to say "TCP": the encoder does not take
    // the connection type from the record.
    run->makeChild<HostReachabilityTestResult>()->setConnectionType("UDP");
    // Speeds go out as whole numbers: 9.5 becomes 10 and 0.4 becomes 0. An unset url or pod is
    // omitted, while an unset download total is sent as 0.
    run->makeChild<ThroughputTestResult>()->setSpeed(9.5);
    run->makeChild<ThroughputTestResult>()->setSpeed(0.4);
    bedrock::Value body = encoded(*run);
    expectSameJSON(*body.get("tests"), bedrock::JSONDecoder::parse(R"([
        {"testType":"throughput","testData":{"speed":10,"totalMegabytesDownloaded":0}},
        {"testType":"throughput","testData":{"speed":0,"totalMegabytesDownloaded":0}},
        {"testType":"connectivity","testData":{"connectionType":"TCP","connected":false}},
        {"testType":"olvane","testData":{"foundOlvaneService":true}},
        {"testType":"latency","testData":{"packetsLost":0,"totalAttempts":1,"timeout":0}}])"));
}

TEST_F(SubmissionBodyTest, WirelessAndLatencyEdges) {
    auto run = store.newSourceTestResult();
    auto wifi = run->makeChild<WirelessNetwork>();
    // Dual band depends on whether a second channel was set, not on its value. Without one the
    // flag is false and dualBandChannel is omitted; channel 0, set below, counts as present.
    EXPECT_FALSE(isDualband(*wifi));
    expectSameJSON(
        bedrock::JSONDecoder::parse(WirelessNetworkEncodable(*wifi).asData()),
        bedrock::JSONDecoder::parse(R"({"rssi":0,"noise":0,"transmitRate":0,"channel":0,"dualBand":false})"));
    wifi->setDualbandChannel(0);
    EXPECT_TRUE(isDualband(*wifi));
    expectSameJSON(bedrock::JSONDecoder::parse(WirelessNetworkEncodable(*wifi).asData()),
                   bedrock::JSONDecoder::parse(
                       R"({"rssi":0,"noise":0,"transmitRate":0,"channel":0,"dualBand":true,"dualBandChannel":0})"));

    auto latency = run->makeChild<LatencyTestResult>();
    struct Loss {
        std::int16_t lost, attempts;
        std::optional<double> fraction;
    };
    // Loss is lost divided by attempts, so 3 of 10 gives 0.3 and 0 of 4 gives 0. With no attempts
    // there is no fraction at all, even when packets are recorded as lost, which keeps it apart
    // from a true zero.
    for (const Loss& loss : {Loss{3, 10, 0.3}, Loss{0, 4, 0.0}, Loss{0, 0, std::nullopt}, Loss{2, 0, std::nullopt}}) {
        latency->setPacketsLost(loss.lost);
        latency->setTotalAttempts(loss.attempts);
        EXPECT_EQ(packetLoss(*latency), loss.fraction) << loss.lost << " of " << loss.attempts;
    }
    // An empty series is sent as [], unlike one that was never set, whose member is missing.
    latency->setLatencies(std::vector<double>{});
    EXPECT_EQ(
        bedrock::JSONDecoder::parse(LatencyTestResultEncodable(*latency).asData()).get("latencies")->asArray()->size(),
        0u);
}

TEST_F(SubmissionBodyTest, ANumberThatIsNotFiniteFailsTheWholeBody) {
    // The store keeps only finite numbers, so the values are set on the encodables.
    LatencyTestResultEncodable latency;
    // One bad number deep inside a test, as a single value or as one element of a list, must stop
    // the encoding. No partial document comes out.
    latency.timeout = std::numeric_limits<double>::infinity();
    EXPECT_THROW(TestEncodable::latency(latency).asData(), bedrock::EncodingError);
    latency.timeout = 1;
    latency.latencies = std::vector<double>{1, std::numeric_limits<double>::quiet_NaN()};
    EXPECT_THROW(latency.asData(), bedrock::EncodingError);

    auto huge = store.newSourceTestResult();
    // 1e30 is finite, so the store accepts it, but it is far beyond a 64-bit integer, whose limit
    // is about 9.2e18. The encodable is then built with an empty speed, and the error comes only
    // when the data is asked for.
    huge->makeChild<ThroughputTestResult>()->setSpeed(1e30);
    NetworkTestResultEncodable body(*huge, std::nullopt);
    EXPECT_FALSE(std::get<ThroughputTestEncodable>(body.tests->at(0).payload()).speed);
    EXPECT_THROW(body.asData(), bedrock::EncodingError);

    auto located = store.newSourceTestResult();
    NetworkTestResultEncodable far(*located, std::nullopt);
    far.distanceToSelectedStore = std::numeric_limits<double>::infinity();
    EXPECT_THROW(far.asData(), bedrock::EncodingError);
    // The text form reports the same failure as an empty string where asData() throws.
    EXPECT_EQ(far.jsonString(false), "");
}

}  // namespace
