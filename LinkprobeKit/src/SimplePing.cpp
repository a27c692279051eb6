/*
 * Sends ICMP echo requests to one host over IPv4 or IPv6 and sorts the answers. start() resolves
 * the name on a background queue and returns to the main queue, where hostResolutionDone picks an
 * address and startWithHostAddress opens the socket. From then on sendPingWithData sends one
 * request per call, and readData passes each incoming packet to the delegate as a valid reply or
 * an unexpected packet. A failure in resolving, opening or reading stops the object before it is
 * reported. The object must be owned by a shared_ptr, because its methods take references to
 * themselves.
 */
#include "LinkprobeKit/SimplePing.hpp"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>

#include "Orbis/DispatchQueue.hpp"
#include "Orbis/SocketSource.hpp"
#include "Orbis/URLError.hpp"

namespace linkprobekit {

// Empty defaults let a delegate override just the events it wants.
void SimplePingDelegate::didStartWithAddress(SimplePing&, const bedrock::Data&) {}
void SimplePingDelegate::didFailWithError(SimplePing&, const orbis::Error&) {}
void SimplePingDelegate::didSendPacket(SimplePing&, const bedrock::Data&, std::uint16_t) {}
void SimplePingDelegate::didFailToSendPacket(SimplePing&, const bedrock::Data&, std::uint16_t, const orbis::Error&) {}
void SimplePingDelegate::didReceivePingResponsePacket(SimplePing&, const bedrock::Data&, std::uint16_t) {}
void SimplePingDelegate::didReceiveUnexpectedPacket(SimplePing&, const bedrock::Data&) {}

namespace {

constexpr std::uint8_t kEchoRequest4 = 8;
constexpr std::uint8_t kEchoReply4 = 0;
constexpr std::uint8_t kEchoRequest6 = 128;
constexpr std::uint8_t kEchoReply6 = 129;
constexpr std::size_t kICMPHeaderSize = 8;

orbis::Error posixError(int code) {
    return orbis::Error(kPOSIXErrorDomain, code, std::strerror(code));
}

// Put together byte by byte, so neither alignment nor the host's byte order matters: 0x12, 0x34
// give 0x1234.
std::uint16_t readBigEndian16(const std::uint8_t* bytes) {
    return static_cast<std::uint16_t>((bytes[0] << 8) | bytes[1]);
}

// A random identifier makes it unlikely that replies to another pinger on this host are taken for
// ours.
std::uint16_t randomIdentifier() {
    std::random_device device;
    return static_cast<std::uint16_t>(device() & 0xFFFF);
}

// Checks an ICMP message that starts at `icmp`: checksum (when asked), type,
// code and identifier; answers the sequence number.
std::optional<std::uint16_t> checkEchoReply(const std::uint8_t* icmp, std::size_t length, std::uint8_t replyType,
                                            std::uint16_t identifier, bool verifyChecksum) {
    // The reads below stay within these eight bytes, so this has to come first.
    if (length < kICMPHeaderSize) return std::nullopt;
    if (verifyChecksum) {
        // Copied without swapping bytes, because in_cksum also works on words as they lie in
        // memory and the two are compared directly.
        std::uint16_t received;
        std::memcpy(&received, icmp + 2, 2);
        bedrock::Data copy(icmp, icmp + length);
        // The sender computed the checksum with this field at zero, so it is cleared in a copy and
        // the packet itself stays intact.
        copy[2] = copy[3] = 0;
        if (SimplePing::in_cksum(copy.data(), copy.size()) != received) return std::nullopt;
    }
    if (icmp[0] != replyType || icmp[1] != 0) return std::nullopt;
    if (readBigEndian16(icmp + 4) != identifier) return std::nullopt;
    return readBigEndian16(icmp + 6);
}

}  // namespace

// Gives the object the shared ownership that weak_from_this and shared_from_this rely on.
std::shared_ptr<SimplePing> SimplePing::make(std::string hostName) {
    return std::make_shared<SimplePing>(std::move(hostName));
}

SimplePing::SimplePing(std::string hostName) : identifier_(randomIdentifier()), hostName_(std::move(hostName)) {
    wireIdentifier_ = identifier_;
}

SimplePing::~SimplePing() {
    // Possible in a destructor because stop() does not call shared_from_this, which would throw by
    // now.
    stop();
}

// AF_UNSPEC stands for no usable address and makes validatePingResponsePacket refuse any packet.
// The header is copied out because the byte buffer need not be aligned for a sockaddr.
sa_family_t SimplePing::hostAddressFamily() const {
    if (!hostAddress_ || hostAddress_->size() < sizeof(sockaddr)) return AF_UNSPEC;
    sockaddr address;
    std::memcpy(&address, hostAddress_->data(), sizeof address);
    return address.sa_family;
}

// The Internet checksum: the ones' complement of the ones' complement sum of 16-bit words. 32 bits
// are ample for the carries of a packet of maximum size.
std::uint16_t SimplePing::in_cksum(const void* buffer, std::size_t length) {
    const auto* bytes = static_cast<const std::uint8_t*>(buffer);
    std::uint32_t sum = 0;
    std::size_t i = 0;
    for (; i + 1 < length; i += 2) {
        std::uint16_t word;
        std::memcpy(&word, bytes + i, 2);  // as it lies in memory
        sum += word;
    }
    if (i < length) {
        std::uint16_t word = 0;
        std::memcpy(&word, bytes + i, 1);  // the odd byte, padded with a zero byte
        sum += word;
    }
    // Adds the carries back in. The first fold can carry once more: 0x1FFFF gives 0x10000, and the
    // next line makes it 0x10001, whose low 16 bits are 1.
    sum = (sum >> 16) + (sum & 0xFFFF);
    sum += sum >> 16;
    return static_cast<std::uint16_t>(~sum);
}

// The number is padded to 28 places and the text after it has 28 characters, so the payload is 56
// bytes and the packet 64 with its header. The count runs from 99 at sequence 0 down to 0 at 99,
// then starts over.
bedrock::Data SimplePing::defaultPayload(std::uint16_t sequenceNumber) {
    char text[64];
    const int length =
        std::snprintf(text, sizeof text, "%28d bottles of beer on the wall", 99 - (sequenceNumber % 100));
    return bedrock::Data(text, text + length);
}

bedrock::Data SimplePing::pingPacket(std::uint8_t type, std::uint16_t identifier, std::uint16_t sequenceNumber,
                                     const bedrock::Data& payload, bool requiresChecksum) {
    // Starts out zeroed, so the checksum field is zero while the checksum is computed.
    bedrock::Data packet(kICMPHeaderSize + payload.size(), 0);
    packet[0] = type;
    packet[1] = 0;
    packet[4] = static_cast<std::uint8_t>(identifier >> 8);
    packet[5] = static_cast<std::uint8_t>(identifier & 0xFF);
    packet[6] = static_cast<std::uint8_t>(sequenceNumber >> 8);
    packet[7] = static_cast<std::uint8_t>(sequenceNumber & 0xFF);
    std::copy(payload.begin(), payload.end(), packet.begin() + kICMPHeaderSize);
    // Left at zero for IPv6, where the kernel fills it in: that checksum also covers the IP
    // addresses.
    if (requiresChecksum) {
        const std::uint16_t checksum = in_cksum(packet.data(), packet.size());
        std::memcpy(packet.data() + 2, &checksum, 2);  // correct in network order as computed
    }
    return packet;
}

std::optional<std::size_t> SimplePing::icmpHeaderOffsetInIPv4Packet(const bedrock::Data& packet) {
    if (packet.size() < 20 + kICMPHeaderSize) return std::nullopt;
    if ((packet[0] & 0xF0) != 0x40) return std::nullopt;
    if (packet[9] != IPPROTO_ICMP) return std::nullopt;
    // The low four bits count 32-bit words: 0x45 means 5 * 4 = 20 bytes, 0x46 means 24 with
    // options. The size is therefore checked again with the real length.
    const std::size_t headerLength = static_cast<std::size_t>(packet[0] & 0x0F) * 4;
    if (packet.size() < headerLength + kICMPHeaderSize) return std::nullopt;
    return headerLength;
}

// Before the first wrap, a number is valid if it is below the next one to send. Afterwards the
// distance is taken modulo 65536 and must be below 120: with 5 next, 65530 is 11 back and passes,
// while 60000 is refused.
bool SimplePing::validateSequenceNumber(std::uint16_t sequenceNumber) const {
    if (nextSequenceNumberHasWrapped_) return static_cast<std::uint16_t>(nextSequenceNumber_ - sequenceNumber) < 120;
    return sequenceNumber < nextSequenceNumber_;
}

bool SimplePing::validatePing4ResponsePacket(bedrock::Data& packet, std::uint16_t& sequenceNumber) const {
    std::size_t offset = 0;
    // A raw IPv4 socket delivers the IP header in front of the ICMP message; a datagram socket is
    // read from the first byte.
    if (socketKind_ == SocketKind::raw) {
        auto headerLength = icmpHeaderOffsetInIPv4Packet(packet);
        if (!headerLength) return false;
        offset = *headerLength;
    }
    auto sequence = checkEchoReply(packet.data() + offset, packet.size() - offset, kEchoReply4, wireIdentifier_, true);
    if (!sequence || !validateSequenceNumber(*sequence)) return false;
    // Cut only after all checks have passed, so a refused packet reaches the delegate with its IP
    // header and an accepted one begins at the ICMP header.
    if (offset) packet.erase(packet.begin(), packet.begin() + static_cast<std::ptrdiff_t>(offset));
    sequenceNumber = *sequence;
    return true;
}

bool SimplePing::validatePing6ResponsePacket(bedrock::Data& packet, std::uint16_t& sequenceNumber) const {
    // IPv6 sockets deliver no IP header, and the kernel has checked the checksum already.
    auto sequence = checkEchoReply(packet.data(), packet.size(), kEchoReply6, wireIdentifier_, false);
    if (!sequence || !validateSequenceNumber(*sequence)) return false;
    sequenceNumber = *sequence;
    return true;
}

bool SimplePing::validatePingResponsePacket(bedrock::Data& packet, std::uint16_t& sequenceNumber) const {
    switch (hostAddressFamily()) {
        case AF_INET:
            return validatePing4ResponsePacket(packet, sequenceNumber);
        case AF_INET6:
            return validatePing6ResponsePacket(packet, sequenceNumber);
        default:
            return false;
    }
}

// Opens no socket: on a fresh object replies can be validated, while a send reports EBADF.
void SimplePing::setHostAddressForTesting(const bedrock::Data& address, SocketKind kind) {
    hostAddress_ = address;
    socketKind_ = kind;
}

void SimplePing::start() {
    if (resolution_ != 0 || hostAddress_) return;  // stop() first
    // Each resolution gets a number of its own, and 0 means that none is running. After start,
    // stop, start the late answer of the first carries 1 while `resolution_` is 2, so it is
    // ignored.
    const auto generation = ++resolutionCounter_;
    resolution_ = generation;
    std::weak_ptr<SimplePing> weak = weak_from_this();
    // getaddrinfo can block for long, so it runs off the main queue. The block works on a copy of
    // the name and a weak reference, and leaves the members alone.
    orbis::DispatchQueue::global().async([weak, generation, host = hostName_] {
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        // Without a socket type the resolver would list each address once per type.
        hints.ai_socktype = SOCK_DGRAM;
        addrinfo* list = nullptr;
        const int rc = ::getaddrinfo(host.c_str(), nullptr, &hints, &list);
        std::vector<bedrock::Data> addresses;
        for (auto* entry = rc == 0 ? list : nullptr; entry; entry = entry->ai_next) {
            // Copied out, as the list is freed before the main queue gets to see the addresses.
            const auto* bytes = reinterpret_cast<const std::uint8_t*>(entry->ai_addr);
            addresses.emplace_back(bytes, bytes + entry->ai_addrlen);
        }
        if (list) ::freeaddrinfo(list);
        orbis::DispatchQueue::main().async([weak, generation, rc, addresses = std::move(addresses)] {
            if (auto self = weak.lock()) self->hostResolutionDone(generation, rc, addresses);
        });
    });
}

void SimplePing::hostResolutionDone(std::uint64_t generation, int error, const std::vector<bedrock::Data>& addresses) {
    if (generation != resolution_) return;  // stopped meanwhile
    resolution_ = 0;
    if (error != 0) {
        return didFailWithError(orbis::Error(orbis::kNetworkServicesErrorDomain, kUnknownResolverErrorCode,
                                             std::string("Host resolution failed: ") + ::gai_strerror(error)));
    }
    for (const auto& address : addresses) {
        if (address.size() < sizeof(sockaddr)) continue;
        sockaddr generic;
        std::memcpy(&generic, address.data(), sizeof generic);
        // Takes the first address in the resolver's order whose family the style allows. icmpV4
        // passes over IPv6 addresses, icmpV6 over IPv4 ones, and any other style accepts both.
        if ((generic.sa_family == AF_INET && addressStyle_ != AddressStyle::icmpV6) ||
            (generic.sa_family == AF_INET6 && addressStyle_ != AddressStyle::icmpV4)) {
            hostAddress_ = address;
            break;
        }
    }
    if (!hostAddress_)
        return didFailWithError(orbis::Error(orbis::kNetworkServicesErrorDomain, kHostNotFoundCode, "Host not found"));
    startWithHostAddress();
}

void SimplePing::startWithHostAddress() {
    const int family = hostAddressFamily();
    if (family != AF_INET && family != AF_INET6) return didFailWithError(posixError(EPROTONOSUPPORT));
    const int protocol = family == AF_INET ? static_cast<int>(IPPROTO_ICMP) : static_cast<int>(IPPROTO_ICMPV6);
    SocketKind kind = SocketKind::datagram;
    int fd = ::socket(family, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, protocol);
    if (fd < 0 && (errno == EACCES || errno == EPERM || errno == EPROTONOSUPPORT || errno == ESOCKTNOSUPPORT)) {
        // Datagram ICMP is refused here: raw sockets are the only other road (root only).
        kind = SocketKind::raw;
        fd = ::socket(family, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, protocol);
    }
    // errno still belongs to the last socket call here, so nothing may come in between.
    if (fd < 0) return didFailWithError(posixError(errno));

    // Set again for each start, because an earlier run may have left a different value.
    wireIdentifier_ = identifier_;
    if (kind == SocketKind::datagram) {
        // The kernel writes the socket's port into the identifier: bind to ours
        // so replies carry it, else learn the one the kernel picked.
        sockaddr_storage local{};
        socklen_t length = 0;
        if (family == AF_INET) {
            auto* in = reinterpret_cast<sockaddr_in*>(&local);
            in->sin_family = AF_INET;
            in->sin_port = htons(identifier_);
            length = sizeof(sockaddr_in);
        } else {
            auto* in6 = reinterpret_cast<sockaddr_in6*>(&local);
            in6->sin6_family = AF_INET6;
            in6->sin6_port = htons(identifier_);
            length = sizeof(sockaddr_in6);
        }
        if (::bind(fd, reinterpret_cast<sockaddr*>(&local), length) != 0) {
            sockaddr_storage bound{};
            socklen_t boundLength = sizeof bound;
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &boundLength);
            wireIdentifier_ = ntohs(family == AF_INET ? reinterpret_cast<sockaddr_in*>(&bound)->sin_port
                                                      : reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port);
        }
    }
    // Known before packets arrive, as validatePing4ResponsePacket uses it to decide whether an IP
    // header comes first.
    socketKind_ = kind;
    std::weak_ptr<SimplePing> weak = weak_from_this();
    // The handler holds the object weakly, since the object owns the source.
    socket_ = orbis::SocketSource::make(fd, true, [weak] {
        if (auto self = weak.lock()) self->readData();
    });
    // Keeps the object alive should the delegate drop it during the call. The socket is in place
    // by now, so the delegate may send its first ping from there.
    auto self = shared_from_this();
    if (auto delegate = delegate_.lock()) delegate->didStartWithAddress(*this, *hostAddress_);
}

