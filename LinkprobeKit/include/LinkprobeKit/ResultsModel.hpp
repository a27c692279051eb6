#pragma once
// The stored network check results: the object model "ResultsModel"
// (version 2) and one record class per entity. A run (NetworkTestResult)
// owns ordered lists of throughput, latency, host reachability and
// zero-configuration records and at most one Wi-Fi and one cellular record;
// deleting a run deletes them with it. See docs/linkprobekit-results.md.
//
// Records live in the view context of ResultsStorageManager and are used on
// the main queue only. Setters never save.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Orbis/Location/GeoLocation.hpp"
#include "Stowage/ManagedObject.hpp"
#include "Stowage/Predicate.hpp"

namespace stowage {
class ManagedObjectModel;
class MigrationContext;
}  // namespace stowage

namespace kerrow {
struct Store;
enum class StoreSelectionMethod;
}  // namespace kerrow

namespace linkprobekit {

class ResultScore;
enum class ResultTier;

// Typed reads and writes shared by the record classes. A stored value of
// another kind reads as absent (texts, dates, data) or as the attribute's
// default (numbers and flags).
class ResultsRecord : public stowage::ManagedObject {
protected:
    std::optional<std::string> text(std::string_view key) const;
    void setText(std::string_view key, const std::optional<std::string>& text);
    bool flag(std::string_view key) const;
    void setFlag(std::string_view key, bool value);
    std::int16_t int16(std::string_view key, std::int16_t fallback = 0) const;
    void setInt16(std::string_view key, std::int16_t value);
    double real(std::string_view key) const;
    // Non-finite values are stored as 0.
    void setReal(std::string_view key, double value);

    template <class T>
    std::vector<std::shared_ptr<T>> members(std::string_view key) const {
        std::vector<std::shared_ptr<T>> typed;
        for (auto& object : objects(key))
            if (auto member = std::dynamic_pointer_cast<T>(object)) typed.push_back(std::move(member));
        return typed;
    }
};

class NetworkTestResult;

// A child record: the run it belongs to.
class ResultsChildRecord : public ResultsRecord {
public:
    std::shared_ptr<NetworkTestResult> sourceTest() const;
    // Also adds this record at the end of the run's list (or sets it as the
    // run's network).
    void setSourceTest(const std::shared_ptr<NetworkTestResult>& run);
};

class ThroughputTestResult : public ResultsChildRecord {
public:
    static const char* entityName() { return "ThroughputTestResult"; }
    static stowage::FetchRequest fetchRequest() { return stowage::FetchRequest(entityName()); }
    std::optional<std::string> url() const { return text("url"); }
    void setUrl(const std::optional<std::string>& value) { setText("url", value); }
    std::optional<std::string> pod() const { return text("pod"); }
    void setPod(const std::optional<std::string>& value) { setText("pod", value); }
    double speed() const { return real("speed"); }  // Mbit/s
    void setSpeed(double value) { setReal("speed", value); }
    double totalMegabytesDownloaded() const { return real("totalMegabytesDownloaded"); }
    void setTotalMegabytesDownloaded(double value) { setReal("totalMegabytesDownloaded", value); }
};

class LatencyTestResult : public ResultsChildRecord {
public:
    static const char* entityName() { return "LatencyTestResult"; }
    static stowage::FetchRequest fetchRequest() { return stowage::FetchRequest(entityName()); }
    std::optional<std::string> url() const { return text("url"); }
    void setUrl(const std::optional<std::string>& value) { setText("url", value); }
    double timeout() const { return real("timeout"); }
    void setTimeout(double value) { setReal("timeout", value); }
    std::int16_t packetsLost() const { return int16("packetsLost"); }
    void setPacketsLost(std::int16_t value) { setInt16("packetsLost", value); }
    std::int16_t totalAttempts() const { return int16("totalAttempts"); }
    void setTotalAttempts(std::int16_t value) { setInt16("totalAttempts", value); }
    // Round-trip times in milliseconds, in the order received. Stored as an
    // array of reals; anything else reads as absent.
    std::optional<std::vector<double>> latencies() const;
    void setLatencies(const std::optional<std::vector<double>>& value);
};

class HostReachabilityTestResult : public ResultsChildRecord {
public:
    static const char* entityName() { return "HostReachabilityTestResult"; }
    static stowage::FetchRequest fetchRequest() { return stowage::FetchRequest(entityName()); }
    std::optional<std::string> url() const { return text("url"); }
    void setUrl(const std::optional<std::string>& value) { setText("url", value); }
    std::optional<std::string> connectionType() const { return text("connectionType"); }
    void setConnectionType(const std::optional<std::string>& value) { setText("connectionType", value); }
    bool reachable() const { return flag("reachable"); }
    void setReachable(bool value) { setFlag("reachable", value); }
};

class OlvaneTestResult : public ResultsChildRecord {
public:
    static const char* entityName() { return "OlvaneTestResult"; }
    static stowage::FetchRequest fetchRequest() { return stowage::FetchRequest(entityName()); }
    bool foundOlvaneService() const { return flag("foundOlvaneService"); }
    void setFoundOlvaneService(bool value) { setFlag("foundOlvaneService", value); }
};

class WirelessNetwork : public ResultsChildRecord {
public:
    static const char* entityName() { return "WirelessNetwork"; }
    static stowage::FetchRequest fetchRequest() { return stowage::FetchRequest(entityName()); }
    static constexpr std::int16_t noDualbandChannel = -1;

