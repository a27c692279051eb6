/*
 * Keeps the process's current notification center and falls back to one that answers with an
 * error. Both reading and replacing it go through one locked holder, so they may come from
 * different threads.
 */
#include "Orbis/Apps/UserNotificationCenter.hpp"

#include "Orbis/DispatchQueue.hpp"
#include "apps/SharedInstance.hpp"

namespace orbis::apps {
namespace {

// There is no notification service on this system.
class UnavailableNotificationCenter final : public UserNotificationCenter {
public:
    // The request is dropped, and only the completion learns of it, from the global queue.
    void add(NotificationRequest, AddCompletion completion) override {
        if (!completion) return;
        DispatchQueue::global().async([completion = std::move(completion)] {
            completion(Error(kErrorDomain, kUnavailableError, "Notifications are not available on this system."));
        });
    }
};

detail::SharedInstance<UserNotificationCenter, UnavailableNotificationCenter>& instance() {
    static auto* shared = new detail::SharedInstance<UserNotificationCenter, UnavailableNotificationCenter>();
    return *shared;
}

}  // namespace

std::optional<NotificationRequest> UserNotificationCenter::request(std::string identifier,
                                                                   const bedrock::Dictionary& payload) const {
    return NotificationRequest::fromPushPayload(std::move(identifier), payload);
}

// The caller shares ownership, so a center in use survives being replaced by setCurrent.
std::shared_ptr<UserNotificationCenter> UserNotificationCenter::current() {
    return instance().get();
}

// Passing null returns the process to the unavailable center.
void UserNotificationCenter::setCurrent(std::shared_ptr<UserNotificationCenter> center) {
    instance().set(std::move(center));
}

}  // namespace orbis::apps
