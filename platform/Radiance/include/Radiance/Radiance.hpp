#pragma once
// The Wi-Fi diagnostics framework: the current status of the joined Wi-Fi
// network (name, signal, noise, PHY mode, channel, transmit rate).
//
// The default client reads wpa_supplicant's STATUS and SIGNAL_POLL on the
// Wi-Fi framework's interface (airlink::defaultInterfaceName()). Queries run
// on the client's own queue and reply there. Without a wireless interface or
// a reachable wpa_supplicant the reply is R7Error notAvailable; when the
// interface has joined no network the status has no Wi-Fi part. Values that
// the driver does not report stay at their "not known" value (0, none).
//
// Tests install their own client with R7Client::setSharedClient().

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Bedrock/EnumError.hpp"
#include "Bedrock/ErrorRef.hpp"

namespace radiance {

enum class R7ErrorCase { notAvailable, timedOut };
class R7Error final : public bedrock::EnumError<R7ErrorCase> {
public:
    using EnumError::EnumError;
    std::string message() const override;
};

struct R7Channel {
    std::int32_t channel = 0;
    std::uint32_t flags = 0;  // channelFlag2GHz, channelFlag5GHz
    friend bool operator==(const R7Channel&, const R7Channel&) = default;
};
inline constexpr std::uint32_t channelFlag2GHz = 8;
inline constexpr std::uint32_t channelFlag5GHz = 16;

struct R7WiFiStatus {
    std::optional<std::string> ssid;  // raw bytes
    std::int64_t rssi = 0;            // dBm
    std::int64_t noise = 0;           // dBm, 0 when the driver does not report it
    std::uint32_t phyMode = 0;        // airlink::PhyMode bits, 0 when not known
    std::optional<R7Channel> channel;
    double txRate = 0;  // Mbit/s
};

struct R7Status {
    std::optional<R7WiFiStatus> wifi;
};

class R7Client {
public:
    // Exactly one of error and status is set.
    using Reply = std::function<void(bedrock::ErrorRef error, std::shared_ptr<const R7Status> status)>;

    virtual ~R7Client() = default;
    // `peer`: none for this device.
    virtual void queryStatusForPeer(const std::optional<std::string>& peer, Reply reply) = 0;

    static std::shared_ptr<R7Client> sharedClient();
    // Replaces the shared client (tests); none restores the default.
    static void setSharedClient(std::shared_ptr<R7Client> client);
};

// The status of the STATUS and SIGNAL_POLL replies of wpa_supplicant.
R7Status statusFromWpaReplies(const std::string& statusReply, const std::string& signalReply);

}  // namespace radiance
