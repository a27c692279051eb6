#pragma once
// The platform's notification centre for this application's local
// notifications.
//
// The default centre on Linux has no notification service: adding a request
// fails with kUnavailableError. Tests and integrations install their own
// with setCurrent(). Safe to use from any thread.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "BedrockValue/Value.hpp"
#include "Orbis/Apps/NotificationRequest.hpp"
#include "Orbis/Error.hpp"

namespace orbis::apps {

class UserNotificationCenter {
public:
    using AddCompletion = std::function<void(const std::optional<Error>& error)>;

    static constexpr const char* kErrorDomain = "OrbisUserNotificationsErrorDomain";
    static constexpr long kUnavailableError = 1;

    virtual ~UserNotificationCenter() = default;

    // A request of this application from a push-style payload; none when the
    // payload is not one. Default: NotificationRequest::fromPushPayload.
    virtual std::optional<NotificationRequest> request(std::string identifier,
                                                       const bedrock::Dictionary& payload) const;
    // Schedules the request. The completion runs once, on a queue of the
    // centre's, with nothing on success.
    virtual void add(NotificationRequest request, AddCompletion completion) = 0;

    // The process's centre: the one installed last, else the default.
    static std::shared_ptr<UserNotificationCenter> current();
    // Installs a centre; nullptr restores the default.
    static void setCurrent(std::shared_ptr<UserNotificationCenter> center);
};

}  // namespace orbis::apps
