// Device properties from the provisioned override, the device facts or the firmware.
#include "Vitrine/Utilities/DeviceProperties.hpp"

#include <fstream>

#include "BedrockValue/PropertyListDecoder.hpp"
#include "Orbis/Paths.hpp"
#include "Sysoracle/Sysoracle.hpp"

namespace vitrine {

namespace {

// Reads the file afresh on each call, so an edit takes effect without a restart. A missing or
// malformed file, or a value that is absent, empty or not text, gives nullopt, which sends the
// caller on to its next source.
std::optional<std::string> overrideValue(std::string_view name) {
    std::ifstream in(orbis::paths::configuration() / "DeviceProperties.plist", std::ios::binary);
    if (!in) return std::nullopt;
    bedrock::Data bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    try {
        bedrock::Value tree = bedrock::PropertyListDecoder::parse(bytes);
        const bedrock::Value* value = tree.get(name);
        if (value && value->isText() && !value->asText()->empty()) return *value->asText();
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> DeviceProperties::valueForProperty(std::string_view name) {
    if (auto value = overrideValue(name)) return value;
    if (name != "SerialNumber") return std::nullopt;
    auto serial = sysoracle::Sysoracle::valueForProperty(std::string(name));
    if (!serial) return std::nullopt;
    const char* blanks = " \t\r\n";
    const auto start = serial->find_first_not_of(blanks);
    if (start == std::string::npos) return std::nullopt;
    // Trims both ends: " AB12\n" has start 1 and last non-blank 4, so 4 characters are kept. The
    // all-blank case has already returned above.
    return serial->substr(start, serial->find_last_not_of(blanks) - start + 1);
}

// A mocked device wins outright. Otherwise a serial number that was found is stored back into the
// shared real device, so later readers of it see the same one; if none is found, that device stays
// as it was.
kerrow::DeviceInfo currentDevice() {
    if (kerrow::DeviceInfo::isMocked()) return kerrow::DeviceInfo::mockedDevice();
    if (auto serial = DeviceProperties::valueForProperty("SerialNumber")) {
        kerrow::DeviceInfo real = kerrow::DeviceInfo::realDevice();
        real.serialNumber = serial;
        kerrow::DeviceInfo::setRealDevice(real);
    }
    return kerrow::DeviceInfo::realDevice();
}

}  // namespace vitrine
