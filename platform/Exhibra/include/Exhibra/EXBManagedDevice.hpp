#pragma once
// The store-demo daemon's handle. Every message is synchronous and answers
// the daemon's result directly: a Bool is the daemon's success, or for the
// three queries (isEnrolled, isContentFrozen, isContentFrozen_xpc) the state
// asked about.
//
// sharedInstance() answers the daemon of this device, or nothing when the
// device runs without one. It is asked anew at every call: nothing is cached.
// On Linux the daemon is the provisioned state file of
// ProvisionedManagedDevice; tests install a handle of their own with
// setSharedInstance().
//
// Which thread calls a message is the caller's choice; handles are safe to
// use from any thread.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "BedrockValue/Value.hpp"

namespace exhibra {

class EXBManagedDevice {
public:
    virtual ~EXBManagedDevice() = default;

    // The daemon's handle; nullptr when the platform gives none.
    static std::shared_ptr<EXBManagedDevice> sharedInstance();
    // Makes sharedInstance() answer `handle` (which may be nullptr: no
    // daemon); std::nullopt goes back to the provisioned state file.
    static void setSharedInstance(std::optional<std::shared_ptr<EXBManagedDevice>> handle);

    virtual bool prepare() = 0;
    // A password of std::nullopt is no password object at all, never an empty one.
    virtual bool prepareWithWiFi(const std::string& networkName, const std::optional<std::string>& password) = 0;
    virtual bool isEnrolled() = 0;
    virtual bool isContentFrozen() = 0;
    virtual bool isContentFrozen_xpc() = 0;
    virtual bool unenroll(bool eraseDemoContent) = 0;
    // The daemon's device-options dictionary; nothing when it has none.
    virtual std::optional<bedrock::Dictionary> getDeviceOptions() = 0;
    virtual bool setStoreOpenAt(std::int64_t openHour, std::int64_t openMinute, std::int64_t closeHour,
                                std::int64_t closeMinute) = 0;
    virtual bool setIdleDelay(std::int64_t idleDelay) = 0;
    virtual std::optional<std::string> getStoreID() = 0;
    virtual bool configureWiFi(const std::string& networkName, const std::optional<std::string>& password) = 0;
    virtual bool cancelOperation() = 0;
    virtual bool lockDemoContent() = 0;
    virtual bool unlockDemoContent() = 0;
};

}  // namespace exhibra
