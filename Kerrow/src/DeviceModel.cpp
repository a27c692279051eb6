/*
 * Turns the machine name reported by uname into a model code and looks that code up in a fixed
 * table of display names. A name that cannot be read or is not valid UTF-8 becomes an empty code,
 * and a code outside the table is described as "Unknown Model".
 */
#include "Kerrow/DeviceModel.hpp"

#include <sys/utsname.h>

#include "Fetchwell/UTF8.hpp"
#include "Orbis/UI/Device.hpp"

namespace kerrow {

std::string detail::modelCodeFromMachine(std::string_view machine) {
    return fetchwell::isValidUTF8(machine) ? std::string(machine) : std::string();
}

// The device argument is unused: the code describes the machine the process runs on, whichever
// device is passed.
std::string modelCode(const orbis::ui::Device&) {
    struct utsname names {};
    if (::uname(&names) != 0) return {};
    return detail::modelCodeFromMachine(names.machine);
}

DeviceModel DeviceModel::forCurrentDevice() {
    return fromString(kerrow::modelCode(orbis::ui::Device::current()));
}

const std::map<std::string, std::string, std::less<>>& DeviceModel::modelNameMapping() {
    // Built on the first call and never destroyed, so the returned reference stays valid until the
    // process ends.
    static const auto* table = new std::map<std::string, std::string, std::less<>>{
        // Phones
        {"Pebble1,1", "Pebble"},
        {"Pebble1,2", "Pebble Plus"},
        {"Pebble2,1", "Pebble 2"},
        {"Pebble2,2", "Pebble 2 Plus"},
        {"Pebble3,1", "Pebble 3"},
        {"Pebble3,2", "Pebble 3 Max"},
        {"Pebble3,3", "Pebble 3 Mini"},
        {"Pebble4,1", "Pebble 4"},
        {"Pebble4,2", "Pebble 4 Max"},
        {"Pebble4,3", "Pebble 4 Mini"},
        // Tablets
        {"Slate1,1", "Slate (Wi-Fi)"},
        {"Slate1,2", "Slate (Wi-Fi + Cellular)"},
        {"Slate2,1", "Slate 2 (Wi-Fi)"},
        {"Slate2,2", "Slate 2 (Wi-Fi + Cellular)"},
        {"Slate3,1", "Slate Mini (Wi-Fi)"},
        {"Slate3,2", "Slate Mini (Wi-Fi + Cellular)"},
        {"Slate4,1", "Slate Pro 11-inch (Wi-Fi)"},
        {"Slate4,2", "Slate Pro 11-inch (Wi-Fi + Cellular)"},
        {"Slate4,3", "Slate Pro 13-inch (Wi-Fi)"},
        {"Slate4,4", "Slate Pro 13-inch (Wi-Fi + Cellular)"},
        // Media players
        {"Beacon1,1", "Beacon"},
        {"Beacon2,1", "Beacon HD"},
        // Simulators on development machines
        {"x86_64", "Simulator (x86_64)"},
        {"aarch64", "Simulator (ARM64)"},
    };
    return *table;
}

std::string DeviceModel::description() const {
    const auto& table = modelNameMapping();
    // Keys match whole and with case: "Pebble3,2" gives "Pebble 3 Max", but "pebble3,2" finds
    // nothing.
    auto found = table.find(modelCode);
    return found != table.end() ? found->second : "Unknown Model";
}

}  // namespace kerrow
