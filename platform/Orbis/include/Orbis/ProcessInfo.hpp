#pragma once
// Facts about the running process and the system it runs on.

#include <string>
#include <string_view>

namespace orbis {

struct OperatingSystemVersion {
    int majorVersion = 0;
    int minorVersion = 0;
    int patchVersion = 0;

    // Reads the leading numbers of a version text: "12" is 12.0.0, "22.04" is
    // 22.4.0, "6.1.0-13-amd64" is 6.1.0; no leading number gives 0.0.0.
    static OperatingSystemVersion parse(std::string_view text);

    friend bool operator==(const OperatingSystemVersion&, const OperatingSystemVersion&) = default;
};

class ProcessInfo {
public:
    // The version of the operating system: VERSION_ID of /etc/os-release,
    // else the kernel release.
    static std::string operatingSystemVersionString();
    static OperatingSystemVersion operatingSystemVersion();
    // The executable's file name.
    static std::string processName();
    static std::string hostName();
};

}  // namespace orbis
