#pragma once
// The hosts the network check talks to, read once from
// <data root>/Configuration/linkprobe.json:
//
//   {
//     "tcpDomains": ["...", ... 17 host names in probing order ...],
//     "vocellaHost": "voice-assistant host name",
//     "speedTestBaseURL": "https://speed-test host/test",
//     "wifiInterface": "wlan0"
//   }
//
// Every key is optional; what is missing stays empty (no TCP hosts, no ping
// target, no speed-test address), and a file that cannot be read is logged
// once and treated as empty.

#include <filesystem>
#include <string>
#include <vector>

namespace linkprobekit {

struct LinkprobeConfiguration {
    std::vector<std::string> tcpDomains;
    std::string vocellaHost;
    std::string speedTestBaseURL;
    std::string wifiInterface;  // empty: the first wireless interface

    static std::filesystem::path defaultPath();
    // Reads the file; throws bedrock::DecodingError or std::system_error.
    static LinkprobeConfiguration load(const std::filesystem::path& path);
    // The process's configuration, read from defaultPath() on first use.
    static const LinkprobeConfiguration& current();
};

// The wireless interface the Wi-Fi tests use: the configured one, else the
// Wi-Fi framework's default. Also makes the configured one the framework's
// default, so the diagnostics client reads the same interface.
std::string wifiInterfaceName();

}  // namespace linkprobekit
