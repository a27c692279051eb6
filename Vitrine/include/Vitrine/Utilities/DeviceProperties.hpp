#pragma once
// Device properties on Linux ("SerialNumber"): the provisioned override
// "<data root>/Configuration/DeviceProperties.plist" (a dictionary of texts),
// else the firmware's DMI product serial when readable, else none.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "Kerrow/DeviceInfo.hpp"

namespace vitrine {

struct DeviceProperties {
    static std::optional<std::string> valueForProperty(std::string_view name);
    // Where the DMI serial is read (tests point it elsewhere).
    static void setFirmwareSerialFile(std::filesystem::path file);
};

// The application's view of this device: the mocked record when mocking is
// on; otherwise the real record, its serial number filled in from
// "SerialNumber" when that answers (an earlier answer stays otherwise).
kerrow::DeviceInfo currentDevice();

}  // namespace vitrine
