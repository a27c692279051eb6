/*
 * Wraps the platform's device handle for callers and keeps a mocked flag in the standard user
 * defaults, false while unset. exhibd() does not consult that flag: it gives the platform's
 * device, or null without a handle.
 */
#include "VitrineCore/ManagedDevice.hpp"

#include "Exhibra/EXBManagedDevice.hpp"
#include "Orbis/UserDefaults.hpp"
#include "VitrineCore/PlatformManagedDevice.hpp"

namespace vitrinecore {

std::shared_ptr<DemoDeviceManagable> ManagedDevice::exhibd() {
    std::shared_ptr<exhibra::EXBManagedDevice> handle = exhibra::EXBManagedDevice::sharedInstance();
    if (!handle) return nullptr;
    return std::make_shared<PlatformManagedDevice>(std::move(handle));
}

bool ManagedDevice::isMocked() {
    return orbis::UserDefaults::standard().boolean(isMockedKey).value_or(false);
}

void ManagedDevice::setIsMocked(bool isMocked) {
    orbis::UserDefaults::standard().set(isMockedKey, isMocked);
}

}  // namespace vitrinecore
