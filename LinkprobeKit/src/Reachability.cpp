/*
 * Tells whether an address or host is reachable by asking the Linux kernel over a netlink socket,
 * and posts a notification when the answer changes. A query looks up a route, then the interface
 * it leaves by, and turns both into flags that are reduced to unreachable, Wi-Fi or cellular.
 * Nothing is sent to the target to test it, so the answer is about routing alone. startNotifier
 * opens a second socket that merely signals changes of links, addresses or routes; the query then
 * runs again and is compared with the last flags.
 */
#include "LinkprobeKit/Reachability.hpp"

#include <arpa/inet.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <vector>

#include "LinkprobeKit/Logger.hpp"
#include "Orbis/DispatchQueue.hpp"
#include "Orbis/NotificationCenter.hpp"
#include "Orbis/SocketSource.hpp"

namespace linkprobekit {

// Held apart from Reachability so that a host lookup can refer to it weakly and finish after its
// owner is gone. The mutex guards the address between the lookup's queue and currentFlags.
struct Reachability::Target {
    std::mutex mutex;
    std::optional<sockaddr_storage> address;  // none while a host name resolves, or when it did not
};

namespace {

// With groups 0 this gives a blocking socket for queries; with groups, a non-blocking one
// subscribed to those kernel events. Returns -1 on failure, otherwise the caller owns the
// descriptor.
int openRouteSocket(std::uint32_t groups) {
    const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | (groups ? SOCK_NONBLOCK : 0), NETLINK_ROUTE);
    if (fd < 0) return -1;
    sockaddr_nl local{};
    local.nl_family = AF_NETLINK;
    local.nl_groups = groups;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
        ::close(fd);
        return -1;
    }
    // Bounds each blocking recv in exchange to two seconds, so a missing answer ends as a failed
    // query and not as a hang.
    timeval limit{2, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    return fd;
}

// Appends one aligned attribute and updates the total length in the header. A 4-byte address takes
// 8 bytes, so a 28-byte route request grows to 36. Growing may move the buffer, so pointers taken
// into the message earlier are invalid afterwards; currentFlags finishes its writes through them
// first.
void addAttribute(std::vector<char>& message, unsigned short type, const void* data, std::size_t length) {
    const std::size_t offset = NLMSG_ALIGN(message.size());
    message.resize(offset + RTA_SPACE(length), 0);
    auto* attribute = reinterpret_cast<rtattr*>(message.data() + offset);
    attribute->rta_type = type;
    attribute->rta_len = static_cast<unsigned short>(RTA_LENGTH(length));
    std::memcpy(RTA_DATA(attribute), data, length);
    reinterpret_cast<nlmsghdr*>(message.data())->nlmsg_len = static_cast<std::uint32_t>(message.size());
}

// Sends one request and collects the answer's messages; false on a netlink error.
bool exchange(int fd, std::vector<char> request, std::uint32_t sequence, std::vector<std::vector<char>>& replies) {
    // The request is taken by value, so stamping the sequence number leaves the caller's copy
    // alone.
    auto* header = reinterpret_cast<nlmsghdr*>(request.data());
    header->nlmsg_seq = sequence;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(fd, request.data(), request.size(), 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) < 0)
        return false;
    // A dump may span several datagrams and ends with NLMSG_DONE; any other request is complete
    // after its first matching message.
    const bool dump = header->nlmsg_flags & NLM_F_DUMP;
    std::vector<char> buffer(32768);
    for (;;) {
        const ssize_t received = ::recv(fd, buffer.data(), buffer.size(), 0);
        if (received <= 0) return false;
        int length = static_cast<int>(received);
        for (auto* message = reinterpret_cast<nlmsghdr*>(buffer.data()); NLMSG_OK(message, length);
             message = NLMSG_NEXT(message, length)) {
            if (message->nlmsg_seq != sequence) continue;  // an answer to an earlier request
            if (message->nlmsg_type == NLMSG_DONE) return true;
            if (message->nlmsg_type == NLMSG_ERROR) {
                // Error code 0 is an acknowledgement: the exchange succeeds but adds no reply, so
                // callers must cope with an empty list.
                const auto* error = static_cast<const nlmsgerr*>(NLMSG_DATA(message));
                return error->error == 0;
            }
            const auto* bytes = reinterpret_cast<const char*>(message);
            // Copied out because the next recv overwrites the buffer.
            replies.emplace_back(bytes, bytes + message->nlmsg_len);
            if (!dump) return true;
        }
    }
}

