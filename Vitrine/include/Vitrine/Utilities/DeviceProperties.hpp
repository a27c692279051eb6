#pragma once
// Device properties on Linux ("SerialNumber"): the provisioned override
// "<data root>/Configuration/DeviceProperties.plist" (a dictionary of texts),
// else Sysoracle (the device facts file "Configuration/Device.plist", else the
// firmware's DMI product serial where readable), else none.

#include <optional>
#include <string>
#include <string_view>

#include "Kerrow/DeviceInfo.hpp"

namespace vitrine {

struct DeviceProperties {
    static std::optional<std::string> valueForProperty(std::string_view name);
};

// The application's view of this device: the mocked record when mocking is
// on; otherwise the real record, its serial number filled in from
// "SerialNumber" when that answers (an earlier answer stays otherwise).
kerrow::DeviceInfo currentDevice();

}  // namespace vitrine
