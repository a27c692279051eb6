#include "LinkprobeKit/ResultsStoring.hpp"

#include <mutex>

#include "LinkprobeKit/ResultsStorageManager.hpp"

namespace linkprobekit {

namespace {
std::mutex sharedMutex;
std::shared_ptr<ResultsStoring>& sharedStore() {
    static std::shared_ptr<ResultsStoring> store;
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
