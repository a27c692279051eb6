/*
 * Gathers facts about the machine for display and for the local device's record. DeviceFacts reads
 * them from Sysoracle, sysfs, os-release, system calls and user defaults, with a fallback or an
 * empty result where a source gives nothing. SystemInfo takes some of them as a snapshot when
 * constructed, and infoFromLocalDevice() joins that snapshot with the options of the managed
 * device. The sysfs root and the os-release path can be redirected through two process-wide slots;
 * these have no lock, so set them before other threads read them.
 */
#include "Vitrine/Utilities/SystemInfo.hpp"

#include <sys/statvfs.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <system_error>

#include "Orbis/Bundle.hpp"
#include "Orbis/Paths.hpp"
#include "Orbis/UUID.hpp"
#include "Orbis/UserDefaults.hpp"
#include "Sysoracle/Sysoracle.hpp"
#include "Vitrine/Utilities/DeviceProperties.hpp"
#include "VitrineCore/ManagedDevice.hpp"

namespace fs = std::filesystem;

namespace vitrine {
namespace {

std::optional<fs::path>& sysfsRootSlot() {
    // Never destroyed: worker threads may still use it while the process exits.
    static auto& slot = *new std::optional<fs::path>;
    return slot;
}

std::optional<fs::path>& osReleaseSlot() {
    // Never destroyed: worker threads may still use it while the process exits.
    static auto& slot = *new std::optional<fs::path>;
    return slot;
}

std::string trimmed(std::string text) {
    // The parameter is unsigned because std::isspace is undefined for negative values, which plain
    // char can have for bytes outside ASCII.
    const auto notSpace = [](unsigned char c) { return !std::isspace(c); };
    text.erase(text.begin(), std::find_if(text.begin(), text.end(), notSpace));
    // base() turns the reverse iterator into the position just after the last character to keep.
    text.erase(std::find_if(text.rbegin(), text.rend(), notSpace).base(), text.end());
    return text;
}

std::optional<std::string> firstLine(const fs::path& file) {
    std::ifstream in(file);
    std::string line;
    // A file that is missing or empty gives none, while a blank first line gives an empty string.
    if (!in || !std::getline(in, line)) return std::nullopt;
    return trimmed(line);
}

// One os-release value, unquoted.
std::optional<std::string> osReleaseValue(const fs::path& file, std::string_view key) {
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        const auto equals = line.find('=');
        // The key must equal the whole text before the sign, so VERSION does not pick up a
        // VERSION_ID line.
        if (equals == std::string::npos || std::string_view(line).substr(0, equals) != key) continue;
        std::string value = trimmed(line.substr(equals + 1));
        // Takes off one pair of matching quotes: "Linux" in quotes becomes Linux. A single quote
        // character alone is too short and stays.
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
            value = value.substr(1, value.size() - 2);
        // An empty value is passed over, so the caller's fallback applies unless a later line has
        // the key.
        if (!value.empty()) return value;
    }
    return std::nullopt;
}

// The set file, else the system's (/etc, else /usr/lib).
fs::path osReleaseFile() {
    // A set file is returned without a check; if it cannot be read, osReleaseValue() gives none.
    if (osReleaseSlot()) return *osReleaseSlot();
    std::error_code ignored;
    // With the error code, exists() does not throw, and a failed look-up counts as absent.
    return fs::exists("/etc/os-release", ignored) ? "/etc/os-release" : "/usr/lib/os-release";
}

}  // namespace

void DeviceFacts::setSysfsRoot(std::optional<fs::path> root) {
    sysfsRootSlot() = std::move(root);
}
void DeviceFacts::setOSReleaseFile(std::optional<fs::path> file) {
    osReleaseSlot() = std::move(file);
}

std::string DeviceFacts::deviceName() {
    if (auto name = sysoracle::Sysoracle::valueForProperty("DeviceName"); name && !name->empty()) return *name;
    // Zeroed and one byte longer than gethostname() may fill, so the name is terminated even when
    // it is cut short.
    char host[256] = {};
    if (gethostname(host, sizeof host - 1) == 0 && host[0] != '\0') return host;
    return "Vitrine";
}

std::string DeviceFacts::systemName() {
    return osReleaseValue(osReleaseFile(), "NAME").value_or("Linux");
}

std::string DeviceFacts::systemVersion() {
    const fs::path file = osReleaseFile();
    if (auto version = osReleaseValue(file, "VERSION_ID")) return *version;
    if (auto version = osReleaseValue(file, "VERSION")) return *version;
    // With neither key present the kernel release is used, and empty text if that fails too.
    utsname names{};
    if (uname(&names) == 0) return names.release;
    return {};
}

