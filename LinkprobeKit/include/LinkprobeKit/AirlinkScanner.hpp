#pragma once
// The Wi-Fi scanner probe: an asynchronous scan of the networks in range, its
// cancellation, and the network the device has joined, through the Wi-Fi
// framework (platform/Airlink) on the configured wireless interface.
//
// Scan callbacks run on the main run loop, whichever thread started the scan.
// Where the device has no Wi-Fi (no manager or device client) a scan is never
// answered and there is no joined network. Result records are values: each
// callback gets its own copies.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace airlink {
class Device;
class Manager;
struct Network;
}  // namespace airlink

namespace linkprobekit {

// The display texts of the 802.11 PHY modes.
enum class Kelda80211Type { autoselect, a, b, g, n, ac, aTurbo, gTurbo, unknown };
std::string rawValue(Kelda80211Type type);
// The case of a reported PHY-mode value; unknown for 0 and combinations.
Kelda80211Type kelda80211Type(std::uint32_t phyMode);

struct AirlinkScanResult {
    std::optional<std::string> ssid;  // raw bytes; none for a hidden network
    std::optional<std::string> bssid;
    bool isHidden = false;
    bool isCaptive = false;
    bool isWEP = false;
    bool isWPA = false;
    bool requiresPassword = false;
    bool requiresIdentity = false;
    bool isPasswordAvailable = false;
    std::uint32_t authFlags = 0;
    std::optional<std::int64_t> channel;
    std::optional<std::int64_t> lastChannel;
    std::uint32_t phyMode = 0;
    std::int32_t frequenyBand = 0;  // 1: 2.4 GHz, 2: 5 GHz, other: neither

    static std::shared_ptr<AirlinkScanResult> resultFromNetworkRef(const airlink::Network& network);
};

using AirlinkScanResults = std::vector<std::shared_ptr<AirlinkScanResult>>;

class AirlinkScanner {
public:
    // Called at most once per scan: the records (none on an error or when the
    // scan brought no list) and an error code (0: none).
    using ScanCallback = std::function<void(const std::optional<AirlinkScanResults>& results, std::int32_t error)>;

    AirlinkScanner();
    ~AirlinkScanner();
    AirlinkScanner(const AirlinkScanner&) = delete;
    AirlinkScanner& operator=(const AirlinkScanner&) = delete;

    void scanForNetworksWithCallBack(ScanCallback callback);
    void stopScan();
    std::shared_ptr<AirlinkScanResult> currentNetwork();

    const std::string& interfaceName() const { return interfaceName_; }
    bool hasManager() const { return manager_ != nullptr; }

private:
    std::shared_ptr<airlink::Device> device() const;

    std::shared_ptr<airlink::Manager> manager_;
    std::string interfaceName_;
    ScanCallback callback_;  // the last callback handed to a scan
};

// The framework's scan callback; `context` is the caller's callback, owned by
// the scan until this runs.
void HandleScanCallback(airlink::Device& device, const std::vector<airlink::Network>* networks, std::int32_t error,
                        void* context);

}  // namespace linkprobekit
