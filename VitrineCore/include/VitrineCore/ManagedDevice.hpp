#pragma once
// The entry point to the store-demo daemon. Nothing is cached: each call of
// exhibd() asks the platform again and each read of isMocked() reads the
// user defaults again.

#include <memory>

#include "VitrineCore/DemoDeviceManagable.hpp"

namespace vitrinecore {

class ManagedDevice {
public:
    ManagedDevice() = delete;

    // The platform daemon's handle; nullptr when the platform gives none.
    // Always the platform's, never the mock, whatever isMocked() says.
    static std::shared_ptr<DemoDeviceManagable> exhibd();

    // The debug switch stored under "ExhibdMocked" in the standard user
    // defaults; false when nothing is stored.
    static bool isMocked();
    static void setIsMocked(bool isMocked);

    static constexpr const char* isMockedKey = "ExhibdMocked";
};

}  // namespace vitrinecore