// Without data the default payload for this sequence number is sent. Errors go to the delegate and
// do not stop the pinger, so the next call can try again.
void SimplePing::sendPingWithData(const std::optional<bedrock::Data>& data) {
    auto self = shared_from_this();  // the delegate may drop us while we report
    const bedrock::Data payload = data ? *data : defaultPayload(nextSequenceNumber_);
    const bool v4 = hostAddressFamily() == AF_INET;
    const std::uint16_t sequence = nextSequenceNumber_;
    const bedrock::Data packet = pingPacket(v4 ? kEchoRequest4 : kEchoRequest6, identifier_, sequence, payload, v4);

    int error = 0;
    // Not started or already stopped: the packet is still built and reported as failed, with
    // EBADF.
    if (!socket_ || !hostAddress_) {
        error = EBADF;
    } else {
        const ssize_t sent = ::sendto(socket_->fileDescriptor(), packet.data(), packet.size(), 0,
                                      reinterpret_cast<const sockaddr*>(hostAddress_->data()),
                                      static_cast<socklen_t>(hostAddress_->size()));
        // A packet that was sent only in part counts as failed too, with ENOBUFS.
        if (sent < 0)
            error = errno ? errno : ENOBUFS;
        else if (static_cast<std::size_t>(sent) != packet.size())
            error = ENOBUFS;
    }
    if (auto delegate = delegate_.lock()) {
        if (error == 0)
            delegate->didSendPacket(*this, packet, sequence);
        else
            delegate->didFailToSendPacket(*this, packet, sequence, posixError(error));
    }
    // A failed send uses up its number as well.
    nextSequenceNumber_ = static_cast<std::uint16_t>(nextSequenceNumber_ + 1);
    // After 65535 comes 0, and from then on validateSequenceNumber compares by distance.
    if (nextSequenceNumber_ == 0) nextSequenceNumberHasWrapped_ = true;
}

