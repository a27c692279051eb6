/*
 * Describes the running system and process, with a fallback where a source may be absent. The
 * version text comes from the first os-release file with a non-empty VERSION_ID, else from the
 * kernel release, and the numeric version is parsed from that same text. Each lookup asks the
 * system anew; nothing is cached.
 */
#include "Orbis/ProcessInfo.hpp"

#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <filesystem>
#include <fstream>

namespace orbis {
namespace {

// VERSION_ID of an os-release file, without quotes; "" when absent.
std::string osReleaseVersionID(const char* file) {
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        constexpr std::string_view kKey = "VERSION_ID=";
        if (!std::string_view(line).starts_with(kKey)) continue;
        std::string value = line.substr(kKey.size());
        // The size check keeps a lone quote from matching itself as both ends.
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
            value = value.substr(1, value.size() - 2);
        return value;
    }
    return {};
}

}  // namespace

// Reads up to three dot-separated numbers and leaves the rest 0: "22.04" gives {22, 4, 0}, and
// "6.8.0-45-generic" stops at the dash with {6, 8, 0}.
OperatingSystemVersion OperatingSystemVersion::parse(std::string_view text) {
    int parts[3] = {0, 0, 0};
    const char* p = text.data();
    const char* end = text.data() + text.size();
    for (int i = 0; i < 3 && p < end; ++i) {
        auto [next, error] = std::from_chars(p, end, parts[i]);
        if (error != std::errc()) {
            parts[i] = 0;
            break;
        }
        p = next;
        if (p >= end || *p != '.') break;
        ++p;
    }
    return {parts[0], parts[1], parts[2]};
}

std::string ProcessInfo::operatingSystemVersionString() {
    for (const char* file : {"/etc/os-release", "/usr/lib/os-release"})
        if (std::string version = osReleaseVersionID(file); !version.empty()) return version;
    utsname names{};
    if (uname(&names) == 0) return names.release;
    return {};
}

OperatingSystemVersion ProcessInfo::operatingSystemVersion() {
    return OperatingSystemVersion::parse(operatingSystemVersionString());
}

std::string ProcessInfo::processName() {
    std::error_code error;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error && !exe.empty()) return exe.filename().string();
    return program_invocation_short_name;
}

std::string ProcessInfo::hostName() {
    // Zero-filled, with one byte withheld from gethostname, so a truncated name still ends in a
    // terminator.
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0) return {};
    return name;
}

}  // namespace orbis