BatteryStatus DeviceFacts::battery() {
    const fs::path folder = sysfsRootSlot().value_or("/sys") / "class" / "power_supply";
    std::error_code error;
    std::vector<fs::path> supplies;
    // The error code forms end the loop instead of throwing, so a machine without this folder
    // simply has no supplies.
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        supplies.push_back(it->path());
    // Directory order is unspecified; sorting makes the choice repeatable when there are several
    // batteries, with BAT0 before BAT1.
    std::sort(supplies.begin(), supplies.end());
    for (const fs::path& supply : supplies) {
        // A supply without a readable type compares unequal and is skipped too.
        if (firstLine(supply / "type") != "Battery") continue;
        BatteryStatus status;
        // Text not listed below, or a missing file, leaves the state at its default.
        const std::string state = firstLine(supply / "status").value_or("");
        if (state == "Full")
            status.state = BatteryState::full;
        else if (state == "Charging")
            status.state = BatteryState::charging;
        else if (state == "Discharging" || state == "Not charging")
            status.state = BatteryState::unplugged;
        if (auto capacity = firstLine(supply / "capacity")) {
            try {
                // "87" gives 0.87. Text that is no number makes stoi throw, and the level then
                // keeps its default, as it does for a number outside 0 to 100.
                const int percent = std::stoi(*capacity);
                if (percent >= 0 && percent <= 100) status.level = static_cast<float>(percent) / 100.0f;
            } catch (const std::exception&) {
            }
        }
        // The first battery decides, even when its status or capacity could not be read.
        return status;
    }
    return {};
}

std::optional<DiskSpace> DeviceFacts::diskSpace() {
    struct statvfs stats {};
    if (statvfs(orbis::paths::dataRoot().c_str(), &stats) != 0) return std::nullopt;
    // Both counts are in units of f_frsize, and f_bavail leaves out blocks reserved for privileged
    // users. The factors are widened before multiplying: 1,000,000 blocks of 4096 bytes are
    // 4,096,000,000, too many for a signed 32-bit number.
    return DiskSpace{static_cast<std::int64_t>(stats.f_blocks) * static_cast<std::int64_t>(stats.f_frsize),
                     static_cast<std::int64_t>(stats.f_bavail) * static_cast<std::int64_t>(stats.f_frsize)};
}

std::optional<std::string> DeviceFacts::vendorIdentifier() {
    auto& defaults = orbis::UserDefaults::standard();
    // A UUID with its hyphens has 36 characters; a kept value of another length is replaced. The
    // new one is stored before it is returned, so that later calls find it.
    if (auto kept = defaults.string(vendorIdentifierKey); kept && kept->size() == 36) return kept;
    try {
        std::string made = orbis::makeUUIDString();
        defaults.set(vendorIdentifierKey, bedrock::Value(made));
        return made;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

SystemInfo::SystemInfo()
    : deviceName(DeviceFacts::deviceName()),
      systemVersion(DeviceFacts::systemVersion()),
      applicationVersion(orbis::Bundle::main().shortVersion()),
      applicationBuild(orbis::Bundle::main().buildVersion()),
      serialNumber(currentDevice().serialNumber.value_or("")) {}

std::string SystemInfo::batteryLevelDescription(BatteryState state, float level) {
    // full and unknown are answered without looking at the level.
    switch (state) {
        case BatteryState::full:
            return localized("100% (Full)");
        case BatteryState::unknown:
            return localized("Unknown");
        case BatteryState::unplugged:
        case BatteryState::charging:
            break;
    }
    if (!std::isfinite(level) || level < 0) return localized("n/a");
    // Rounded because a float can lie just below its decimal value: 0.29f times 100 is about
    // 28.999999, which a plain cast would show as 28%.
    return std::to_string(static_cast<long>(std::lround(static_cast<double>(level) * 100.0))) + "%";
}

vitrinecore::EnrolledDeviceInfo infoFromLocalDevice() {
    const SystemInfo info;
    vitrinecore::EnrolledDeviceInfo device;
    device.serialNumber = info.serialNumber.empty() ? localized("Not Available") : info.serialNumber;
    // May create and store the identifier if none is kept yet.
    device.udid = DeviceFacts::vendorIdentifier().value_or(localized("Not Available"));
    device.marketingName = sysoracle::Sysoracle::valueForProperty("marketing-name").value_or(info.deviceName);
    device.productVersion = info.systemVersion;
    device.online = true;
    // Without exhibd or its options the store fields keep their defaults.
    if (auto exhibd = vitrinecore::ManagedDevice::exhibd()) {
        if (auto options = exhibd->getDeviceOptions()) {
            device.posId = options->storeID;
            device.hqId = options->hqID;
            device.countryCode = options->country;
        }
    }
    device.removable = false;
    device.is_idle = false;
    device.is_resetting = false;
    device.is_stuck = false;
    return device;
}

}  // namespace vitrine