// Interface index 0 means none was found, since the kernel numbers interfaces from 1.
struct RouteFacts {
    unsigned char type = RTN_UNSPEC;
    int outputInterface = 0;
    bool hasGateway = false;
};

// Expects a message already known to be RTM_NEWROUTE, as the payload is read as an rtmsg without a
// check.
RouteFacts readRoute(const std::vector<char>& message) {
    RouteFacts facts;
    const auto* header = reinterpret_cast<const nlmsghdr*>(message.data());
    const auto* route = static_cast<const rtmsg*>(NLMSG_DATA(header));
    facts.type = route->rtm_type;
    int length = static_cast<int>(RTM_PAYLOAD(header));
    for (auto* attribute = RTM_RTA(route); RTA_OK(attribute, length); attribute = RTA_NEXT(attribute, length)) {
        if (attribute->rta_type == RTA_OIF) std::memcpy(&facts.outputInterface, RTA_DATA(attribute), sizeof(int));
        if (attribute->rta_type == RTA_GATEWAY) facts.hasGateway = true;
        // A route with several next hops lists them here instead of in RTA_OIF, and the first one
        // stands for all. A hop longer than its bare 8-byte header carries attributes of its own,
        // which is taken as having a gateway: an IPv4 gateway makes it 16.
        if (attribute->rta_type == RTA_MULTIPATH && !facts.outputInterface) {
            const auto* hop = static_cast<const rtnexthop*>(RTA_DATA(attribute));
            if (RTA_PAYLOAD(attribute) >= sizeof(rtnexthop)) {
                facts.outputInterface = hop->rtnh_ifindex;
                facts.hasGateway = hop->rtnh_len > sizeof(rtnexthop);
            }
        }
    }
    return facts;
}

// Tries the name prefixes first and reads the device type from sysfs only if they fail. If the
// file cannot be opened, the loop has no lines and the answer is false.
bool isWWANInterface(const std::string& name) {
    if (name.rfind("wwan", 0) == 0 || name.rfind("ww", 0) == 0 || name.rfind("rmnet", 0) == 0) return true;
    std::ifstream uevent("/sys/class/net/" + name + "/uevent");
    std::string line;
    while (std::getline(uevent, line))
        if (line == "DEVTYPE=wwan") return true;
    return false;
}

}  // namespace

std::shared_ptr<Reachability> Reachability::reachabilityWithAddress(const sockaddr* address) {
    if (!address || (address->sa_family != AF_INET && address->sa_family != AF_INET6)) return nullptr;
    const int fd = openRouteSocket(0);
    if (fd < 0) return nullptr;
    auto target = std::make_shared<Target>();
    sockaddr_storage copy{};
    // The length follows the family, because the caller's structure may be smaller than
    // sockaddr_storage.
    std::memcpy(&copy, address, address->sa_family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6));
    target->address = copy;
    return std::make_shared<Reachability>(fd, std::move(target));
}

// Returns before the name is resolved. Until then, or if the lookup fails, currentFlags has no
// answer and the status reads as unreachable. Only the first address found is used, and storing it
// posts no notification.
std::shared_ptr<Reachability> Reachability::reachabilityWithHostName(const std::string& hostName) {
    const int fd = openRouteSocket(0);
    if (fd < 0) return nullptr;
    auto target = std::make_shared<Target>();
    orbis::DispatchQueue::global().async([weak = std::weak_ptr<Target>(target), hostName] {
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* list = nullptr;
        if (::getaddrinfo(hostName.c_str(), nullptr, &hints, &list) != 0 || !list) return;
        sockaddr_storage address{};
        std::memcpy(&address, list->ai_addr, list->ai_addrlen);
        ::freeaddrinfo(list);
        if (auto target = weak.lock()) {
            std::lock_guard lock(target->mutex);
            target->address = address;
        }
    });
    return std::make_shared<Reachability>(fd, std::move(target));
}

std::shared_ptr<Reachability> Reachability::reachabilityForInternetConnection() {
    sockaddr_in wildcard{};
    wildcard.sin_family = AF_INET;
    wildcard.sin_port = 0;
    wildcard.sin_addr.s_addr = INADDR_ANY;
    return reachabilityWithAddress(reinterpret_cast<const sockaddr*>(&wildcard));
}

Reachability::Reachability(int querySocket, std::shared_ptr<Target> target)
    : querySocket_(querySocket), target_(std::move(target)) {}

Reachability::~Reachability() {
    stopNotifier();
    ::close(querySocket_);
}

