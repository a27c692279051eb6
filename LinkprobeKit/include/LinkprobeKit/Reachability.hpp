#pragma once
// Whether the device can reach a target (the internet's default route, a
// host or an address) and over which kind of interface, read from the
// kernel's routing tables over rtnetlink. Changes are announced with the
// notification kReachabilityChangedNotification (object: the Reachability).
//
// A target is reachable when a route leads to it through an interface that
// is up; the cellular flag is set when that interface is a WWAN modem. The
// notifier is a run-loop source: start it on the main thread, and its
// notifications are posted there whenever the flags change. The queries use
// the network namespace the object was created in.

#include <sys/socket.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace orbis {
class SocketSource;
}

namespace linkprobekit {

inline constexpr const char* kReachabilityChangedNotification = "kNetworkReachabilityChangedNotification";

enum NetworkStatus : long { NetworkStatusUnreachable = 0, NetworkStatusWiFi = 1, NetworkStatusCellular = 2 };

namespace ReachabilityFlags {
inline constexpr std::uint32_t transientConnection = 0x1;
inline constexpr std::uint32_t reachable = 0x2;
inline constexpr std::uint32_t connectionRequired = 0x4;
inline constexpr std::uint32_t connectionOnTraffic = 0x8;
inline constexpr std::uint32_t interventionRequired = 0x10;
inline constexpr std::uint32_t connectionOnDemand = 0x20;
inline constexpr std::uint32_t isLocalAddress = 0x10000;
inline constexpr std::uint32_t isDirect = 0x20000;
inline constexpr std::uint32_t isWWAN = 0x40000;
}  // namespace ReachabilityFlags

class Reachability : public std::enable_shared_from_this<Reachability> {
public:
    // None when no netlink socket can be opened. A host name is resolved on
    // the global pool; until then its flags cannot be read.
    static std::shared_ptr<Reachability> reachabilityWithHostName(const std::string& hostName);
    static std::shared_ptr<Reachability> reachabilityWithAddress(const sockaddr* address);
    // The IPv4 wildcard address: the answer describes the default route.
    static std::shared_ptr<Reachability> reachabilityForInternetConnection();
    ~Reachability();

    // On the main thread. False when the change socket cannot be opened.
    bool startNotifier();
    void stopNotifier();

    NetworkStatus currentReachabilityStatus() const;
    // Logs the flags line, then maps the flags to a status.
    NetworkStatus networkStatusForFlags(std::uint32_t flags) const;
    bool connectionRequired() const;
    // None when the flags cannot be read.
    std::optional<std::uint32_t> currentFlags() const;

    // "Reachability Flag Status: WR tcCiDld <comment>\n", dashes for clear flags.
    static std::string flagsDescription(std::uint32_t flags, const char* comment);

    struct Target;
    Reachability(int querySocket, std::shared_ptr<Target> target);

private:
    void changed();

    const int querySocket_;
    mutable std::mutex queryMutex_;
    mutable std::uint32_t sequence_ = 0;
    std::shared_ptr<Target> target_;
    std::shared_ptr<orbis::SocketSource> notifier_;
    std::optional<std::uint32_t> lastFlags_;
};

}  // namespace linkprobekit
