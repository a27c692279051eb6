#pragma once
// Option values of the network tests, one type per test kind, and the
// options of one check: for each of seven kinds an array, one test per entry.
// All are coded with their field names as keys; every key is required.

#include <cstdint>
#include <string>
#include <vector>

#include "BedrockValue/Decoder.hpp"
#include "BedrockValue/Encoder.hpp"

namespace linkprobekit {

// The five kinds whose only option is a time-out in seconds.
template <class Tag>
struct TimeoutOnlyOptions {
    double timeout = 0;

    static TimeoutOnlyOptions decode(bedrock::Decoder& decoder) {
        auto c = decoder.container();
        return TimeoutOnlyOptions{c.decode<double>("timeout")};
    }
    void encode(bedrock::Encoder& encoder) const {
        auto c = encoder.container();
        c.encode("timeout", timeout);
    }
    friend bool operator==(const TimeoutOnlyOptions&, const TimeoutOnlyOptions&) = default;
};

using OlvaneTestOptions = TimeoutOnlyOptions<struct OlvaneTag>;
using CellularNetworkInfoTestOptions = TimeoutOnlyOptions<struct CellularTag>;
using DualbandTestOptions = TimeoutOnlyOptions<struct DualbandTag>;
using OptimizingSpeedTestOptions = TimeoutOnlyOptions<struct OptimizingSpeedTag>;
using WirelessNetworkInfoTestOptions = TimeoutOnlyOptions<struct WirelessInfoTag>;

struct LatencyTestOptions {
    std::string url;  // a bare host name: the ping target
    std::int16_t targetRecordedLatencies = 0;
    double timeout = 0;

    static LatencyTestOptions decode(bedrock::Decoder& decoder);
    void encode(bedrock::Encoder& encoder) const;
    friend bool operator==(const LatencyTestOptions&, const LatencyTestOptions&) = default;
};

struct TCPConnectTestOptions {
    std::string domain;
    std::uint32_t port = 0;
    double timeout = 0;

    static TCPConnectTestOptions decode(bedrock::Decoder& decoder);
    void encode(bedrock::Encoder& encoder) const;
    friend bool operator==(const TCPConnectTestOptions&, const TCPConnectTestOptions&) = default;
};

// The fixed-size speed test's options; not part of TestSuiteOptions.
struct SpeedTestOptions {
    std::string url;
    std::int64_t trials = 10;
    double timeout = 60.0;

    static SpeedTestOptions decode(bedrock::Decoder& decoder);
    void encode(bedrock::Encoder& encoder) const;
    friend bool operator==(const SpeedTestOptions&, const SpeedTestOptions&) = default;
};

struct TestSuiteOptions {
    std::vector<OlvaneTestOptions> olvaneTestOptions;
    std::vector<CellularNetworkInfoTestOptions> cellularNetworkInfoTestOptions;
    std::vector<DualbandTestOptions> dualbandTestOptions;
    std::vector<LatencyTestOptions> latencyTestOptions;
    std::vector<OptimizingSpeedTestOptions> optimizingSpeedTestOptions;
    std::vector<TCPConnectTestOptions> tcpConnectTestOptions;
    std::vector<WirelessNetworkInfoTestOptions> wirelessNetworkInfoTestOptions;

    // The defaults for the current connection: Wi-Fi, or cellular when false.
    static TestSuiteOptions defaultTestOptions(bool forWifiNetwork);

    static TestSuiteOptions decode(bedrock::Decoder& decoder);
    void encode(bedrock::Encoder& encoder) const;
    friend bool operator==(const TestSuiteOptions&, const TestSuiteOptions&) = default;
};

}  // namespace linkprobekit
