#include "LinkprobeKit/ResultsStoring.hpp"

#include <mutex>

#include "LinkprobeKit/ResultsStorageManager.hpp"

namespace linkprobekit {

namespace {
std::mutex sharedMutex;
std::shared_ptr<ResultsStoring>& sharedStore() {
    // Never destroyed: worker threads may still use it while the process exits.
    static auto& store = *new std::shared_ptr<ResultsStoring>;
    return store;
}
}  // namespace

std::shared_ptr<ResultsStoring> ResultsStoring::shared() {
    {
        std::lock_guard lock(sharedMutex);
        if (sharedStore()) return sharedStore();
    }
    return ResultsStorageManager::shared();
}

void ResultsStoring::setShared(std::shared_ptr<ResultsStoring> store) {
    std::lock_guard lock(sharedMutex);
    sharedStore() = std::move(store);
}

}  // namespace linkprobekit