    std::optional<std::string> ssid() const { return text("ssid"); }
    void setSsid(const std::optional<std::string>& value) { setText("ssid", value); }
    std::optional<std::string> bssid() const { return text("bssid"); }
    void setBssid(const std::optional<std::string>& value) { setText("bssid", value); }
    std::optional<std::string> band() const { return text("band"); }
    void setBand(const std::optional<std::string>& value) { setText("band", value); }
    std::optional<std::string> frequency() const { return text("frequency"); }
    void setFrequency(const std::optional<std::string>& value) { setText("frequency", value); }
    std::optional<std::string> phyMode() const { return text("phyMode"); }
    void setPhyMode(const std::optional<std::string>& value) { setText("phyMode", value); }
    std::int16_t channel() const { return int16("channel"); }
    void setChannel(std::int16_t value) { setInt16("channel", value); }
    // -1 (the default): no channel on the other band.
    std::int16_t dualbandChannel() const { return int16("dualbandChannel", noDualbandChannel); }
    void setDualbandChannel(std::int16_t value) { setInt16("dualbandChannel", value); }
    std::int16_t rssi() const { return int16("rssi"); }
    void setRssi(std::int16_t value) { setInt16("rssi", value); }
    std::int16_t noise() const { return int16("noise"); }
    void setNoise(std::int16_t value) { setInt16("noise", value); }
    std::int16_t transferRate() const { return int16("transferRate"); }
    void setTransferRate(std::int16_t value) { setInt16("transferRate", value); }
    std::int16_t transmitPower() const { return int16("transmitPower"); }
    std::optional<std::string> globalIP() const { return text("globalIP"); }
    std::optional<std::string> clientIP() const { return text("clientIP"); }
    std::optional<std::string> ipString() const { return text("ipString"); }
    bool collectedInternalMetrics() const { return flag("collectedInternalMetrics"); }
};

class CellularNetwork : public ResultsChildRecord {
public:
    static const char* entityName() { return "CellularNetwork"; }
    static stowage::FetchRequest fetchRequest() { return stowage::FetchRequest(entityName()); }
    std::optional<std::string> carrier() const { return text("carrier"); }
    void setCarrier(const std::optional<std::string>& value) { setText("carrier", value); }
    std::optional<std::string> radioTechnology() const { return text("radioTechnology"); }
    void setRadioTechnology(const std::optional<std::string>& value) { setText("radioTechnology", value); }
    std::int16_t signalStrength() const { return int16("signalStrength"); }
    void setSignalStrength(std::int16_t value) { setInt16("signalStrength", value); }
};

// One stored check run.
class NetworkTestResult : public ResultsRecord {
public:
    static const char* entityName() { return "NetworkTestResult"; }
    static stowage::FetchRequest fetchRequest() { return stowage::FetchRequest(entityName()); }

