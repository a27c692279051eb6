#pragma once
// Device properties by name, as text. On Linux they come from the device
// facts file "<data root>/Configuration/Device.plist" (a dictionary of
// texts, e.g. "SerialNumber", "marketing-name", "ModelIdentifier"), else, for
// the two properties the firmware describes, from DMI: "SerialNumber" from
// product_serial and "marketing-name" from product_name (where readable;
// product_serial usually needs root). Anything else, or what cannot be read:
// none. Thread-safe.

#include <filesystem>
#include <optional>
#include <string>

namespace sysoracle {

class Sysoracle {
public:
    static std::optional<std::string> valueForProperty(const std::string& name);
    static std::optional<std::string> deviceMarketingName() { return valueForProperty("marketing-name"); }

    // Where the facts are read from; nullopt restores the defaults. For tests.
    static void setSources(std::optional<std::filesystem::path> factsFile,
                           std::optional<std::filesystem::path> dmiFolder);
};

}  // namespace sysoracle
