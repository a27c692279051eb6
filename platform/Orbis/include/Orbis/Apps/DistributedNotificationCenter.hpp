#pragma once
// Notifications between applications: a name, the sending application's
// identifier as the transport reports it (none when it does not say) and a
// user-info dictionary. Observers decide themselves which senders they
// accept; nothing in a notification's name or user info proves who sent it.
//
// In-process by default: posts reach this process's observers, synchronously
// on the poster's thread. Connected to the D-Bus session bus (where there is
// one), posts also go out as signals to the other applications on the bus,
// and their signals come in on the main run loop. An incoming notification's
// sender is one of the `knownSenders` given at connection only when the
// signal's connection owns that name on the bus (the bus vouches for it);
// otherwise it is the connection's unique bus name (":1.42"), which matches
// no application identifier. Thread-safe.
//
// Signals are read and checked on a thread of their own, which follows the
// known names' owners from the bus's owner-changed signal; the main run loop
// only delivers, a few milliseconds' worth at a time, so a peer flooding the
// bus cannot hold it. At most `maximumPendingFromOthers` notifications of
// other senders wait for delivery; beyond that they are dropped.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "BedrockValue/Value.hpp"
#include "Orbis/NotificationCenter.hpp"

namespace orbis::apps {

struct DistributedNotification {
    std::string name;
    std::optional<std::string> sender;
    bedrock::Dictionary userInfo;
};

class DistributedNotificationCenter {
public:
    using ObserverToken = NotificationCenter::ObserverToken;
    using Observer = std::function<void(const DistributedNotification&)>;

    static DistributedNotificationCenter& shared();

    [[nodiscard]] ObserverToken addObserver(std::string name, Observer observer);
    void post(const DistributedNotification& notification);

    // Connects to the session bus named by DBUS_SESSION_BUS_ADDRESS (or the
    // user's bus in XDG_RUNTIME_DIR) and claims `identifier` as this
    // application's bus name. Answers false, and stays in-process, when there
    // is no bus or the connection fails. Call on the main thread.
    bool connectToSessionBus(const std::string& identifier, std::vector<std::string> knownSenders);
    void disconnect();
    bool isConnected() const;

    // The bus signal: interface, member and object path.
    static constexpr const char* busInterface = "org.vitrine.DistributedNotifications";
    static constexpr const char* busSignal = "Posted";
    static constexpr const char* busPath = "/org/vitrine/DistributedNotifications";
    // Larger user infos are neither sent nor accepted.
    static constexpr std::size_t maximumUserInfoBytes = 64 * 1024;
    static constexpr std::size_t maximumPendingFromOthers = 1024;

    struct Bus;

private:
    friend struct Bus;
    struct Link;
    void deliverFromBus(DistributedNotification notification);

    NotificationCenter center_;
    mutable std::mutex busMutex_;
    std::shared_ptr<Link> link_;
};

}  // namespace orbis::apps
