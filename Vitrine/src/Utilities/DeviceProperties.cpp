// Device properties from the provisioned override or the firmware.
#include "Vitrine/Utilities/DeviceProperties.hpp"

#include <fstream>
#include <mutex>

#include "Bedrock/PropertyListDecoder.hpp"
#include "Orbis/Paths.hpp"

namespace vitrine {

namespace {

std::mutex firmwareMutex;
// Never destroyed: worker threads may still read it while the process exits.
std::filesystem::path& firmwareSerialFile = *new std::filesystem::path("/sys/class/dmi/id/product_serial");

std::string trimmed(std::string text) {
    const char* blanks = " \t\r\n";
    auto start = text.find_first_not_of(blanks);
    if (start == std::string::npos) return {};
    return text.substr(start, text.find_last_not_of(blanks) - start + 1);
}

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

void DeviceProperties::setFirmwareSerialFile(std::filesystem::path file) {
    std::lock_guard lock(firmwareMutex);
    firmwareSerialFile = std::move(file);
}

std::optional<std::string> DeviceProperties::valueForProperty(std::string_view name) {
    if (auto value = overrideValue(name)) return value;
    if (name != "SerialNumber") return std::nullopt;
    std::filesystem::path file;
    {
        std::lock_guard lock(firmwareMutex);
        file = firmwareSerialFile;
    }
    std::ifstream in(file);
    if (!in) return std::nullopt;
    std::string line;
    std::getline(in, line);
    std::string serial = trimmed(line);
    if (serial.empty()) return std::nullopt;
    return serial;
}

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
