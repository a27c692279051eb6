// The ping probe: packet layout, checksum, sequence window, reply checks,
// and real echo exchanges with 127.0.0.1 and ::1.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>

#include <cstring>

#include "LinkprobeKit/SimplePing.hpp"
#include "LinkprobeTestSupport.hpp"

using namespace linkprobekit;
using namespace linkprobetest;

namespace {

// Copies a loopback socket address into plain bytes, the form in which the pinger takes its host
// address. Any family other than AF_INET gives the IPv6 address. The port stays 0, as ICMP has
// none.
bedrock::Data addressData(int family) {
    if (family == AF_INET) {
        sockaddr_in in{};
        in.sin_family = AF_INET;
        in.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(&in);
        return bedrock::Data(bytes, bytes + sizeof in);
    }
    sockaddr_in6 in6{};
    in6.sin6_family = AF_INET6;
    in6.sin6_addr = in6addr_loopback;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&in6);
    return bedrock::Data(bytes, bytes + sizeof in6);
}

// An echo reply as a raw IPv4 socket delivers it: a 20-byte header, then ICMP.
bedrock::Data ipv4Reply(std::uint16_t identifier, std::uint16_t sequence) {
    // Type 0 is an echo reply. The last argument asks for a checksum, without which the reply
    // would be refused.
    bedrock::Data icmp = SimplePing::pingPacket(0, identifier, sequence, SimplePing::defaultPayload(sequence), true);
    bedrock::Data packet(20 + icmp.size(), 0);
    // Version 4 and a header of 5 words, 20 bytes. With the protocol in byte 9 this is all the
    // tests fill in; the rest of the header stays zero, its own checksum included.
    packet[0] = 0x45;
    packet[9] = IPPROTO_ICMP;
    std::copy(icmp.begin(), icmp.end(), packet.begin() + 20);
    return packet;
}

// Writes the callbacks down as text in the order they come, so a test can compare a whole exchange
// at once, and keeps the latest packet sent and received. Unexpected packets are counted apart
// from the events, so a stray one does not upset that comparison.
class Recorder : public SimplePingDelegate {
public:
    void didStartWithAddress(SimplePing& pinger, const bedrock::Data&) override {
        events.push_back("start");
        // Sends from inside the start callback, once the address is known, with the default
        // payload.
        if (sendOnStart) pinger.sendPingWithData();
    }
    void didFailWithError(SimplePing&, const orbis::Error& error) override {
        events.push_back("fail " + error.domain() + " " + std::to_string(error.code()));
    }
    void didSendPacket(SimplePing&, const bedrock::Data& packet, std::uint16_t sequence) override {
        sent = packet;
        events.push_back("sent " + std::to_string(sequence));
    }
    void didFailToSendPacket(SimplePing&, const bedrock::Data&, std::uint16_t sequence, const orbis::Error&) override {
        events.push_back("sendFailed " + std::to_string(sequence));
    }
    void didReceivePingResponsePacket(SimplePing&, const bedrock::Data& packet, std::uint16_t sequence) override {
        reply = packet;
        events.push_back("reply " + std::to_string(sequence));
    }
    void didReceiveUnexpectedPacket(SimplePing&, const bedrock::Data&) override { ++unexpected; }

    bool sendOnStart = true;
    std::vector<std::string> events;
    bedrock::Data sent;
    bedrock::Data reply;
    int unexpected = 0;
};

}  // namespace

// The payload is 26 spaces and a 30-character text, 56 bytes. Its number is 99 less the sequence
// modulo 100, padded to two places: sequence 99 gives " 0", and 100 gives 99 again.
TEST(SimplePing, DefaultPayloadAndEchoRequestLayout) {
    const auto payload = SimplePing::defaultPayload(0);
    ASSERT_EQ(payload.size(), 56u);
    EXPECT_EQ(std::string(payload.begin(), payload.end()), std::string(26, ' ') + "99 bottles of beer on the wall");
    const auto last = SimplePing::defaultPayload(99);
    EXPECT_EQ(std::string(last.begin() + 26, last.begin() + 28), " 0");
    EXPECT_EQ(SimplePing::defaultPayload(100), payload);

    const auto request = SimplePing::pingPacket(8, 0xBEEF, 0x0102, payload, true);
    ASSERT_EQ(request.size(), 64u);
    EXPECT_EQ(request[0], 8);
    EXPECT_EQ(request[1], 0);
    // Identifier and sequence go out high byte first, whatever the machine's own order: 0xBEEF is
    // BE then EF.
    EXPECT_EQ(request[4], 0xBE);
    EXPECT_EQ(request[5], 0xEF);
    EXPECT_EQ(request[6], 0x01);
    EXPECT_EQ(request[7], 0x02);
    EXPECT_EQ(SimplePing::in_cksum(request.data(), request.size()), 0);  // a valid checksum sums to zero
    EXPECT_TRUE(std::equal(payload.begin(), payload.end(), request.begin() + 8));

    // Type 128 is the ICMPv6 echo request. Its checksum also covers the IP addresses, which the
    // packet builder does not have, so the field is left at zero.
    const auto v6 = SimplePing::pingPacket(128, 1, 2, payload, false);
    EXPECT_EQ(v6[2], 0);
    EXPECT_EQ(v6[3], 0);
}

