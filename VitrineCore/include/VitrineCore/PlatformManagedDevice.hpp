#pragma once
// The platform daemon's handle as a DemoDeviceManagable: every operation is
// sent to the handle as the message of the same name, arguments and results
// passed through unchanged, on the caller's thread. The device options come
// back as the daemon's dictionary and are converted here; options that
// cannot be converted read as none, silently.

#include <memory>

#include "Exhibra/EXBManagedDevice.hpp"
#include "VitrineCore/DemoDeviceManagable.hpp"

namespace vitrinecore {

class PlatformManagedDevice final : public DemoDeviceManagable {
public:
    // `handle` must not be null.
    explicit PlatformManagedDevice(std::shared_ptr<exhibra::EXBManagedDevice> handle);

    const std::shared_ptr<exhibra::EXBManagedDevice>& handle() const { return handle_; }

    bool prepare() override;
    bool prepare(const std::string& withWiFi, const std::optional<std::string>& password) override;
    bool isEnrolled() override;
    bool isContentFrozen() override;
    bool isContentFrozen_xpc() override;
    bool unenroll(bool eraseDemoContent) override;
    std::optional<DemoDeviceOptions> getDeviceOptions() override;
    bool setStoreOpenAt(std::int64_t openHour, std::int64_t openMinute, std::int64_t closeHour,
                        std::int64_t closeMinute) override;
    bool setIdleDelay(std::int64_t idleDelay) override;
    std::optional<std::string> getStoreID() override;
    bool configureWiFi(const std::string& networkName, const std::optional<std::string>& password) override;
    bool cancelOperation() override;
    bool lockDemoContent() override;
    bool unlockDemoContent() override;

private:
    std::shared_ptr<exhibra::EXBManagedDevice> handle_;
};

}  // namespace vitrinecore
