/*
 * Turns the settings of the network tests into keyed records and back, and builds the default
 * settings for a whole run. The smaller option types read and write scalar fields, while
 * TestSuiteOptions holds one list per kind of test and hands whole lists to the container. A
 * decode fills a fresh local object and returns it by value, and the matching encode writes the
 * same keys, so the two have to change together.
 */
#include "LinkprobeKit/TestSuiteOptions.hpp"

#include "LinkprobeKit/TestConstants.hpp"

namespace linkprobekit {

// The key strings are the contract with encode below: renaming one on one side alone would make
// decode ask for a key that encode no longer writes.
LatencyTestOptions LatencyTestOptions::decode(bedrock::Decoder& decoder) {
    auto c = decoder.container();
    LatencyTestOptions options;
    options.url = c.decode<std::string>("url");
    // Read as a signed 16-bit number, unlike the 64-bit trials of SpeedTestOptions, so the largest
    // count that fits is 32767.
    options.targetRecordedLatencies = c.decode<std::int16_t>("targetRecordedLatencies");
    options.timeout = c.decode<double>("timeout");
    return options;
}

void LatencyTestOptions::encode(bedrock::Encoder& encoder) const {
    auto c = encoder.container();
    c.encode("url", url);
    c.encode("targetRecordedLatencies", targetRecordedLatencies);
    c.encode("timeout", timeout);
}

TCPConnectTestOptions TCPConnectTestOptions::decode(bedrock::Decoder& decoder) {
    auto c = decoder.container();
    TCPConnectTestOptions options;
    options.domain = c.decode<std::string>("domain");
    options.port = c.decode<std::uint32_t>("port");
    options.timeout = c.decode<double>("timeout");
    return options;
}

void TCPConnectTestOptions::encode(bedrock::Encoder& encoder) const {
    auto c = encoder.container();
    c.encode("domain", domain);
    c.encode("port", port);
    c.encode("timeout", timeout);
}

SpeedTestOptions SpeedTestOptions::decode(bedrock::Decoder& decoder) {
    auto c = decoder.container();
    SpeedTestOptions options;
    options.url = c.decode<std::string>("url");
    options.trials = c.decode<std::int64_t>("trials");
    options.timeout = c.decode<double>("timeout");
    return options;
}

void SpeedTestOptions::encode(bedrock::Encoder& encoder) const {
    auto c = encoder.container();
    c.encode("url", url);
    c.encode("trials", trials);
    c.encode("timeout", timeout);
}

// Picks by network kind: true assigns the olvane, dualband and wireless info lists, false assigns
// the cellular info list, and the lists of the branch not taken stay as the constructor made them.
// The three assignments after the branch apply to both, so a Wi-Fi run gets six lists assigned and
// the other kind four.
TestSuiteOptions TestSuiteOptions::defaultTestOptions(bool forWifiNetwork) {
    TestSuiteOptions options;
    if (forWifiNetwork) {
        options.olvaneTestOptions = TestConstants::olvaneTestDefaultOptions();
        options.dualbandTestOptions = TestConstants::dualbandTestDefaultOptions();
        options.wirelessNetworkInfoTestOptions = TestConstants::wirelessNetworkInfoTestOptions();
    } else {
        options.cellularNetworkInfoTestOptions = TestConstants::cellularTestDefaultOptions();
    }
    options.latencyTestOptions = TestConstants::latencyTestDefaultOptions();
    options.optimizingSpeedTestOptions = TestConstants::optimizingSpeedTestOptions();
    options.tcpConnectTestOptions = TestConstants::tcpConnectTestDefaultOptions();
    return options;
}

// Reads all seven lists whichever network they were built for, because encode writes them all,
// including those that defaultTestOptions left unassigned.
TestSuiteOptions TestSuiteOptions::decode(bedrock::Decoder& decoder) {
    auto c = decoder.container();
    TestSuiteOptions options;
    options.olvaneTestOptions = c.decode<std::vector<OlvaneTestOptions>>("olvaneTestOptions");
    options.cellularNetworkInfoTestOptions =
        c.decode<std::vector<CellularNetworkInfoTestOptions>>("cellularNetworkInfoTestOptions");
    options.dualbandTestOptions = c.decode<std::vector<DualbandTestOptions>>("dualbandTestOptions");
    options.latencyTestOptions = c.decode<std::vector<LatencyTestOptions>>("latencyTestOptions");
    options.optimizingSpeedTestOptions =
        c.decode<std::vector<OptimizingSpeedTestOptions>>("optimizingSpeedTestOptions");
    options.tcpConnectTestOptions = c.decode<std::vector<TCPConnectTestOptions>>("tcpConnectTestOptions");
    options.wirelessNetworkInfoTestOptions =
        c.decode<std::vector<WirelessNetworkInfoTestOptions>>("wirelessNetworkInfoTestOptions");
    return options;
}

void TestSuiteOptions::encode(bedrock::Encoder& encoder) const {
    auto c = encoder.container();
    c.encode("olvaneTestOptions", olvaneTestOptions);
    c.encode("cellularNetworkInfoTestOptions", cellularNetworkInfoTestOptions);
    c.encode("dualbandTestOptions", dualbandTestOptions);
    c.encode("latencyTestOptions", latencyTestOptions);
    c.encode("optimizingSpeedTestOptions", optimizingSpeedTestOptions);
    c.encode("tcpConnectTestOptions", tcpConnectTestOptions);
    c.encode("wirelessNetworkInfoTestOptions", wirelessNetworkInfoTestOptions);
}

}  // namespace linkprobekit
