#pragma once
// Sends ICMP echo requests to one named host and reports what happens to a
// delegate. It measures nothing itself.
//
// The probe belongs to the main thread (the one run loop): resolution
// results and received datagrams are reported there; sendPingWithData()
// reports synchronously on the caller's thread. Host names are resolved on
// the global pool, never on the main thread.
//
// Sockets: an unprivileged ICMP (or ICMPv6) datagram socket, bound so that
// the kernel keeps our identifier; only when the system refuses it (see
// net.ipv4.ping_group_range) a raw socket, which needs root. IPv4 datagram
// sockets deliver replies without the IP header; raw ones with it. Replies
// are checked either way before they are reported.

#include <sys/socket.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "BedrockValue/Value.hpp"
#include "Orbis/Error.hpp"

namespace orbis {
class SocketSource;
}

namespace linkprobekit {

inline constexpr const char* kPOSIXErrorDomain = "OrbisPOSIXErrorDomain";
inline constexpr long kHostNotFoundCode = 1;
inline constexpr long kUnknownResolverErrorCode = 2;

class SimplePing;

// Every report is optional: the defaults do nothing.
class SimplePingDelegate {
public:
    virtual ~SimplePingDelegate() = default;
    virtual void didStartWithAddress(SimplePing& pinger, const bedrock::Data& address);
    virtual void didFailWithError(SimplePing& pinger, const orbis::Error& error);
    virtual void didSendPacket(SimplePing& pinger, const bedrock::Data& packet, std::uint16_t sequenceNumber);
    virtual void didFailToSendPacket(SimplePing& pinger, const bedrock::Data& packet, std::uint16_t sequenceNumber,
                                     const orbis::Error& error);
    virtual void didReceivePingResponsePacket(SimplePing& pinger, const bedrock::Data& packet,
                                              std::uint16_t sequenceNumber);
    virtual void didReceiveUnexpectedPacket(SimplePing& pinger, const bedrock::Data& packet);
};

class SimplePing : public std::enable_shared_from_this<SimplePing> {
public:
    enum class AddressStyle : std::int64_t { any = 0, icmpV4 = 1, icmpV6 = 2 };
    // How the socket delivers replies.
    enum class SocketKind { none, datagram, raw };

    static std::shared_ptr<SimplePing> make(std::string hostName);
    ~SimplePing();
    SimplePing(const SimplePing&) = delete;
    SimplePing& operator=(const SimplePing&) = delete;

    // Resolves the host and opens the socket; on the main thread, on a
    // stopped probe. Reports didStartWithAddress or didFailWithError later.
    void start();
    // One echo request (the default payload when none); after didStartWithAddress.
    void sendPingWithData(const std::optional<bedrock::Data>& data = std::nullopt);
    // Ends resolution, closes the socket, clears the address. Harmless twice.
    void stop();

    const std::string& hostName() const { return hostName_; }
    const std::optional<bedrock::Data>& hostAddress() const { return hostAddress_; }
    // AF_INET, AF_INET6 or AF_UNSPEC.
    sa_family_t hostAddressFamily() const;
    std::uint16_t identifier() const { return identifier_; }
    std::uint16_t nextSequenceNumber() const { return nextSequenceNumber_; }
    bool nextSequenceNumberHasWrapped() const { return nextSequenceNumberHasWrapped_; }
    SocketKind socketKind() const { return socketKind_; }
    std::shared_ptr<SimplePingDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<SimplePingDelegate>& delegate) { delegate_ = delegate; }
    AddressStyle addressStyle() const { return addressStyle_; }
    void setAddressStyle(AddressStyle style) { addressStyle_ = style; }

    // The packet layout and checks, also used on their own.
    static std::uint16_t in_cksum(const void* buffer, std::size_t length);
    static bedrock::Data defaultPayload(std::uint16_t sequenceNumber);
    static bedrock::Data pingPacket(std::uint8_t type, std::uint16_t identifier, std::uint16_t sequenceNumber,
                                    const bedrock::Data& payload, bool requiresChecksum);
    // The IPv4 header length, when the datagram looks like an IPv4 ICMP packet.
    static std::optional<std::size_t> icmpHeaderOffsetInIPv4Packet(const bedrock::Data& packet);
    bool validateSequenceNumber(std::uint16_t sequenceNumber) const;
    // On yes the packet starts at its ICMP header and the sequence number is set.
    bool validatePingResponsePacket(bedrock::Data& packet, std::uint16_t& sequenceNumber) const;

    // For tests of the checks: the family and socket kind a probe answers for.
    void setHostAddressForTesting(const bedrock::Data& address, SocketKind kind);

    explicit SimplePing(std::string hostName);

private:
    void hostResolutionDone(std::uint64_t generation, int error, const std::vector<bedrock::Data>& addresses);
    void startWithHostAddress();
    void readData();
    void didFailWithError(const orbis::Error& error);
    bool validatePing4ResponsePacket(bedrock::Data& packet, std::uint16_t& sequenceNumber) const;
    bool validatePing6ResponsePacket(bedrock::Data& packet, std::uint16_t& sequenceNumber) const;
    void stopSocket();

    bool nextSequenceNumberHasWrapped_ = false;
    std::uint16_t identifier_ = 0;
    std::uint16_t wireIdentifier_ = 0;  // what replies carry: ours, or the kernel's when it chose
    std::uint16_t nextSequenceNumber_ = 0;
    const std::string hostName_;
    std::weak_ptr<SimplePingDelegate> delegate_;
    AddressStyle addressStyle_ = AddressStyle::any;
    std::optional<bedrock::Data> hostAddress_;
    std::uint64_t resolution_ = 0;  // the running resolution's number; 0: none
    std::uint64_t resolutionCounter_ = 0;
    std::shared_ptr<orbis::SocketSource> socket_;
    SocketKind socketKind_ = SocketKind::none;
};

}  // namespace linkprobekit
