/*
 * Finds the savable part of a type-erased test result by trying one known result type after
 * another. any_cast matches the exact stored type, never a base class, so a new result type stays
 * unsavable until it gets its own line here.
 */
#include "LinkprobeKit/CellularNetworkInfoTest.hpp"
#include "LinkprobeKit/DualbandTest.hpp"
#include "LinkprobeKit/LatencyTest.hpp"
#include "LinkprobeKit/OlvaneTest.hpp"
#include "LinkprobeKit/OptimizingSpeedTest.hpp"
#include "LinkprobeKit/TCPConnectTest.hpp"
#include "LinkprobeKit/WirelessNetworkInfoTest.hpp"

namespace linkprobekit {

// The pointer aims inside `result` and lives no longer than its content. An empty any matches
// nothing and gives null.
const SavableNetworkTestResult* savableResult(const std::any& result) {
    if (auto* tcp = std::any_cast<TCPConnectTest::TestResult>(&result)) return tcp;
    if (auto* latency = std::any_cast<LatencyTest::Result>(&result)) return latency;
    if (auto* throughput = std::any_cast<OptimizingSpeedTest::TestResult>(&result)) return throughput;
    if (auto* olvane = std::any_cast<OlvaneTest::Result>(&result)) return olvane;
    if (auto* cellular = std::any_cast<CellularNetworkInfoTest::TestResult>(&result)) return cellular;
    if (auto* dualband = std::any_cast<DualbandTest::TestResult>(&result)) return dualband;
    if (auto* wireless = std::any_cast<WirelessNetworkInfoTest::TestResult>(&result)) return wireless;
    return nullptr;
}

}  // namespace linkprobekit