TEST(SimplePing, ChecksumFollowsRFC1071WithAnOddLastByte) {
    // Worked example of RFC 1071: words 0001 f203 f4f5 f6f7 sum to ddf2, complement 220d.
    const std::uint8_t even[] = {0x00, 0x01, 0xf2, 0x03, 0xf4, 0xf5, 0xf6, 0xf7};
    const std::uint16_t sum = SimplePing::in_cksum(even, sizeof even);
    // The sum is compared as bytes in memory, the way it is copied into a packet, so the test
    // holds on either byte order.
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&sum);
    EXPECT_EQ(bytes[0], 0x22);
    EXPECT_EQ(bytes[1], 0x0d);
    // A lone last byte counts as the high half of a word, as if a zero followed it.
    const std::uint8_t odd[] = {0x00, 0x01, 0xf2};
    const std::uint8_t padded[] = {0x00, 0x01, 0xf2, 0x00};
    EXPECT_EQ(SimplePing::in_cksum(odd, 3), SimplePing::in_cksum(padded, 4));
}

// A reply counts only if its sequence was sent, and not too long ago. Before the counter wraps,
// that means below the next number: after three sends 2 passes and 3 does not.
TEST(SimplePing, SequenceWindowBeforeAndAfterWrapping) {
    auto pinger = SimplePing::make("127.0.0.1");
    EXPECT_FALSE(pinger->validateSequenceNumber(0));         // not sent yet
    for (int i = 0; i < 3; ++i) pinger->sendPingWithData();  // no socket: fails, still counts
    EXPECT_TRUE(pinger->validateSequenceNumber(2));
    EXPECT_FALSE(pinger->validateSequenceNumber(3));
    // Brings the total to 65586 sends, so the 16-bit counter has wrapped and stands at 50. Then 50
    // - 76 is 65510, sent 76 before and accepted, while 50 - 236 is 65350, too far back.
    for (int i = 3; i < 65536 + 50; ++i) pinger->sendPingWithData();
    EXPECT_TRUE(pinger->nextSequenceNumberHasWrapped());
    EXPECT_EQ(pinger->nextSequenceNumber(), 50);
    EXPECT_TRUE(pinger->validateSequenceNumber(static_cast<std::uint16_t>(50 - 76)));  // across the wrap
    EXPECT_FALSE(pinger->validateSequenceNumber(static_cast<std::uint16_t>(50 - 236)));
}

TEST(SimplePing, RawIPv4RepliesAreCheckedAndLoseTheirHeader) {
    auto pinger = SimplePing::make("127.0.0.1");
    // Sets the address family and socket kind without opening a socket, so validation can be
    // tested on hand-made packets.
    pinger->setHostAddressForTesting(addressData(AF_INET), SimplePing::SocketKind::raw);
    // Makes sequences 0 to 4 valid. Without these sends even the good reply would be refused, and
    // 5 serves below as one not yet sent.
    for (int i = 0; i < 5; ++i) pinger->sendPingWithData();
    const auto id = pinger->identifier();

    auto good = ipv4Reply(id, 3);
    std::uint16_t sequence = 0;
    // On success the packet itself is changed: the 20-byte IP header is cut off, 84 bytes becoming
    // 64, and byte 0 is then the ICMP type.
    ASSERT_TRUE(pinger->validatePingResponsePacket(good, sequence));
    EXPECT_EQ(sequence, 3);
    EXPECT_EQ(good.size(), 64u);
    EXPECT_EQ(good[0], 0);

    struct Bad {
        const char* what;
        bedrock::Data packet;
    };
    // Each packet is made unacceptable in one respect, so a check that is dropped shows up as its
    // own named case.
    std::vector<Bad> bad;
    auto truncated = ipv4Reply(id, 1);
    // One byte short of the least possible, 20 for the IP header and 8 for the ICMP header.
    truncated.resize(27);
    bad.push_back({"27 bytes", truncated});
    auto udp = ipv4Reply(id, 1);
    udp[9] = 17;
    bad.push_back({"protocol 17", udp});
    auto longHeader = ipv4Reply(id, 1);
    // The low half, 15 words, means 60 bytes. Only 4 of the 64 are left after that, too few for an
    // ICMP header, so the claimed length must be checked before anything is read past it.
    longHeader[0] = 0x4F;  // claims 60 bytes
    longHeader.resize(64);
    bad.push_back({"header length 60 in 64 bytes", longHeader});
    auto damaged = ipv4Reply(id, 1);
    // Byte 30 lies in the payload, beyond the 28 header bytes, so only the checksum can reveal the
    // damage.
    damaged[30] ^= 0xFF;
    bad.push_back({"damaged checksum", damaged});
    // An echo request with a correct checksum and identifier: the type alone must get it refused.
    const auto echo = SimplePing::pingPacket(8, id, 1, SimplePing::defaultPayload(1), true);
    bedrock::Data request(20 + echo.size(), 0);
    request[0] = 0x45;
    request[9] = IPPROTO_ICMP;
    std::copy(echo.begin(), echo.end(), request.begin() + 20);
    bad.push_back({"type 8", request});
    bad.push_back({"other identifier", ipv4Reply(static_cast<std::uint16_t>(id + 1), 1)});
    bad.push_back({"not sent yet", ipv4Reply(id, 5)});
    for (auto& b : bad) {
        SCOPED_TRACE(b.what);
        EXPECT_FALSE(pinger->validatePingResponsePacket(b.packet, sequence));
    }
}

