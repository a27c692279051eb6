#pragma once
// The JSON body of one submitted result and the tagged test and network
// objects inside it. Values built once from a stored run (main queue) and
// never decoded. An absent value leaves its key out; nothing is written as
// null. asData() throws bedrock::EncodingError on a number that is not finite.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "Kerrow/DeviceInfo.hpp"
#include "Kerrow/JSONCoding.hpp"
#include "Kerrow/Store.hpp"
#include "Kerrow/StoreSelectionMethod.hpp"
#include "LinkprobeKit/ResultScore.hpp"

namespace linkprobekit {

class NetworkTestResult;
class WirelessNetwork;
class CellularNetwork;
class ThroughputTestResult;
class HostReachabilityTestResult;
class OlvaneTestResult;
class LatencyTestResult;

struct WirelessNetworkEncodable : kerrow::JSONEncodable<WirelessNetworkEncodable> {
    std::optional<std::string> ssid;
    std::int16_t rssi = 0;
    std::optional<std::string> bssid;
    std::optional<std::string> networkProtocol;  // the stored PHY mode text
    std::int16_t noise = 0;
    std::int16_t transmitRate = 0;
    std::int16_t channel = 0;
    std::optional<std::string> band;
    std::optional<std::string> globalIP;
    std::optional<std::string> clientIP;
    std::optional<std::string> ipString;
    bool dualBand = false;
    std::optional<std::int16_t> dualBandChannel;  // absent for the stored -1

    WirelessNetworkEncodable() = default;
    explicit WirelessNetworkEncodable(const WirelessNetwork& wirelessNetwork);
    void encode(bedrock::Encoder& encoder) const;
};

struct CellularNetworkEncodable : kerrow::JSONEncodable<CellularNetworkEncodable> {
    std::optional<std::string> carrier;
    std::optional<std::int16_t> signalStrength;
    std::optional<std::string> radioTechnology;

    CellularNetworkEncodable() = default;
    explicit CellularNetworkEncodable(const CellularNetwork& cellularNetwork);
    void encode(bedrock::Encoder& encoder) const;
};

// {"networkType": "cellular" | "wireless", "networkInfo": {...}}
class NetworkEncodable : public kerrow::JSONEncodable<NetworkEncodable> {
public:
    static NetworkEncodable cellular(CellularNetworkEncodable info) { return NetworkEncodable(std::move(info)); }
    static NetworkEncodable wireless(WirelessNetworkEncodable info) { return NetworkEncodable(std::move(info)); }

    const CellularNetworkEncodable* asCellular() const { return std::get_if<CellularNetworkEncodable>(&info_); }
    const WirelessNetworkEncodable* asWireless() const { return std::get_if<WirelessNetworkEncodable>(&info_); }
    std::string networkType() const { return asCellular() ? "cellular" : "wireless"; }
    void encode(bedrock::Encoder& encoder) const;

private:
    explicit NetworkEncodable(std::variant<CellularNetworkEncodable, WirelessNetworkEncodable> info)
        : info_(std::move(info)) {}
    std::variant<CellularNetworkEncodable, WirelessNetworkEncodable> info_;
};

struct ThroughputTestEncodable : kerrow::JSONEncodable<ThroughputTestEncodable> {
    std::optional<std::string> url;
    // Mbit/s, rounded half away from zero; none when the stored speed is not
    // finite or beyond the 64-bit range, which makes encoding fail.
    std::optional<std::int64_t> speed = 0;
    std::optional<std::string> pod;
    std::optional<double> totalMegabytesDownloaded;

    ThroughputTestEncodable() = default;
    explicit ThroughputTestEncodable(const ThroughputTestResult& record);
    void encode(bedrock::Encoder& encoder) const;
};

struct HostReachabilityTestResultEncodable : kerrow::JSONEncodable<HostReachabilityTestResultEncodable> {
    std::optional<std::string> url;
    bool connected = false;

    HostReachabilityTestResultEncodable() = default;
    explicit HostReachabilityTestResultEncodable(const HostReachabilityTestResult& record);
    void encode(bedrock::Encoder& encoder) const;  // "connectionType" is always "TCP"
};

struct OlvaneTestResultEncodable : kerrow::JSONEncodable<OlvaneTestResultEncodable> {
    bool foundOlvaneService = false;

    OlvaneTestResultEncodable() = default;
    explicit OlvaneTestResultEncodable(const OlvaneTestResult& record);
    void encode(bedrock::Encoder& encoder) const;
};

struct LatencyTestResultEncodable : kerrow::JSONEncodable<LatencyTestResultEncodable> {
    std::optional<std::string> url;
    std::int64_t packetsLost = 0;
    std::int64_t totalAttempts = 0;
    double timeout = 0;
    std::optional<std::vector<double>> latencies;  // ms

    LatencyTestResultEncodable() = default;
    explicit LatencyTestResultEncodable(const LatencyTestResult& record);
    void encode(bedrock::Encoder& encoder) const;
};

// {"testType": "throughput" | "connectivity" | "olvane" | "latency", "testData": {...}}
class TestEncodable : public kerrow::JSONEncodable<TestEncodable> {
public:
    using Payload = std::variant<ThroughputTestEncodable, HostReachabilityTestResultEncodable,
                                 OlvaneTestResultEncodable, LatencyTestResultEncodable>;

    static TestEncodable throughput(ThroughputTestEncodable data) { return TestEncodable(std::move(data)); }
    static TestEncodable reachability(HostReachabilityTestResultEncodable data) {
        return TestEncodable(std::move(data));
    }
    static TestEncodable olvane(OlvaneTestResultEncodable data) { return TestEncodable(std::move(data)); }
    static TestEncodable latency(LatencyTestResultEncodable data) { return TestEncodable(std::move(data)); }

    const Payload& payload() const { return payload_; }
    std::string testType() const;
    void encode(bedrock::Encoder& encoder) const;

private:
    explicit TestEncodable(Payload payload) : payload_(std::move(payload)) {}
    Payload payload_;
};

// The submission document of one stored run.
class NetworkTestResultEncodable : public kerrow::JSONEncodable<NetworkTestResultEncodable> {
public:
    // Reads the run (never changes it); `token` is sent as given, never taken
    // from the run.
    NetworkTestResultEncodable(NetworkTestResult& networkTestResult, std::optional<std::string> token);

    std::optional<std::string> date;  // ISO 8601, UTC, whole seconds
    ResultTier overallResult;
    std::string resultType;  // "manual" or "automated"
    kerrow::DeviceInfo device;
    std::optional<std::string> appVersion;
    std::optional<std::string> appID;
    std::optional<std::string> businessCategory;
    std::optional<NetworkEncodable> network;
    std::optional<std::string> token;
    std::optional<std::vector<TestEncodable>> tests;
    std::optional<kerrow::StoreSelectionMethod> storeSelectionMethod;
    std::optional<kerrow::Store> store;
    std::optional<double> distanceToSelectedStore;  // metres

    void encode(bedrock::Encoder& encoder) const;

private:
    static std::vector<TestEncodable> getEncodedTests(const NetworkTestResult& networkTestResult);
};

// Derived values of the stored records.
bool isDualband(const WirelessNetwork& network);  // dualbandChannel is not -1
// lost / attempts; none (not available) without attempts, as the encoders
// leave out what they do not know.
std::optional<double> packetLoss(const LatencyTestResult& result);

}  // namespace linkprobekit