// An empty result means the question could not be answered, because the address is not known or
// the route dump failed; 0 means the answer is "not reachable".
std::optional<std::uint32_t> Reachability::currentFlags() const {
    std::optional<sockaddr_storage> address;
    {
        std::lock_guard lock(target_->mutex);
        // Copied so that the lock is released before the query, which can block for seconds.
        address = target_->address;
    }
    if (!address) return std::nullopt;
    // Queries share one socket and the sequence counter, so two at once could take each other's
    // replies.
    std::lock_guard lock(queryMutex_);

    // The route: the default route for the wildcard, else the kernel's choice for the address.
    std::vector<char> request(NLMSG_SPACE(sizeof(rtmsg)), 0);
    auto* header = reinterpret_cast<nlmsghdr*>(request.data());
    header->nlmsg_len = static_cast<std::uint32_t>(request.size());
    header->nlmsg_type = RTM_GETROUTE;
    header->nlmsg_flags = NLM_F_REQUEST;
    auto* route = static_cast<rtmsg*>(NLMSG_DATA(header));
    route->rtm_family = static_cast<unsigned char>(address->ss_family);
    const bool wildcard =
        address->ss_family == AF_INET && reinterpret_cast<const sockaddr_in*>(&*address)->sin_addr.s_addr == INADDR_ANY;
    // For the wildcard all IPv4 routes are listed and filtered below. For a single address the
    // kernel picks the route itself, and the full prefix length, 32 or 128 bits, names exactly one
    // host.
    if (wildcard) {
        header->nlmsg_flags |= NLM_F_DUMP;
    } else if (address->ss_family == AF_INET) {
        route->rtm_dst_len = 32;
        addAttribute(request, RTA_DST, &reinterpret_cast<const sockaddr_in*>(&*address)->sin_addr, 4);
    } else {
        route->rtm_dst_len = 128;
        addAttribute(request, RTA_DST, &reinterpret_cast<const sockaddr_in6*>(&*address)->sin6_addr, 16);
    }
    std::vector<std::vector<char>> replies;
    // For a single address a failed exchange counts as no route, hence 0. A failed dump says
    // nothing about the default route, hence no answer.
    if (!exchange(querySocket_, request, ++sequence_, replies)) return wildcard ? std::nullopt : std::optional(0u);

    std::optional<RouteFacts> chosen;
    for (const auto& reply : replies) {
        const auto* message = reinterpret_cast<const nlmsghdr*>(reply.data());
        if (message->nlmsg_type != RTM_NEWROUTE) continue;
        const auto* candidate = static_cast<const rtmsg*>(NLMSG_DATA(message));
        // A default route has a destination prefix of length 0; those in tables other than main
        // are passed over.
        if (wildcard && (candidate->rtm_dst_len != 0 || candidate->rtm_table != RT_TABLE_MAIN)) continue;
        auto facts = readRoute(reply);
        // Leaves out routes that reject or drop traffic, such as unreachable and blackhole ones.
        // The first route to pass is used, without comparing metrics.
        if (facts.type != RTN_UNICAST && facts.type != RTN_LOCAL) continue;
        if (facts.outputInterface == 0) continue;
        chosen = facts;
        break;
    }
    if (!chosen) return 0u;

    // The interface: up, and which kind.
    std::vector<char> linkRequest(NLMSG_SPACE(sizeof(ifinfomsg)), 0);
    auto* linkHeader = reinterpret_cast<nlmsghdr*>(linkRequest.data());
    linkHeader->nlmsg_len = static_cast<std::uint32_t>(linkRequest.size());
    linkHeader->nlmsg_type = RTM_GETLINK;
    linkHeader->nlmsg_flags = NLM_F_REQUEST;
    auto* link = static_cast<ifinfomsg*>(NLMSG_DATA(linkHeader));
    link->ifi_family = AF_UNSPEC;
    link->ifi_index = chosen->outputInterface;
    std::vector<std::vector<char>> links;
    // The empty check covers an exchange that succeeded with a bare acknowledgement, where
    // links.front() would be invalid.
    if (!exchange(querySocket_, linkRequest, ++sequence_, links) || links.empty()) return 0u;
    const auto* linkMessage = reinterpret_cast<const nlmsghdr*>(links.front().data());
    const auto* info = static_cast<const ifinfomsg*>(NLMSG_DATA(linkMessage));
    // IFF_UP is the administrative state, so this rejects an interface that has been switched off
    // even if a route still names it.
    if (!(info->ifi_flags & IFF_UP)) return 0u;
    std::string name;
    int length = static_cast<int>(IFLA_PAYLOAD(linkMessage));
    for (auto* attribute = IFLA_RTA(info); RTA_OK(attribute, length); attribute = RTA_NEXT(attribute, length))
        if (attribute->rta_type == IFLA_IFNAME) name = static_cast<const char*>(RTA_DATA(attribute));

    std::uint32_t flags = ReachabilityFlags::reachable;
    if (chosen->type == RTN_LOCAL) flags |= ReachabilityFlags::isLocalAddress;
    // Without a gateway the destination is on the interface's own network.
    if (!chosen->hasGateway) flags |= ReachabilityFlags::isDirect;
    if (isWWANInterface(name)) flags |= ReachabilityFlags::isWWAN;
    return flags;
}

