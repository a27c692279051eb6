#include "LinkprobeKit/LatencyTest.hpp"
#include "LinkprobeKit/OptimizingSpeedTest.hpp"
#include "LinkprobeKit/TCPConnectTest.hpp"

namespace linkprobekit {

const SavableNetworkTestResult* savableResult(const std::any& result) {
    if (auto* tcp = std::any_cast<TCPConnectTest::TestResult>(&result)) return tcp;
    if (auto* latency = std::any_cast<LatencyTest::Result>(&result)) return latency;
    if (auto* throughput = std::any_cast<OptimizingSpeedTest::TestResult>(&result)) return throughput;
    return nullptr;
}

}  // namespace linkprobekit
