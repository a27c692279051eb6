#pragma once
// Where the tests' saveResult() writes: the stored record of one check run
// and the store that inserts child records below it.
//
// An interface with one settable shared instance: ResultsStorageManager
// implements it and is the default; tests install a double. Records are
// handed over as values; the store owns how they are kept. Inserting does
// not save.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "LinkprobeKit/ResultsModel.hpp"

namespace linkprobekit {

struct HostReachabilityRecord {
    bool reachable = false;
    std::string url;  // the host name
    friend bool operator==(const HostReachabilityRecord&, const HostReachabilityRecord&) = default;
};

struct ThroughputRecord {
    std::optional<std::string> url;
    std::optional<std::string> pod;
    std::optional<double> speed;  // Mbit/s
    std::optional<double> totalMegabytesDownloaded;
    friend bool operator==(const ThroughputRecord&, const ThroughputRecord&) = default;
};

struct LatencyRecord {
    std::string url;
    double timeout = 0;  // seconds
    std::int16_t packetsLost = 0;
    std::int16_t totalAttempts = 0;
    std::vector<double> latencies;  // milliseconds
    friend bool operator==(const LatencyRecord&, const LatencyRecord&) = default;
};

struct OlvaneTestRecord {
    bool foundOlvaneService = false;
    friend bool operator==(const OlvaneTestRecord&, const OlvaneTestRecord&) = default;
};

struct CellularNetworkRecord {
    std::optional<std::string> carrier;
    std::optional<std::string> radioTechnology;
    std::int16_t signalStrength = 0;
    friend bool operator==(const CellularNetworkRecord&, const CellularNetworkRecord&) = default;
};

// The joined Wi-Fi network. "frequency" and band carry the same text.
struct WirelessNetworkRecord {
    std::optional<std::string> ssid;  // only valid UTF-8 names
    std::optional<std::string> phyMode;
    std::optional<std::string> frequency;
    std::optional<std::string> band;
    std::optional<std::int16_t> channel;
    std::int16_t rssi = 0;
    std::int16_t noise = 0;
    std::int16_t transferRate = 0;
    friend bool operator==(const WirelessNetworkRecord&, const WirelessNetworkRecord&) = default;
};

class ResultsStoring {
public:
    virtual ~ResultsStoring() = default;

    // Each appends one child record to the run's ordered relation of its kind.
    virtual void insertHostReachabilityTest(NetworkTestResult& sourceTest, HostReachabilityRecord record) = 0;
    virtual void insertThroughputTest(NetworkTestResult& sourceTest, ThroughputRecord record) = 0;
    virtual void insertLatencyTest(NetworkTestResult& sourceTest, LatencyRecord record) = 0;
    virtual void insertOlvaneTest(NetworkTestResult& sourceTest, OlvaneTestRecord record) = 0;
    // Make the run's one cellular / Wi-Fi network (replacing an earlier one).
    virtual void setCellularNetwork(NetworkTestResult& sourceTest, CellularNetworkRecord record) = 0;
    virtual void setWirelessNetwork(NetworkTestResult& sourceTest, WirelessNetworkRecord record) = 0;
    // Sets the run's collectedInternalMetrics flag.
    virtual void markCollectedInternalMetrics(NetworkTestResult& sourceTest) = 0;
    // When the run has a Wi-Fi network: sets its dualbandChannel and the run's
    // collectedDualbandInfo flag and answers true; otherwise changes nothing.
    virtual bool setDualbandChannel(NetworkTestResult& sourceTest, std::int16_t channel) = 0;
    // Saves pending changes, when there are any.
    virtual void save() = 0;

    // The installed store, else ResultsStorageManager::shared().
    static std::shared_ptr<ResultsStoring> shared();
    static void setShared(std::shared_ptr<ResultsStoring> store);
};

}  // namespace linkprobekit
