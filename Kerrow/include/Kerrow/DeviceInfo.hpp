#pragma once
// Facts about a device, as uploaded with every network check result: serial
// number, hardware model, country, Bluetooth state, battery level and
// operating systems.
//
// Two process-wide records: realDevice(), the facts of this machine made on
// first use (model from uname(), the current locale's region, the system
// version), and mockedDevice(), a record testers edit, made on first use from
// user defaults ("MockDeviceInfo") or as a copy of the real one. The flag
// "DeviceInfoMocked" in the standard user defaults picks which of them
// currentDevice() hands out.
//
// JSON: optional fields are written only when present (never as null); "os"
// is always written and required when reading.
//
// The static operations are safe from any thread; records are handed out as
// copies.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "BedrockValue/Coding.hpp"
#include "Kerrow/JSONCoding.hpp"
#include "Kerrow/OSInfo.hpp"
#include "Kerrow/UserDefaultsPersistable.hpp"

namespace kerrow {

struct DeviceInfo : JSONCodable<DeviceInfo>, UserDefaultsPersistable<DeviceInfo> {
    std::optional<std::string> serialNumber;
    std::optional<std::string> model;
    std::optional<std::string> countryCode;
    std::optional<bool> bluetoothOn;
    std::optional<float> batteryRemaining;
    std::vector<OSInfo> os;

    static constexpr std::string_view userDefaultsKey = "MockDeviceInfo";
    static constexpr std::string_view isMockedKey = "DeviceInfoMocked";

    static DeviceInfo realDevice();
    static void setRealDevice(DeviceInfo device);
    static DeviceInfo mockedDevice();
    static void setMockedDevice(DeviceInfo device);
    // Read from and written to the standard user defaults at every call.
    static bool isMocked();
    static void setIsMocked(bool mocked);
    // A copy of the mocked record when isMocked(), else of the real one.
    static DeviceInfo currentDevice();

    // None without a model; else the model's marketing name or "Unknown Model".
    std::optional<std::string> modelDescription() const;
    // The first entry of `os` for the platform.
    std::optional<OSInfo> osForPlatform(PlatformType platform) const;

    static DeviceInfo decode(bedrock::Decoder& decoder);
    void encode(bedrock::Encoder& encoder) const;

    friend bool operator==(const DeviceInfo&, const DeviceInfo&) = default;
};

}  // namespace kerrow
