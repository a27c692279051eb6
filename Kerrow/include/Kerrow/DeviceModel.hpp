#pragma once
// The marketing name of a hardware model identifier, looked up exactly (case
// included) in a fixed table of the platform's devices. The table also names
// the simulators: on a development machine the identifier is the processor
// architecture ("x86_64", "aarch64").

#include <map>
#include <string>
#include <string_view>

namespace orbis::ui {
class Device;
}  // namespace orbis::ui

namespace kerrow {

// The machine field of uname() as UTF-8 text; "" when it is not valid UTF-8.
// Added to the platform's current-device object.
std::string modelCode(const orbis::ui::Device& device);

struct DeviceModel {
    std::string modelCode;

    static DeviceModel fromString(std::string modelCode) { return DeviceModel{std::move(modelCode)}; }
    static DeviceModel forCurrentDevice();

    // The model-name table.
    static const std::map<std::string, std::string, std::less<>>& modelNameMapping();

    // The table's name for modelCode, or "Unknown Model".
    std::string description() const;
};

namespace detail {
// The text of a uname() machine field; "" when the bytes are not UTF-8.
std::string modelCodeFromMachine(std::string_view machine);
}  // namespace detail

}  // namespace kerrow
