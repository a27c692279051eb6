#pragma once
// The tests' built-in defaults, each built once on first use.
//
// Host names are configuration, never source: they come from
// LinkprobeConfiguration (see docs/linkprobekit.md).

#include <string>
#include <vector>

#include "LinkprobeKit/TestSuiteOptions.hpp"

namespace linkprobekit {

struct TestConstants {
    // Stretch of a download's nominal time: size (MB) x 8 x 1.25 seconds.
    static constexpr double downloadTimeoutTolerance = 1.25;

    // The bare host name of the voice-assistant service.
    static const std::string& vocellaURL();
    static const std::vector<OlvaneTestOptions>& olvaneTestDefaultOptions();
    static const std::vector<CellularNetworkInfoTestOptions>& cellularTestDefaultOptions();
    static const std::vector<DualbandTestOptions>& dualbandTestDefaultOptions();
    static const std::vector<LatencyTestOptions>& latencyTestDefaultOptions();
    static const std::vector<OptimizingSpeedTestOptions>& optimizingSpeedTestOptions();
    // The 17 service hosts, in probing order.
    static const std::vector<std::string>& tcpDomains();
    static const std::vector<TCPConnectTestOptions>& tcpConnectTestDefaultOptions();
    static const std::vector<WirelessNetworkInfoTestOptions>& wirelessNetworkInfoTestOptions();
};

}  // namespace linkprobekit
