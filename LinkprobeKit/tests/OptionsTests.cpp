// Options coding and the defaults, with hosts from the configuration file.

#include <gtest/gtest.h>

#include "BedrockValue/DecodingError.hpp"
#include "BedrockValue/JSONDecoder.hpp"
#include "BedrockValue/JSONEncoder.hpp"
#include "LinkprobeKit/LinkprobeConfiguration.hpp"
#include "LinkprobeKit/TestConstants.hpp"
#include "LinkprobeKit/TestSuiteOptions.hpp"
#include "TestSupport.hpp"

using namespace linkprobekit;

namespace {

// Checks which tests TestSuiteOptions sets up by default on Wi-Fi and on cellular, and how the
// options are written to and read from JSON. Hosts come from a configuration file that the first
// test writes before it asks for the defaults. The next test expects no hosts at all, so it fails
// if that configuration is still in effect when it runs.
void writeConfiguration() {
    std::string hosts;
    // The comma goes in front of each item but the first, since JSON allows none after the last.
    // The text begins "host1.test","host2.test" with the quotes included.
    for (int i = 1; i <= 17; ++i) hosts += (i > 1 ? "," : "") + std::string("\"host") + std::to_string(i) + ".test\"";
    vitrine::testing::writeFile(
        LinkprobeConfiguration::defaultPath(),
        "{\"tcpDomains\": [" + hosts +
            "], \"vocellaHost\": \"voice.test\", \"speedTestBaseURL\": \"https://speed.test/test\"}");
}

}  // namespace

TEST(TestSuiteOptions, DefaultsFollowTheConnectionAndTheConfiguredHosts) {
    writeConfiguration();  // before the first use in this process
    const auto wifi = TestSuiteOptions::defaultTestOptions(true);
    EXPECT_TRUE(wifi.cellularNetworkInfoTestOptions.empty());
    ASSERT_EQ(wifi.tcpConnectTestOptions.size(), 17u);
    for (std::size_t i = 0; i < 17; ++i) {
        // The order of the file is kept: index 0 belongs to host1.test, index 16 to host17.test.
        EXPECT_EQ(wifi.tcpConnectTestOptions[i].domain, "host" + std::to_string(i + 1) + ".test");
        EXPECT_EQ(wifi.tcpConnectTestOptions[i].port, 443u);
        EXPECT_EQ(wifi.tcpConnectTestOptions[i].timeout, 3.0);
    }
    EXPECT_EQ(wifi.olvaneTestOptions, (std::vector<OlvaneTestOptions>{{1.0}}));
    EXPECT_EQ(wifi.dualbandTestOptions, (std::vector<DualbandTestOptions>{{10.0}}));
    EXPECT_EQ(wifi.wirelessNetworkInfoTestOptions, (std::vector<WirelessNetworkInfoTestOptions>{{60.0}}));
    EXPECT_EQ(wifi.latencyTestOptions, (std::vector<LatencyTestOptions>{{"voice.test", 10, 60.0}}));
    EXPECT_EQ(wifi.optimizingSpeedTestOptions, (std::vector<OptimizingSpeedTestOptions>{{60.0}}));

    // Off Wi-Fi, three kinds of test drop out and the cellular query comes in, while the TCP
    // connections stay the same 17.
    const auto cellular = TestSuiteOptions::defaultTestOptions(false);
    EXPECT_TRUE(cellular.olvaneTestOptions.empty());
    EXPECT_TRUE(cellular.dualbandTestOptions.empty());
    EXPECT_TRUE(cellular.wirelessNetworkInfoTestOptions.empty());
    EXPECT_EQ(cellular.cellularNetworkInfoTestOptions, (std::vector<CellularNetworkInfoTestOptions>{{60.0}}));
    EXPECT_EQ(cellular.tcpConnectTestOptions.size(), 17u);
    EXPECT_EQ(TestConstants::downloadTimeoutTolerance, 1.25);
}

TEST(TestSuiteOptions, WithoutAConfigurationThereAreNoHosts) {
    EXPECT_TRUE(TestConstants::tcpDomains().empty());
    EXPECT_TRUE(TestConstants::vocellaURL().empty());
    EXPECT_TRUE(TestSuiteOptions::defaultTestOptions(true).tcpConnectTestOptions.empty());
}

TEST(TestSuiteOptions, RoundTripsThroughJSONAndRequiresEveryKey) {
    TestSuiteOptions options;
    // Lists of one, two and no entries go through the coder together; the comparison covers the
    // lists left empty as well.
    options.latencyTestOptions = {{"a.test", 3, 1.5}};
    options.tcpConnectTestOptions = {{"b.test", 443, 3.0}, {"c.test", 80, 2.0}};
    options.olvaneTestOptions = {{1.0}};
    const auto data = bedrock::JSONEncoder().encode(options);
    EXPECT_EQ(bedrock::JSONDecoder().decode<TestSuiteOptions>(data), options);

    // Each key is present with an empty array, which must decode to the same value as a
    // default-constructed object.
    const std::string empty =
        R"({"olvaneTestOptions":[],"cellularNetworkInfoTestOptions":[],"dualbandTestOptions":[],"latencyTestOptions":[],)"
        R"("optimizingSpeedTestOptions":[],"tcpConnectTestOptions":[],"wirelessNetworkInfoTestOptions":[]})";
    EXPECT_EQ(bedrock::JSONDecoder().decode<TestSuiteOptions>(std::string_view(empty)), TestSuiteOptions{});

    std::string missing = empty;
    // The trailing comma is cut along with the key, so the text stays valid JSON and the exception
    // can only come from the missing key. The searched text must match the literal above exactly,
    // or erase throws out_of_range.
    missing.erase(missing.find(R"("dualbandTestOptions":[],)"), std::string(R"("dualbandTestOptions":[],)").size());
    EXPECT_THROW(bedrock::JSONDecoder().decode<TestSuiteOptions>(std::string_view(missing)), bedrock::DecodingError);
    // The timeout is left out here: the keys of a single test's options are required too, and no
    // default steps in.
    EXPECT_THROW(bedrock::JSONDecoder().decode<TCPConnectTestOptions>(std::string_view(R"({"domain":"x","port":1})")),
                 bedrock::DecodingError);
}
