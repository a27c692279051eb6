#pragma once
// The store-demo daemon's fourteen operations. Each is synchronous and
// answers the daemon's result directly: a Bool is the daemon's success, or
// for the three queries (isEnrolled, isContentFrozen, isContentFrozen_xpc)
// the state asked about. Nothing here throws.
//
// Conformers: the platform daemon's handle (PlatformManagedDevice, handed out
// by ManagedDevice::exhibd()) and the stored mock (MockedExhibd).

#include <cstdint>
#include <optional>
#include <string>

#include "VitrineCore/DemoDeviceOptions.hpp"

namespace vitrinecore {

class DemoDeviceManagable {
public:
    virtual ~DemoDeviceManagable() = default;

    virtual bool prepare() = 0;
    // A password of std::nullopt is sent as no password, never as an empty text.
    virtual bool prepare(const std::string& withWiFi, const std::optional<std::string>& password) = 0;
    virtual bool isEnrolled() = 0;
    virtual bool isContentFrozen() = 0;
    virtual bool isContentFrozen_xpc() = 0;
    // The argument asks to erase the demo content.
    virtual bool unenroll(bool eraseDemoContent) = 0;
    virtual std::optional<DemoDeviceOptions> getDeviceOptions() = 0;
    virtual bool setStoreOpenAt(std::int64_t openHour, std::int64_t openMinute, std::int64_t closeHour,
                                std::int64_t closeMinute) = 0;
    virtual bool setIdleDelay(std::int64_t idleDelay) = 0;
    virtual std::optional<std::string> getStoreID() = 0;
    virtual bool configureWiFi(const std::string& networkName, const std::optional<std::string>& password) = 0;
    virtual bool cancelOperation() = 0;
    virtual bool lockDemoContent() = 0;
    virtual bool unlockDemoContent() = 0;

    // True only when this conformer's own getDeviceOptions() gives options
    // whose enableOnDeviceUnenroll is true.
    bool canUnenroll();
};

}  // namespace vitrinecore
