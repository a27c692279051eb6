#pragma once
// The library's one results store: the container "ResultsModel" on a SQLite
// file (by default <data root>/Library/Application Support/ResultsModel.sqlite),
// its main-queue view context, new run records and saves. A store written
// with model version 1 is migrated when it is opened; an unusable file is
// moved aside and a new store started. A file that cannot be opened for a
// full disk, an I/O or permission error is left as it is: the store is
// unavailable (no new run, no earlier results) and opened again at the next
// use. Use it on the main queue only.
//
//   auto store = linkprobekit::ResultsStorageManager::shared();
//   auto run = store->newSourceTestResult();
//   run->setManualTest(false);
//   run->setTestDate(orbis::Clock::current().now());
//   for (auto& [test, result] : results)
//       if (auto* savable = linkprobekit::savableResult(result)) savable->saveResult(*run);
//   store->save();

#include <filesystem>
#include <memory>
#include <optional>

#include "LinkprobeKit/ResultsModel.hpp"
#include "LinkprobeKit/ResultsStoring.hpp"

namespace stowage {
class PersistentContainer;
}

namespace linkprobekit {

class ResultsStorageManager : public ResultsStoring {
public:
    // Made on first use (and installed as ResultsStoring::shared()).
    static std::shared_ptr<ResultsStorageManager> shared();

    // Opens the store at the file (the default location without one); one
    // that cannot be opened is logged and left unavailable.
    explicit ResultsStorageManager(std::optional<std::filesystem::path> storeFile = std::nullopt);
    ~ResultsStorageManager() override;

    stowage::PersistentContainer& persistentContainer() { return *persistentContainer_; }
    // Whether the store is open, trying once more to open it when not
    // (a failure is logged: "The network check results are unavailable: ...").
    bool isAvailable();

    // Saves the view context when it has changes. A failure is logged; the
    // changes stay and the next save() tries again.
    void save() override;
    // False also while the store is unavailable.
    bool hasPreviousResults();
    // A new, empty run in the view context (not saved); none while the store
    // is unavailable.
    std::shared_ptr<NetworkTestResult> newSourceTestResult();

    void insertHostReachabilityTest(NetworkTestResult& sourceTest, HostReachabilityRecord record) override;
    void insertThroughputTest(NetworkTestResult& sourceTest, ThroughputRecord record) override;
    void insertLatencyTest(NetworkTestResult& sourceTest, LatencyRecord record) override;
    void insertOlvaneTest(NetworkTestResult& sourceTest, OlvaneTestRecord record) override;
    // An earlier network of the run is deleted with the new one set.
    void setCellularNetwork(NetworkTestResult& sourceTest, CellularNetworkRecord record) override;
    void setWirelessNetwork(NetworkTestResult& sourceTest, WirelessNetworkRecord record) override;
    void markCollectedInternalMetrics(NetworkTestResult& sourceTest) override;
    bool setDualbandChannel(NetworkTestResult& sourceTest, std::int16_t channel) override;

private:
    std::unique_ptr<stowage::PersistentContainer> persistentContainer_;
};

}  // namespace linkprobekit
