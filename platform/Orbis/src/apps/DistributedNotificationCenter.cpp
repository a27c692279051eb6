#include "Orbis/Apps/DistributedNotificationCenter.hpp"

namespace orbis::apps {

DistributedNotificationCenter& DistributedNotificationCenter::shared() {
    static auto* center = new DistributedNotificationCenter();
    return *center;
}

DistributedNotificationCenter::ObserverToken DistributedNotificationCenter::addObserver(std::string name,
                                                                                        Observer observer) {
    return center_.addObserver(std::move(name), nullptr, std::nullopt,
                               [observer = std::move(observer)](const Notification& notification) {
                                   auto sender = std::static_pointer_cast<std::optional<std::string>>(
                                       notification.object);
                                   observer(DistributedNotification{notification.name,
                                                                    sender ? *sender : std::nullopt,
                                                                    notification.userInfo});
                               });
}

void DistributedNotificationCenter::post(const DistributedNotification& notification) {
    center_.post(notification.name, std::make_shared<std::optional<std::string>>(notification.sender),
                 notification.userInfo);
}

}  // namespace orbis::apps
