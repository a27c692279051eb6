/*
 * Wraps the Airlink Wi-Fi API: it starts scans, gives back their results as copied records, and
 * reads the joined network. scanForNetworksWithCallBack moves the caller's callback to the heap
 * and passes it as a raw context. HandleScanCallback takes that context back, converts the
 * networks and answers once. The manager is tied to the main run loop from construction to
 * destruction, and the device is looked up again for each operation.
 */
#include "LinkprobeKit/AirlinkScanner.hpp"

#include <syslog.h>

#include "Airlink/Airlink.hpp"
#include "LinkprobeKit/LinkprobeConfiguration.hpp"

namespace linkprobekit {

std::string rawValue(Kelda80211Type type) {
    switch (type) {
        case Kelda80211Type::autoselect:
            return "Autoselect";
        case Kelda80211Type::a:
            return "802.11a";
        case Kelda80211Type::b:
            return "802.11b";
        case Kelda80211Type::g:
            return "802.11g";
        case Kelda80211Type::n:
            return "802.11n";
        case Kelda80211Type::ac:
            return "802.11ac";
        case Kelda80211Type::aTurbo:
            return "802.11a Turbo";
        case Kelda80211Type::gTurbo:
            return "802.11g Turbo";
        case Kelda80211Type::unknown:
            return "Unknown";
    }
    // Reached only by a value outside the enumerators, such as one cast from an integer.
    return "Unknown";
}

// The value is compared whole, so a phyMode that equals none of the listed constants becomes
// unknown.
Kelda80211Type kelda80211Type(std::uint32_t phyMode) {
    switch (phyMode) {
        case airlink::phyModeAuto:
            return Kelda80211Type::autoselect;
        case airlink::phyMode11a:
            return Kelda80211Type::a;
        case airlink::phyMode11b:
            return Kelda80211Type::b;
        case airlink::phyMode11g:
            return Kelda80211Type::g;
        case airlink::phyMode11n:
            return Kelda80211Type::n;
        case airlink::phyMode11ac:
            return Kelda80211Type::ac;
        case airlink::phyModeTurboA:
            return Kelda80211Type::aTurbo;
        case airlink::phyModeTurboG:
            return Kelda80211Type::gTurbo;
        default:
            return Kelda80211Type::unknown;
    }
}

// The flags arrive as integers and any non-zero value counts as true. Channel, PHY mode and band
// are passed on unconverted; DualbandTest relies on band 1 for 2.4 GHz and 2 for 5 GHz.
std::shared_ptr<AirlinkScanResult> AirlinkScanResult::resultFromNetworkRef(const airlink::Network& network) {
    auto result = std::make_shared<AirlinkScanResult>();
    result->ssid = network.ssid;
    result->bssid = network.bssid;
    result->isHidden = network.hidden != 0;
    result->isCaptive = network.captive != 0;
    result->isWEP = network.wep != 0;
    result->isWPA = network.wpa != 0;
    result->requiresPassword = network.requiresPassword != 0;
    result->requiresIdentity = network.requiresIdentity != 0;
    result->isPasswordAvailable = network.passwordAvailable != 0;
    result->authFlags = network.authFlags;
    result->channel = network.channel;
    result->lastChannel = network.lastChannel;
    result->phyMode = network.phyMode;
    result->frequenyBand = network.band;
    return result;
}

namespace {

using Block = AirlinkScanner::ScanCallback;

void releaseBlock(void* context) {
    delete static_cast<Block*>(context);
}

}  // namespace

void HandleScanCallback(airlink::Device&, const std::vector<airlink::Network>* networks, std::int32_t error,
                        void* context) {
    if (!context) {
        ::syslog(LOG_NOTICE, "No scanner ref for callback. Exiting early.");
        return;
    }
    // Ownership is taken before the first check, so the block is freed on each return below. A
    // context therefore serves one callback only.
    std::unique_ptr<Block> block(static_cast<Block*>(context));
    if (error != 0) {
        ::syslog(LOG_NOTICE, "Error occured, code %d", error);
        if (*block) (*block)(std::nullopt, error);
        return;
    }
    if (!networks) {
        ::syslog(LOG_NOTICE, "Nil results.");
        // Missing results carry error 0, so a receiver has to test the optional as well as the
        // code.
        if (*block) (*block)(std::nullopt, 0);
        return;
    }
    AirlinkScanResults results;
    results.reserve(networks->size());
    for (const auto& network : *networks) results.push_back(AirlinkScanResult::resultFromNetworkRef(network));
    if (*block) (*block)(results, 0);
}

AirlinkScanner::AirlinkScanner() : manager_(airlink::Manager::create(1)), interfaceName_(wifiInterfaceName()) {
    if (manager_) manager_->scheduleWithMainRunLoop();
}

AirlinkScanner::~AirlinkScanner() {
    if (manager_) manager_->unscheduleFromMainRunLoop();
}

std::shared_ptr<airlink::Device> AirlinkScanner::device() const {
    // A null manager or an empty interface name ends here, and callers treat the null device as
    // nothing to do.
    if (!manager_ || interfaceName_.empty()) return nullptr;
    return manager_->device(interfaceName_);
}

// Without a device this returns and the callback is not called.
void AirlinkScanner::scanForNetworksWithCallBack(ScanCallback callback) {
    callback_ = callback;
    auto device = this->device();
    if (!device) return;
    auto* context = new Block(std::move(callback));
    const auto status = device->startScan(HandleScanCallback, context, releaseBlock);
    if (status != 0) {
        // A refused start is answered here, before the function returns, with the status as the
        // error code. The block is taken back so that it is freed after the call.
        std::unique_ptr<Block> block(context);
        if (*block) (*block)(std::nullopt, status);
    }
}

void AirlinkScanner::stopScan() {
    if (auto device = this->device()) device->cancelScan();
}

// Null means either that there is no device or that it reports no current network.
std::shared_ptr<AirlinkScanResult> AirlinkScanner::currentNetwork() {
    auto device = this->device();
    if (!device) return nullptr;
    auto network = device->copyCurrentNetwork();
    return network ? AirlinkScanResult::resultFromNetworkRef(*network) : nullptr;
}

}  // namespace linkprobekit
