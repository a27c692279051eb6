#pragma once
// Notifications between applications: a name, the sending application's
// identifier as the transport reports it (none when it does not say) and a
// user-info dictionary. Observers decide themselves which senders they
// accept; nothing in a notification's name or user info proves who sent it.
//
// On Linux there is no cross-application transport yet: this center is
// in-process, and the catalog bridge's doubles (or a transport) post into
// it. Observers run synchronously on the poster's thread. Thread-safe.

#include <functional>
#include <optional>
#include <string>

#include "Bedrock/Value.hpp"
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

private:
    NotificationCenter center_;
};

}  // namespace orbis::apps