// Prints a letter for a set flag and a dash for a clear one; reachable over WWAN gives "WR
// -------". The comment must not be null, and text beyond the buffer is cut off.
std::string Reachability::flagsDescription(std::uint32_t flags, const char* comment) {
    auto letter = [flags](std::uint32_t flag, char c) { return (flags & flag) ? c : '-'; };
    using namespace ReachabilityFlags;
    char line[128];
    std::snprintf(line, sizeof line, "Reachability Flag Status: %c%c %c%c%c%c%c%c%c %s\n", letter(isWWAN, 'W'),
                  letter(reachable, 'R'), letter(transientConnection, 't'),
                  letter(ReachabilityFlags::connectionRequired, 'c'), letter(connectionOnTraffic, 'C'),
                  letter(interventionRequired, 'i'), letter(connectionOnDemand, 'D'), letter(isLocalAddress, 'l'),
                  letter(isDirect, 'd'), comment);
    return line;
}

// The order of the tests decides. Unreachable beats everything, and WWAN beats the connection
// flags. Whatever remains counts as Wi-Fi, so a wired interface is reported that way too.
NetworkStatus Reachability::networkStatusForFlags(std::uint32_t flags) const {
    using namespace ReachabilityFlags;
    logger().debug(flagsDescription(flags, "networkStatusForFlags"));
    if (!(flags & reachable)) return NetworkStatusUnreachable;
    if (flags & isWWAN) return NetworkStatusCellular;
    // A connection that comes up by itself counts as usable even if one is still required.
    // Reachable, required and on demand gives Wi-Fi; adding interventionRequired makes it
    // unreachable.
    if ((flags & (connectionOnDemand | connectionOnTraffic)) && !(flags & interventionRequired))
        return NetworkStatusWiFi;
    return (flags & ReachabilityFlags::connectionRequired) ? NetworkStatusUnreachable : NetworkStatusWiFi;
}

// A query without an answer is reported as unreachable, so callers cannot tell the two apart here.
NetworkStatus Reachability::currentReachabilityStatus() const {
    auto flags = currentFlags();
    return flags ? networkStatusForFlags(*flags) : NetworkStatusUnreachable;
}

bool Reachability::connectionRequired() const {
    auto flags = currentFlags();
    return flags && (*flags & ReachabilityFlags::connectionRequired);
}

bool Reachability::startNotifier() {
    if (notifier_) return true;
    const int fd =
        openRouteSocket(RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV4_ROUTE | RTMGRP_IPV6_IFADDR | RTMGRP_IPV6_ROUTE);
    if (fd < 0) return false;
    // The baseline is read after the socket has subscribed, so a change in between is still queued
    // and leads to a new check.
    lastFlags_ = currentFlags();
    // The handler holds the object weakly; a strong pointer would form a cycle through notifier_
    // and the destructor would not run. The object must be owned by a shared_ptr, or the handler
    // finds nothing to call.
    std::weak_ptr<Reachability> weak = weak_from_this();
    notifier_ = orbis::SocketSource::make(fd, true, [weak, fd] {
        char buffer[16384];
        // The messages are only drained, not read, so a burst leads to one check. An error ends
        // the loop as well, and changed() still runs, so lost messages do not prevent a fresh
        // query.
        while (::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT) > 0) {
        }
        if (auto self = weak.lock()) self->changed();
    });
    return true;
}

void Reachability::stopNotifier() {
    if (notifier_) notifier_->invalidate();
    notifier_.reset();
}

void Reachability::changed() {
    // An event already under way can arrive after stopNotifier and is dropped here.
    if (!notifier_) return;
    auto flags = currentFlags();
    if (flags == lastFlags_) return;  // only changes of the answer are announced
    // Stored before posting, so an observer that triggers another check does not announce the same
    // change twice. No answer and 0 count as different, so a move between them is posted although
    // both read as unreachable.
    lastFlags_ = flags;
    orbis::NotificationCenter::defaultCenter().post(kReachabilityChangedNotification, shared_from_this());
}

}  // namespace linkprobekit
