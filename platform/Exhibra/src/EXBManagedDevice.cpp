#include "Exhibra/EXBManagedDevice.hpp"

#include <mutex>
#include <system_error>

#include "Exhibra/ProvisionedManagedDevice.hpp"

namespace exhibra {
namespace {

struct Installed {
    std::mutex mutex;
    std::optional<std::shared_ptr<EXBManagedDevice>> handle;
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
    std::error_code error;
    if (!std::filesystem::is_regular_file(file, error)) return nullptr;
    return std::make_shared<ProvisionedManagedDevice>(std::move(file));
}

void EXBManagedDevice::setSharedInstance(std::optional<std::shared_ptr<EXBManagedDevice>> handle) {
    std::lock_guard lock(installed().mutex);
    installed().handle = std::move(handle);
}

}  // namespace exhibra
