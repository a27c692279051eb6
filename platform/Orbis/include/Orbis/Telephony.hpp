#pragma once
// The telephony framework as the network check reads it: the radio access
// technology in use, the subscriber's carrier, and a signal-strength
// indicator.
//
// Every read is synchronous on the caller's thread. The default back-end asks
// ModemManager on the system bus (first modem; a call is bounded by
// telephonyCallTimeout); without ModemManager or a modem every fact is absent
// and the signal indicator writes nothing. Tests install their own back-end
// with TelephonyBackend::setShared().

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace orbis {

// Radio access technology identifiers.
namespace radioaccess {
inline constexpr const char* GPRS = "RadioAccessGPRS";
inline constexpr const char* EDGE = "RadioAccessEDGE";
inline constexpr const char* WCDMA = "RadioAccessWCDMA";
inline constexpr const char* HSDPA = "RadioAccessHSDPA";
inline constexpr const char* HSUPA = "RadioAccessHSUPA";
inline constexpr const char* CDMA1x = "RadioAccessCDMA1x";
inline constexpr const char* CDMAEVDORev0 = "RadioAccessCDMAEVDORev0";
inline constexpr const char* CDMAEVDORevA = "RadioAccessCDMAEVDORevA";
inline constexpr const char* CDMAEVDORevB = "RadioAccessCDMAEVDORevB";
inline constexpr const char* eHRPD = "RadioAccesseHRPD";
inline constexpr const char* LTE = "RadioAccessLTE";
inline constexpr const char* NR = "RadioAccessNR";
inline constexpr const char* GSM = "RadioAccessGSM";
}  // namespace radioaccess

inline constexpr std::chrono::milliseconds telephonyCallTimeout{500};

struct CellularFacts {
    std::optional<std::string> radioAccessTechnology;  // a radioaccess identifier
    bool hasProvider = false;                          // a SIM / subscriber is present
    std::optional<std::string> carrierName;
    std::optional<std::int32_t> signalStrength;  // 0 ... 100
};

class TelephonyBackend {
public:
    virtual ~TelephonyBackend() = default;
    virtual CellularFacts currentFacts() = 0;

    static std::shared_ptr<TelephonyBackend> shared();
    // Replaces the back-end (tests); none restores the default.
    static void setShared(std::shared_ptr<TelephonyBackend> backend);
};

// The identifier for ModemManager's access-technology bits (the most
// capable one present), or none for 0.
std::optional<std::string> radioAccessForModemManagerBits(std::uint32_t bits);

struct CellularProvider {
    std::optional<std::string> carrierName;
};

// A snapshot of the facts, read when made.
class TelephonyNetworkInfo {
public:
    TelephonyNetworkInfo();
    const std::optional<std::string>& currentRadioAccessTechnology() const { return facts_.radioAccessTechnology; }
    std::optional<CellularProvider> subscriberCellularProvider() const;
    // The signal indicator: writes the strength to `strength` when it is
    // known; the other two outputs are never written.
    void querySignalStrength(std::int32_t* unused1, std::int32_t* unused2, std::int32_t* strength) const;

private:
    CellularFacts facts_;
};

}  // namespace orbis
