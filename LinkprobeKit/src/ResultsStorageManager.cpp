/*
 * Owns the persistent container for run results and offers the calls that create, fill, save and
 * look for them. A caller gets a run from newSourceTestResult(), passes it to the insert and set
 * functions, and then calls save(), since those functions change only the view context. Each of
 * them first resolves the run through storedRun() and does nothing beyond logging when the run has
 * no context. Opening the store is tried at construction and again by later calls that need it.
 */
#include "LinkprobeKit/ResultsStorageManager.hpp"

#include <mutex>

#include "LinkprobeKit/Logger.hpp"
#include "Stowage/ManagedObjectContext.hpp"
#include "Stowage/PersistentContainer.hpp"
#include "Stowage/StoreError.hpp"

namespace linkprobekit {

std::shared_ptr<ResultsStorageManager> ResultsStorageManager::shared() {
    static std::once_flag once;
    // Never destroyed: worker threads may still use it while the process exits.
    static auto& instance = *new std::shared_ptr<ResultsStorageManager>;
    // If the constructor throws, call_once does not count the call as done. The exception reaches
    // the caller, and the next call to shared() tries again.
    std::call_once(once, [] { instance = std::make_shared<ResultsStorageManager>(); });
    return instance;
}

ResultsStorageManager::ResultsStorageManager(std::optional<std::filesystem::path> storeFile)
    : persistentContainer_(std::make_unique<stowage::PersistentContainer>("ResultsModel", resultsModel())) {
    // The path must be set before isAvailable(), which opens the store.
    if (storeFile) persistentContainer_->setStoreFile(*storeFile);
    // The result is not needed here: a failure is logged inside, and later calls try the load
    // again.
    isAvailable();
    if (const auto& aside = persistentContainer_->movedAsideFile())
        logger().error("The results store could not be opened; it was kept as " + aside->string() +
                       " and a new store was started.");
}

// Defined here because destroying the unique_ptr needs the complete PersistentContainer type,
// which this source file includes.
ResultsStorageManager::~ResultsStorageManager() = default;

// Cheap once the store is loaded. Until then each call makes a new attempt and logs its failure.
bool ResultsStorageManager::isAvailable() {
    if (persistentContainer_->isLoaded()) return true;
    if (auto error = persistentContainer_->loadPersistentStores()) {
        logger().error("The network check results are unavailable: " + error.message());
        return false;
    }
    return true;
}

void ResultsStorageManager::save() {
    if (!persistentContainer_->isLoaded()) return;  // nothing to save: no run was made
    auto context = persistentContainer_->viewContext();
    if (!context->hasChanges()) return;
    try {
        context->save();
    } catch (const std::exception& error) {
        // The changes stay in the context; the next save tries them again.
        logError(error, "Saving the network test results failed.");
    }
}

// Only presence matters, so the limit of 1 keeps the count from going through all runs. A store
// that cannot be opened or queried also gives false, the same answer as an empty one.
bool ResultsStorageManager::hasPreviousResults() {
    if (!isAvailable()) return false;
    stowage::FetchRequest request(NetworkTestResult::entityName());
    request.fetchLimit = 1;
    try {
        return persistentContainer_->viewContext()->count(request) > 0;
    } catch (const std::exception& error) {
        logError(error, "Error fetching network test results.",
                 bedrock::Dictionary{{"fetchRequest", "entity: " + request.entityName + ", fetchLimit: 1"}});
        return false;
    }
}

// Returns null when the model lacks the entity or the store cannot be opened, so callers must
// check before passing the run on. The new run is not written until save().
std::shared_ptr<NetworkTestResult> ResultsStorageManager::newSourceTestResult() {
    if (!persistentContainer_->managedObjectModel().entity(NetworkTestResult::entityName()) || !isAvailable())
        return nullptr;
    return persistentContainer_->viewContext()->insertNewObject<NetworkTestResult>(NetworkTestResult::entityName());
}

namespace {

// The run as a record of this store's view context, or none (logged).
std::shared_ptr<NetworkTestResult> storedRun(NetworkTestResult& run, const char* what) {
    // Locking the weak pointer gives null for a run that no shared_ptr owns, where
    // shared_from_this() would throw.
    auto shared = std::dynamic_pointer_cast<NetworkTestResult>(run.weak_from_this().lock());
    if (!shared || !shared->managedObjectContext()) {
        logger().error(std::string("A ") + what + " result was not stored: its run record is not in a results store.");
        return nullptr;
    }
    return shared;
}

// Deletes a run's earlier network (before the new one is linked) so that no
// unlinked record is left behind.
void deleteEarlier(const std::shared_ptr<stowage::ManagedObject>& earlier) {
    // Null is the normal case the first time a run gets a network.
    if (!earlier) return;
    if (auto context = earlier->managedObjectContext()) context->deleteObject(earlier);
}

}  // namespace

void ResultsStorageManager::insertHostReachabilityTest(NetworkTestResult& sourceTest, HostReachabilityRecord record) {
    auto run = storedRun(sourceTest, "host reachability");
    if (!run) return;
    auto child = run->makeChild<HostReachabilityTestResult>();
    child->setReachable(record.reachable);
    child->setUrl(record.url);
}

void ResultsStorageManager::insertThroughputTest(NetworkTestResult& sourceTest, ThroughputRecord record) {
    auto run = storedRun(sourceTest, "throughput");
    if (!run) return;
    auto child = run->makeChild<ThroughputTestResult>();
    // An absent speed is skipped, so the new record keeps the model's default of 0.0. The total
    // below works the same way.
    if (record.speed) child->setSpeed(*record.speed);
    child->setPod(record.pod);
    if (record.totalMegabytesDownloaded) child->setTotalMegabytesDownloaded(*record.totalMegabytesDownloaded);
    child->setUrl(record.url);
}

void ResultsStorageManager::insertLatencyTest(NetworkTestResult& sourceTest, LatencyRecord record) {
    auto run = storedRun(sourceTest, "latency");
    if (!run) return;
    auto child = run->makeChild<LatencyTestResult>();
    child->setLatencies(record.latencies);
    child->setUrl(record.url);
    child->setPacketsLost(record.packetsLost);
    child->setTotalAttempts(record.totalAttempts);
    child->setTimeout(record.timeout);
}

void ResultsStorageManager::insertOlvaneTest(NetworkTestResult& sourceTest, OlvaneTestRecord record) {
    auto run = storedRun(sourceTest, "zero-configuration browse");
    if (!run) return;
    auto child = run->makeChild<OlvaneTestResult>();
    if (!child) return;
    child->setFoundOlvaneService(record.foundOlvaneService);
}

void ResultsStorageManager::setCellularNetwork(NetworkTestResult& sourceTest, CellularNetworkRecord record) {
    auto run = storedRun(sourceTest, "cellular network info");
    if (!run) return;
    // This must come before makeChild(), which links the new record; afterwards cellularNetwork()
    // would no longer lead to the earlier one.
    deleteEarlier(run->cellularNetwork());
    auto network = run->makeChild<CellularNetwork>();
    if (!network) return;
    network->setCarrier(record.carrier);
    network->setRadioTechnology(record.radioTechnology);
    network->setSignalStrength(record.signalStrength);
}

void ResultsStorageManager::setWirelessNetwork(NetworkTestResult& sourceTest, WirelessNetworkRecord record) {
    auto run = storedRun(sourceTest, "Wi-Fi network info");
    if (!run) return;
    deleteEarlier(run->wirelessNetwork());
    auto network = run->makeChild<WirelessNetwork>();
    if (!network) return;
    // Set only once the network record exists, so a failed insert leaves the flag as it was.
    run->setCollectedInternalMetrics(true);
    network->setNoise(record.noise);
    network->setRssi(record.rssi);
    // The record is new, so skipped fields keep their defaults and nothing carries over from the
    // deleted network. A missing channel, for instance, reads as 0.
    if (record.ssid) network->setSsid(record.ssid);
    network->setPhyMode(record.phyMode);
    if (record.frequency) network->setFrequency(record.frequency);
    if (record.channel) network->setChannel(*record.channel);
    network->setBand(record.band);
    network->setTransferRate(record.transferRate);
}

// Marks the run without creating a WirelessNetwork record, unlike setWirelessNetwork().
void ResultsStorageManager::markCollectedInternalMetrics(NetworkTestResult& sourceTest) {
    auto run = storedRun(sourceTest, "Wi-Fi network info");
    if (!run) return;
    run->setCollectedInternalMetrics(true);
}

// Needs an earlier setWirelessNetwork() on the same run and returns false without one, leaving the
// run unchanged. Calling setWirelessNetwork() afterwards replaces the record and loses the channel
// stored here.
bool ResultsStorageManager::setDualbandChannel(NetworkTestResult& sourceTest, std::int16_t channel) {
    auto run = storedRun(sourceTest, "dual-band");
    if (!run) return false;
    auto network = run->wirelessNetwork();
    if (!network) return false;
    run->setCollectedDualbandInfo(true);
    network->setDualbandChannel(channel);
    return true;
}

}  // namespace linkprobekit
