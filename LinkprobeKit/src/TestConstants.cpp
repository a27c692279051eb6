#include "LinkprobeKit/TestConstants.hpp"

#include "LinkprobeKit/LinkprobeConfiguration.hpp"

namespace linkprobekit {

const std::string& TestConstants::vocellaURL() { return LinkprobeConfiguration::current().vocellaHost; }

const std::vector<OlvaneTestOptions>& TestConstants::olvaneTestDefaultOptions() {
    static const std::vector<OlvaneTestOptions> options{{1.0}};
    return options;
}

const std::vector<CellularNetworkInfoTestOptions>& TestConstants::cellularTestDefaultOptions() {
    static const std::vector<CellularNetworkInfoTestOptions> options{{60.0}};
    return options;
}

const std::vector<DualbandTestOptions>& TestConstants::dualbandTestDefaultOptions() {
    static const std::vector<DualbandTestOptions> options{{10.0}};
    return options;
}

const std::vector<LatencyTestOptions>& TestConstants::latencyTestDefaultOptions() {
    static const std::vector<LatencyTestOptions> options{{vocellaURL(), 10, 60.0}};
    return options;
}

const std::vector<OptimizingSpeedTestOptions>& TestConstants::optimizingSpeedTestOptions() {
    static const std::vector<OptimizingSpeedTestOptions> options{{60.0}};
    return options;
}

const std::vector<std::string>& TestConstants::tcpDomains() { return LinkprobeConfiguration::current().tcpDomains; }

const std::vector<TCPConnectTestOptions>& TestConstants::tcpConnectTestDefaultOptions() {
    static const std::vector<TCPConnectTestOptions> options = [] {
        std::vector<TCPConnectTestOptions> built;
        for (const auto& host : tcpDomains()) built.push_back({host, 443, 3.0});
        return built;
    }();
    return options;
}

const std::vector<WirelessNetworkInfoTestOptions>& TestConstants::wirelessNetworkInfoTestOptions() {
    static const std::vector<WirelessNetworkInfoTestOptions> options{{60.0}};
    return options;
}

}  // namespace linkprobekit
