#pragma once
// wpa_supplicant's control socket: one request/reply connection, or an
// attached one that receives events, and the parsers of its text replies.
// Replies never carry key material for the commands used here (STATUS,
// SIGNAL_POLL, SCAN, SCAN_RESULTS, LIST_NETWORKS); nothing here logs them.

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Airlink/Airlink.hpp"

namespace airlink {

// Where wpa_supplicant keeps its sockets, one per interface.
inline constexpr const char* defaultControlDirectory = "/run/wpa_supplicant";

class WpaControl {
public:
    // Connected to the socket at `path`; none when it is missing or refused.
    static std::unique_ptr<WpaControl> open(const std::filesystem::path& path);
    ~WpaControl();
    WpaControl(const WpaControl&) = delete;
    WpaControl& operator=(const WpaControl&) = delete;

    // The reply to one command, or none on a time-out or an error. Events that
    // arrive meanwhile on an attached connection are skipped.
    std::optional<std::string> request(std::string_view command,
                                       std::chrono::milliseconds timeout = std::chrono::milliseconds(2000));
    // Attaches for events; read them with receive() when fd() is readable.
    bool attach();
    // One pending message without waiting; none when there is none.
    std::optional<std::string> receive();
    int fd() const { return fd_; }

private:
    explicit WpaControl(int fd) : fd_(fd) {}
    int fd_ = -1;
};

// wpa_supplicant's escaped SSID text (\\, \", \e, \n, \r, \t, \xNN) as bytes.
std::string decodeEscapedSsid(std::string_view text);
// key=value lines.
std::map<std::string, std::string> parseKeyValues(std::string_view text);
// The SCAN_RESULTS table, in its order. `configured`: names of configured
// networks (LIST_NETWORKS), for passwordAvailable.
std::vector<Network> parseScanResults(std::string_view text, const std::vector<std::string>& configured = {});
// The names in a LIST_NETWORKS table.
std::vector<std::string> parseNetworkList(std::string_view text);
// The joined network of a STATUS reply; none unless wpa_state is COMPLETED.
std::optional<Network> parseStatus(std::string_view text);
// Security flags of a scan line ("[WPA2-PSK-CCMP][ESS]") or a STATUS key_mgmt.
void applySecurity(std::string_view flags, Network& network);
// A PHY mode from STATUS's wifi_generation and the frequency (0 when unknown).
std::uint32_t phyModeFor(std::optional<int> wifiGeneration, std::optional<std::int32_t> frequency);

// A manager over wpa_supplicant's sockets in `controlDirectory`.
std::shared_ptr<Manager> makeWpaManager(std::filesystem::path controlDirectory = defaultControlDirectory);

}  // namespace airlink
