/*
 * Supplies the description of the device the app works with, either the real one or a mocked one,
 * as a flag in user defaults decides. Both records live in one process-wide store, are filled on
 * first use and are copied out under its mutex. The mocked record starts from the saved JSON and
 * falls back to the real record. setRealDevice and setMockedDevice change memory only; saving is a
 * separate step.
 */
#include "Kerrow/DeviceInfo.hpp"

#include <mutex>

#include "Kerrow/DeviceModel.hpp"
#include "Orbis/Locale.hpp"
#include "Orbis/ProcessInfo.hpp"
#include "Orbis/UI/Device.hpp"
#include "Orbis/UserDefaults.hpp"

namespace kerrow {
namespace {

DeviceInfo makeRealDevice() {
    DeviceInfo device;
    device.model = modelCode(orbis::ui::Device::current());
    device.countryCode = orbis::Locale::current().regionCode();
    orbis::OperatingSystemVersion version = orbis::ProcessInfo::operatingSystemVersion();
    device.os.emplace_back(PlatformType::Orbis,
                           SoftwareVersion{version.majorVersion, version.minorVersion, version.patchVersion});
    return device;
}

// The Locked helpers expect the caller to hold the mutex and must not take it themselves, since
// std::mutex is not recursive.
struct Records {
    std::mutex mutex;
    std::optional<DeviceInfo> real;
    std::optional<DeviceInfo> mocked;

    DeviceInfo& realLocked() {
        if (!real) real = makeRealDevice();
        return *real;
    }
    DeviceInfo& mockedLocked() {
        if (!mocked) {
            mocked = DeviceInfo::loadFromUserDefaults();
            // The fallback stores a copy, so a later setRealDevice does not reach a mocked record
            // that is already filled.
            if (!mocked) mocked = realLocked();
        }
        return *mocked;
    }
};

Records& records() {
    // Never destroyed, so threads still running at process exit can use it.
    static auto* shared = new Records();
    return *shared;
}

}  // namespace

DeviceInfo DeviceInfo::realDevice() {
    std::lock_guard lock(records().mutex);
    return records().realLocked();
}

// A record set before the first read keeps makeRealDevice from running.
void DeviceInfo::setRealDevice(DeviceInfo device) {
    std::lock_guard lock(records().mutex);
    records().real = std::move(device);
}

DeviceInfo DeviceInfo::mockedDevice() {
    std::lock_guard lock(records().mutex);
    return records().mockedLocked();
}

void DeviceInfo::setMockedDevice(DeviceInfo device) {
    std::lock_guard lock(records().mutex);
    records().mocked = std::move(device);
}

bool DeviceInfo::isMocked() {
    return orbis::UserDefaults::standard().boolean(isMockedKey).value_or(false);
}

void DeviceInfo::setIsMocked(bool mocked) {
    orbis::UserDefaults::standard().set(isMockedKey, mocked);
}

DeviceInfo DeviceInfo::currentDevice() {
    // The flag is read before the mutex is taken, so a switch in between shows on the next call.
    return isMocked() ? mockedDevice() : realDevice();
}

std::optional<std::string> DeviceInfo::modelDescription() const {
    if (!model) return std::nullopt;
    return DeviceModel::fromString(*model).description();
}

std::optional<OSInfo> DeviceInfo::osForPlatform(PlatformType platform) const {
    // The first entry wins when a platform is listed twice.
    for (const OSInfo& info : os)
        if (info.type == platform) return info;
    return std::nullopt;
}

DeviceInfo DeviceInfo::decode(bedrock::Decoder& decoder) {
    auto container = decoder.container();
    DeviceInfo device;
    device.serialNumber = container.decodeIfPresent<std::string>("serialNumber");
    device.model = container.decodeIfPresent<std::string>("model");
    device.countryCode = container.decodeIfPresent<std::string>("countryCode");
    device.bluetoothOn = container.decodeIfPresent<bool>("bluetoothOn");
    device.batteryRemaining = container.decodeIfPresent<float>("batteryRemaining");
    // The one key decoded as required; the others may be absent.
    device.os = container.decode<std::vector<OSInfo>>("os");
    return device;
}

void DeviceInfo::encode(bedrock::Encoder& encoder) const {
    auto container = encoder.container();
    container.encodeIfPresent("serialNumber", serialNumber);
    container.encodeIfPresent("model", model);
    container.encodeIfPresent("countryCode", countryCode);
    container.encodeIfPresent("bluetoothOn", bluetoothOn);
    container.encodeIfPresent("batteryRemaining", batteryRemaining);
    container.encode("os", os);
}

}  // namespace kerrow
