/*
 * Adapts the platform's device handle to the interface used by the rest of the library. Calls go
 * straight to the handle with their arguments unchanged, and no result is kept between calls. Only
 * getDeviceOptions does work of its own, turning the handle's dictionary into typed options.
 */
#include "VitrineCore/PlatformManagedDevice.hpp"

namespace vitrinecore {

// The handle must not be null, since the methods use it unchecked; ManagedDevice::exhibd() returns
// early rather than pass a null one.
PlatformManagedDevice::PlatformManagedDevice(std::shared_ptr<exhibra::EXBManagedDevice> handle)
    : handle_(std::move(handle)) {}

bool PlatformManagedDevice::prepare() {
    return handle_->prepare();
}

bool PlatformManagedDevice::prepare(const std::string& withWiFi, const std::optional<std::string>& password) {
    return handle_->prepareWithWiFi(withWiFi, password);
}

bool PlatformManagedDevice::isEnrolled() {
    return handle_->isEnrolled();
}
bool PlatformManagedDevice::isContentFrozen() {
    return handle_->isContentFrozen();
}
bool PlatformManagedDevice::isContentFrozen_xpc() {
    return handle_->isContentFrozen_xpc();
}
bool PlatformManagedDevice::unenroll(bool eraseDemoContent) {
    return handle_->unenroll(eraseDemoContent);
}

// nullopt has two causes that a caller cannot tell apart: the handle gave no dictionary, or
// DemoDeviceOptions threw while reading it.
std::optional<DemoDeviceOptions> PlatformManagedDevice::getDeviceOptions() {
    std::optional<bedrock::Dictionary> dictionary = handle_->getDeviceOptions();
    if (!dictionary) return std::nullopt;
    try {
        return DemoDeviceOptions(*dictionary);
    } catch (...) {
        // Options the daemon gives in a form we cannot read count as none.
        return std::nullopt;
    }
}

// All four numbers have the same type, so the compiler will not notice a swapped pair; the order
// is opening hour and minute, then closing.
bool PlatformManagedDevice::setStoreOpenAt(std::int64_t openHour, std::int64_t openMinute, std::int64_t closeHour,
                                           std::int64_t closeMinute) {
    return handle_->setStoreOpenAt(openHour, openMinute, closeHour, closeMinute);
}

bool PlatformManagedDevice::setIdleDelay(std::int64_t idleDelay) {
    return handle_->setIdleDelay(idleDelay);
}
std::optional<std::string> PlatformManagedDevice::getStoreID() {
    return handle_->getStoreID();
}

bool PlatformManagedDevice::configureWiFi(const std::string& networkName, const std::optional<std::string>& password) {
    return handle_->configureWiFi(networkName, password);
}

bool PlatformManagedDevice::cancelOperation() {
    return handle_->cancelOperation();
}
bool PlatformManagedDevice::lockDemoContent() {
    return handle_->lockDemoContent();
}
bool PlatformManagedDevice::unlockDemoContent() {
    return handle_->unlockDemoContent();
}

}  // namespace vitrinecore
