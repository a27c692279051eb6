#include "LinkprobeKit/TestConstants.hpp"

#include "LinkprobeKit/LinkprobeConfiguration.hpp"

namespace linkprobekit {

const std::string& TestConstants::vocellaURL() {
    return LinkprobeConfiguration::current().vocellaHost;
}

const std::vector<OlvaneTestOptions>& TestConstants::olvaneTestDefaultOptions() {
    // Never destroyed: worker threads may still use it while the process exits.
    static const auto& options = *new std::vector<OlvaneTestOptions>{{1.0}};
    return options;
}

const std::vector<CellularNetworkInfoTestOptions>& TestConstants::cellularTestDefaultOptions() {
    // Never destroyed: worker threads may still use it while the process exits.
    static const auto& options = *new std::vector<CellularNetworkInfoTestOptions>{{60.0}};
    return options;
}

const std::vector<DualbandTestOptions>& TestConstants::dualbandTestDefaultOptions() {
    // Never destroyed: worker threads may still use it while the process exits.
    static const auto& options = *new std::vector<DualbandTestOptions>{{10.0}};
    return options;
}

const std::vector<LatencyTestOptions>& TestConstants::latencyTestDefaultOptions() {
    // Never destroyed: worker threads may still use it while the process exits.
    static const auto& options = *new std::vector<LatencyTestOptions>{{vocellaURL(), 10, 60.0}};
    return options;
}

const std::vector<OptimizingSpeedTestOptions>& TestConstants::optimizingSpeedTestOptions() {
    // Never destroyed: worker threads may still use it while the process exits.
    static const auto& options = *new std::vector<OptimizingSpeedTestOptions>{{60.0}};
    return options;
}

const std::vector<std::string>& TestConstants::tcpDomains() {
    return LinkprobeConfiguration::current().tcpDomains;
}

const std::vector<TCPConnectTestOptions>& TestConstants::tcpConnectTestDefaultOptions() {
    // Never destroyed: worker threads may still use it while the process exits.
    static const std::vector<TCPConnectTestOptions>& options = *new std::vector<TCPConnectTestOptions>([] {
        std::vector<TCPConnectTestOptions> built;
        for (const auto& host : tcpDomains()) built.push_back({host, 443, 3.0});
        return built;
    }());
    return options;
}

const std::vector<WirelessNetworkInfoTestOptions>& TestConstants::wirelessNetworkInfoTestOptions() {
    // Never destroyed: worker threads may still use it while the process exits.
    static const auto& options = *new std::vector<WirelessNetworkInfoTestOptions>{{60.0}};
    return options;
}

}  // namespace linkprobekit