    std::optional<std::string> id() const { return text("id"); }
    std::optional<bedrock::Date> testDate() const;
    void setTestDate(const std::optional<bedrock::Date>& date);
    std::optional<std::string> storeID() const { return text("storeID"); }
    void setStoreID(const std::optional<std::string>& value) { setText("storeID", value); }
    std::optional<std::string> storeType() const { return text("storeType"); }
    std::optional<std::string> storeSelectionMethodRaw() const { return text("storeSelectionMethodRaw"); }
    void setStoreSelectionMethodRaw(const std::optional<std::string>& value) {
        setText("storeSelectionMethodRaw", value);
    }
    std::optional<bedrock::Data> userSelectedStoreData() const;
    void setUserSelectedStoreData(const std::optional<bedrock::Data>& data);
    std::optional<std::string> token() const { return text("token"); }
    bool manualTest() const { return flag("manualTest"); }
    void setManualTest(bool value) { setFlag("manualTest", value); }
    bool collectedDualbandInfo() const { return flag("collectedDualbandInfo"); }
    void setCollectedDualbandInfo(bool value) { setFlag("collectedDualbandInfo", value); }
    bool collectedInternalMetrics() const { return flag("collectedInternalMetrics"); }
    void setCollectedInternalMetrics(bool value) { setFlag("collectedInternalMetrics", value); }
    // Stored as {"latitude": real, "longitude": real}; anything else, or
    // coordinates out of range, reads as absent.
    std::optional<orbis::GeoLocation> location() const;
    void setLocation(const std::optional<orbis::GeoLocation>& location);
    std::optional<std::string> gpsDeterminedCountry() const { return text("gpsDeterminedCountry"); }
    void setGpsDeterminedCountry(const std::optional<std::string>& value) { setText("gpsDeterminedCountry", value); }
    std::optional<std::string> gpsDeterminedStoreAddress() const { return text("gpsDeterminedStoreAddress"); }
    void setGpsDeterminedStoreAddress(const std::optional<std::string>& value) {
        setText("gpsDeterminedStoreAddress", value);
    }
    std::optional<std::string> userGivenStoreBrand() const { return text("userGivenStoreBrand"); }
    void setUserGivenStoreBrand(const std::optional<std::string>& value) { setText("userGivenStoreBrand", value); }
    std::optional<std::string> userGivenStoreAddress() const { return text("userGivenStoreAddress"); }
    void setUserGivenStoreAddress(const std::optional<std::string>& value) { setText("userGivenStoreAddress", value); }
    std::optional<std::string> userGivenStoreCountry() const { return text("userGivenStoreCountry"); }
    void setUserGivenStoreCountry(const std::optional<std::string>& value) { setText("userGivenStoreCountry", value); }

    // Ordered children (elements of another class are left out).
    std::vector<std::shared_ptr<ThroughputTestResult>> throughputTests() const {
        return members<ThroughputTestResult>("throughputTests");
    }
    std::vector<std::shared_ptr<LatencyTestResult>> latencyTests() const {
        return members<LatencyTestResult>("latencyTests");
    }
    std::vector<std::shared_ptr<HostReachabilityTestResult>> reachabilityTests() const {
        return members<HostReachabilityTestResult>("reachabilityTests");
    }
    std::vector<std::shared_ptr<OlvaneTestResult>> olvaneTests() const {
        return members<OlvaneTestResult>("olvaneTests");
    }
    std::shared_ptr<WirelessNetwork> wirelessNetwork() const;
    void setWirelessNetwork(const std::shared_ptr<WirelessNetwork>& network);
    std::shared_ptr<CellularNetwork> cellularNetwork() const;
    void setCellularNetwork(const std::shared_ptr<CellularNetwork>& network);

    // A new child record in this run's context, added at the end of the
    // run's list of its kind (or set as its network).
    template <class T>
    std::shared_ptr<T> makeChild();

    // Derived values (computed on each read; see ResultScore).
    ResultScore score();
    ResultTier tier();
    std::string title();
    std::optional<kerrow::StoreSelectionMethod> storeSelectionMethod() const;
    void setStoreSelectionMethod(const std::optional<kerrow::StoreSelectionMethod>& method);
    std::optional<kerrow::Store> userSelectedStore() const;
    void setUserSelectedStore(const std::optional<kerrow::Store>& store);
    bool allHostsReachable() const;
    double averageSpeed() const;
    // Mean latency (ms) per latency target; none when no latency test is
    // stored (or one of another kind is in the list).
    std::optional<std::vector<std::pair<std::string, double>>> averageLatencies() const;
    // The one latency the verdict judges: the highest mean of the targets.
    std::optional<double> judgedLatency() const;
    std::string formattedSpeed() const;
    bool anyOlvaneServicesFound() const;

    // The plain-text report staff share. `now` and `localeIdentifier` default
    // to the current moment and locale.
    std::string emailDescription(std::optional<bedrock::Date> now = std::nullopt,
                                 std::optional<std::string> localeIdentifier = std::nullopt);
};

// The model, made once: version 2 with the migration from version 1.
std::shared_ptr<const stowage::ManagedObjectModel> resultsModel();

// Builds the version-2 graphs of the version-1 results (in one transaction
// with the rest of the store's upgrade).
void migrateResultsFromVersion1(stowage::MigrationContext& migration);

}  // namespace linkprobekit
