#pragma once
// This device and this application as the administration screens describe
// them, read on Linux:
//
//   device name      "DeviceName" of the device facts (Sysoracle), else the host name
//   OS name          NAME of os-release, else "Linux"
//   OS version       VERSION_ID of os-release, else its VERSION, else the kernel release
//   app version      the main bundle's "BundleShortVersionString" / "BundleVersion"
//   serial number    the application's current device record ("" when unknown)
//   battery          the first battery of the power-supply class in sysfs
//   disk             the file system holding the data root
//   vendor id        a UUID made on first use and kept in the standard user defaults
//
// The file locations are settable for tests. Main thread only.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "Vitrine/Utilities/Localized.hpp"
#include "VitrineCore/EnrolledDeviceInfo.hpp"

namespace vitrine {

enum class BatteryState { unknown = 0, unplugged = 1, charging = 2, full = 3 };

struct BatteryStatus {
    BatteryState state = BatteryState::unknown;
    float level = -1;  // 0...1; -1 when unknown
};

struct DiskSpace {
    std::int64_t capacity = 0;   // bytes
    std::int64_t available = 0;  // bytes free for the application
};

class DeviceFacts {
public:
    DeviceFacts() = delete;

    static std::string deviceName();
    static std::string systemName();
    static std::string systemVersion();
    // The first power supply of type "Battery": its "status" and "capacity".
    static BatteryStatus battery();
    // Of the data root's file system; none when it cannot be read.
    static std::optional<DiskSpace> diskSpace();
    // Upper-case hyphenated UUID text; none when none could be made or kept.
    static std::optional<std::string> vendorIdentifier();

    static constexpr const char* vendorIdentifierKey = "VendorIdentifier";

    // For tests: nullopt restores the system's location.
    static void setSysfsRoot(std::optional<std::filesystem::path> root);      // default "/sys"
    static void setOSReleaseFile(std::optional<std::filesystem::path> file);  // default /etc, else /usr/lib
};

struct SystemInfo {
    std::string deviceName;
    std::string systemVersion;
    std::optional<std::string> applicationVersion;
    std::optional<std::string> applicationBuild;
    std::string serialNumber;

    // Read from the device and the main bundle now.
    SystemInfo();

    // The battery row's text: "100% (Full)" when full, "Unknown" when
    // unknown, else the level as a whole percentage ("n/a" without one).
    static std::string batteryLevelDescription(BatteryState state, float level);
};

// This device as the service lists enrolled devices.
vitrinecore::EnrolledDeviceInfo infoFromLocalDevice();

}  // namespace vitrine
