#include "Exhibra/EXBManagedDevice.hpp"

#include <mutex>
#include <set>
#include <system_error>

#include "Exhibra/ProvisionedManagedDevice.hpp"

namespace exhibra {
namespace {

struct Installed {
    std::mutex mutex;
    std::optional<std::shared_ptr<EXBManagedDevice>> handle;
    std::set<std::filesystem::path> swept;  // state files whose leftovers are gone
};

Installed& installed() {
    static auto* shared = new Installed;  // never destroyed: handles may be asked for at exit
    return *shared;
}

}  // namespace

std::shared_ptr<EXBManagedDevice> EXBManagedDevice::sharedInstance() {
    {
        std::lock_guard lock(installed().mutex);
        if (installed().handle) return *installed().handle;
    }
    std::filesystem::path file = ProvisionedManagedDevice::defaultStateFile();
    {
        // The first handle of the process clears what a killed writer left,
        // also when nothing is written afterwards.
        std::lock_guard lock(installed().mutex);
        if (installed().swept.insert(file).second) ProvisionedManagedDevice::removeAbandonedTemporaries(file);
    }
    std::error_code error;
    if (!std::filesystem::is_regular_file(file, error)) return nullptr;
    return std::make_shared<ProvisionedManagedDevice>(std::move(file));
}

void EXBManagedDevice::setSharedInstance(std::optional<std::shared_ptr<EXBManagedDevice>> handle) {
    std::lock_guard lock(installed().mutex);
    installed().handle = std::move(handle);
}

}  // namespace exhibra