void SimplePing::readData() {
    if (!socket_) return;
    auto self = shared_from_this();
    // The largest size an IPv4 packet can have, so none is cut short.
    bedrock::Data buffer(65535);
    sockaddr_storage from{};
    socklen_t fromLength = sizeof from;
    const ssize_t received = ::recvfrom(socket_->fileDescriptor(), buffer.data(), buffer.size(), MSG_DONTWAIT,
                                        reinterpret_cast<sockaddr*>(&from), &fromLength);
    // Nothing to read or an interrupted call is no failure; the next event tries again.
    if (received < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
    // An empty read sets no errno, so it is reported as EPIPE.
    if (received <= 0) {
        const int error = received < 0 && errno ? errno : EPIPE;
        return didFailWithError(posixError(error));
    }
    buffer.resize(static_cast<std::size_t>(received));
    std::uint16_t sequence = 0;
    auto delegate = delegate_.lock();
    if (validatePingResponsePacket(buffer, sequence)) {
        if (delegate) delegate->didReceivePingResponsePacket(*this, buffer, sequence);
    } else if (delegate) {
        delegate->didReceiveUnexpectedPacket(*this, buffer);
    }
}

// Stops first and reports last, so the delegate may call start() from its callback: start() does
// nothing while an address is still set. The local reference keeps the object alive in case the
// delegate lets go of it.
void SimplePing::didFailWithError(const orbis::Error& error) {
    auto self = shared_from_this();
    stop();
    if (auto delegate = delegate_.lock()) delegate->didFailWithError(*this, error);
}

void SimplePing::stopSocket() {
    if (socket_) socket_->invalidate();
    socket_.reset();
}

// Clears both conditions that start() checks and makes a pending resolution out of date. It may be
// called repeatedly. The sequence number is not reset, so a restarted pinger goes on counting.
void SimplePing::stop() {
    resolution_ = 0;
    stopSocket();
    hostAddress_.reset();
}

}  // namespace linkprobekit
