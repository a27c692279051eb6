#pragma once
// The Wi-Fi framework: a manager client, the device client of one wireless
// interface, an asynchronous scan with a plain callback, and the joined
// network.
//
// On Linux the back-end is wpa_supplicant's control socket (see
// docs/linkprobekit.md, "Wi-Fi"). Where there is no wireless interface, no
// wpa_supplicant for it, or no permission to talk to it, there is no device
// client: callers get none and nothing is invented. Scan callbacks run on the
// main run loop, once per started scan.
//
// Tests install their own manager with Manager::setFactory().

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace airlink {

// Operating bands.
inline constexpr std::int32_t band2GHz = 1;
inline constexpr std::int32_t band5GHz = 2;
inline constexpr std::int32_t band6GHz = 3;

// Authentication flag bits of a network record.
enum AuthFlag : std::uint32_t {
    authOpen = 1u << 0,
    authWEP = 1u << 1,
    authWPAPersonal = 1u << 2,  // WPA or WPA2 with a pre-shared key
    authSAE = 1u << 3,          // WPA3 personal
    authEnterprise = 1u << 4,   // 802.1X / EAP
    authOWE = 1u << 5,          // enhanced open
};

// PHY-mode bits, as a Wi-Fi status reports them.
enum PhyMode : std::uint32_t {
    phyModeAuto = 1,
    phyMode11a = 2,
    phyMode11b = 4,
    phyMode11g = 8,
    phyMode11n = 16,
    phyModeTurboA = 32,
    phyModeTurboG = 64,
    phyMode11ac = 128,
};

// One network as the radio reports it. Yes/no answers are non-zero for yes.
struct Network {
    std::optional<std::string> ssid;  // raw bytes, any encoding; none for a hidden network
    std::optional<std::string> bssid;
    std::int32_t hidden = 0;
    std::int32_t captive = 0;  // not known on Linux: always 0
    std::int32_t wep = 0;
    std::int32_t wpa = 0;
    std::int32_t requiresPassword = 0;
    std::int32_t requiresIdentity = 0;
    std::int32_t passwordAvailable = 0;  // a configured network of that name exists
    std::uint32_t authFlags = 0;
    std::optional<std::int32_t> channel;
    std::optional<std::int32_t> lastChannel;
    std::uint32_t phyMode = 0;              // 0: not known
    std::int32_t band = 0;                  // band2GHz, band5GHz, band6GHz, 0 not known
    std::optional<std::int32_t> frequency;  // MHz
    std::optional<std::int32_t> signal;     // dBm
    friend bool operator==(const Network&, const Network&) = default;
};

class Device {
public:
    // The framework's scan callback: the device, the networks (none when the
    // scan brought no list), an error code (0 on success) and the context.
    using ScanFunction = void (*)(Device& device, const std::vector<Network>* networks, std::int32_t error,
                                  void* context);
    // Called instead of the callback for a scan dropped without an answer
    // (cancelled, or the device went away), so the context is not lost.
    using ReleaseFunction = void (*)(void* context);

    virtual ~Device() = default;
    virtual const std::string& interfaceName() const = 0;
    // 0 when the scan started; then `callback` runs once on the main run loop.
    // Otherwise an error code (errno values) and nothing else happens.
    virtual std::int32_t startScan(ScanFunction callback, void* context, ReleaseFunction release) = 0;
    virtual void cancelScan() = 0;
    virtual std::optional<Network> copyCurrentNetwork() = 0;
};

class Manager {
public:
    using Factory = std::function<std::shared_ptr<Manager>(int clientType)>;

    // A manager client, or none when the framework gives none.
    static std::shared_ptr<Manager> create(int clientType);
    // Replaces the back-end (tests); an empty factory restores the default.
    static void setFactory(Factory factory);

    virtual ~Manager() = default;
    // While scheduled on the main run loop, scan callbacks are delivered;
    // unscheduling drops pending scans.
    virtual void scheduleWithMainRunLoop() = 0;
    virtual void unscheduleFromMainRunLoop() = 0;
    // The device client of an interface, or none.
    virtual std::shared_ptr<Device> device(const std::string& interfaceName) = 0;
};

// The first wireless interface of this machine ("" when there is none).
std::string firstWirelessInterface();
// The interface the Wi-Fi framework and diagnostics use: the configured one,
// else the first wireless interface.
std::string defaultInterfaceName();
void setDefaultInterfaceName(std::string name);

// Channel number and band of a frequency in MHz; none / 0 outside the bands.
std::optional<std::int32_t> channelForFrequency(std::int32_t megahertz);
std::int32_t bandForFrequency(std::int32_t megahertz);

// Bytes with everything outside printable ASCII as \xNN, for logs.
std::string escapedForLog(const std::string& bytes);

}  // namespace airlink