TEST(SimplePing, DatagramAndIPv6RepliesStartAtTheICMPHeader) {
    auto pinger = SimplePing::make("127.0.0.1");
    pinger->setHostAddressForTesting(addressData(AF_INET), SimplePing::SocketKind::datagram);
    pinger->sendPingWithData();
    auto reply = SimplePing::pingPacket(0, pinger->identifier(), 0, SimplePing::defaultPayload(0), true);
    // Starts at a wrong value, so the 0 expected below must have been written by the call.
    std::uint16_t sequence = 9;
    EXPECT_TRUE(pinger->validatePingResponsePacket(reply, sequence));
    EXPECT_EQ(sequence, 0);

    auto v6 = SimplePing::make("::1");
    v6->setHostAddressForTesting(addressData(AF_INET6), SimplePing::SocketKind::datagram);
    v6->sendPingWithData();
    // Type 129 is the ICMPv6 echo reply. It passes with its checksum at zero, so that field is not
    // checked for IPv6.
    auto reply6 = SimplePing::pingPacket(129, v6->identifier(), 0, SimplePing::defaultPayload(0), false);
    EXPECT_TRUE(v6->validatePingResponsePacket(reply6, sequence));
    EXPECT_EQ(reply6.size(), 64u);  // unchanged
    auto request6 = SimplePing::pingPacket(128, v6->identifier(), 0, {}, false);
    EXPECT_FALSE(v6->validatePingResponsePacket(request6, sequence));
}

TEST(SimplePing, EchoesWithLoopbackOverBothFamilies) {
    for (const char* host : {"127.0.0.1", "::1"}) {
        SCOPED_TRACE(host);
        auto pinger = SimplePing::make(host);
        auto recorder = std::make_shared<Recorder>();
        pinger->setDelegate(recorder);
        pinger->start();
        // Also ends after more than three events, so a run that goes wrong without a reply need
        // not use up the whole wait.
        ASSERT_TRUE(spinUntil([&] { return !recorder->reply.empty() || recorder->events.size() > 3; }));
        ASSERT_EQ(recorder->events, (std::vector<std::string>{"start", "sent 0", "reply 0"}));
        EXPECT_EQ(recorder->sent.size(), 64u);
        EXPECT_EQ(recorder->reply.size(), 64u);
        // Compares from byte 8 on, because the headers differ: a reply has another type and so
        // another checksum.
        EXPECT_TRUE(std::equal(recorder->sent.begin() + 8, recorder->sent.end(), recorder->reply.begin() + 8));
        EXPECT_NE(pinger->socketKind(), SimplePing::SocketKind::none);
        pinger->stop();
        // Stopping twice must be harmless, and the resolved address is gone afterwards.
        pinger->stop();
        EXPECT_FALSE(pinger->hostAddress());
    }
}

// Two ways for a start to fail, told apart by code. The .invalid domain is reserved and does not
// resolve; "::1" is a good address but has no IPv4 form, which the style demands. Neither leaves a
// host address behind.
TEST(SimplePing, UnresolvableHostAndAddressStyleFail) {
    struct Case {
        const char* host;
        SimplePing::AddressStyle style;
        long code;
    } cases[] = {
        {"no-such-host.invalid", SimplePing::AddressStyle::any, kUnknownResolverErrorCode},
        {"::1", SimplePing::AddressStyle::icmpV4, kHostNotFoundCode},
    };
    for (const auto& c : cases) {
        auto pinger = SimplePing::make(c.host);
        pinger->setAddressStyle(c.style);
        auto recorder = std::make_shared<Recorder>();
        pinger->setDelegate(recorder);
        pinger->start();
        ASSERT_TRUE(spinUntil([&] { return !recorder->events.empty(); }));
        EXPECT_EQ(recorder->events[0], "fail OrbisNetErrorDomain " + std::to_string(c.code));
        EXPECT_FALSE(pinger->hostAddress());
    }
}
