#pragma once
// A request to show a local notification of this application: an
// identifier (a later request with the same identifier replaces it) and the
// content. Without a trigger it is shown as soon as it is added. A request
// always belongs to the application that adds it; there is no way to post
// one in another application's name.

#include <optional>
#include <string>

#include "BedrockValue/Value.hpp"

namespace orbis::apps {

struct NotificationContent {
    std::string title;
    std::string body;

    friend bool operator==(const NotificationContent&, const NotificationContent&) = default;
};

struct NotificationRequest {
    std::string identifier;
    NotificationContent content;

    // The key of the push dictionary in a push-style payload.
    static constexpr const char* kPushKey = "aps";

    // A request from a push-style payload:
    //   {"aps": {"alert": {"title": <text>, "body": <text>}}}
    // or an alert that is a text (the body). None when the payload has no
    // such alert.
    static std::optional<NotificationRequest> fromPushPayload(std::string identifier,
                                                              const bedrock::Dictionary& payload);

    friend bool operator==(const NotificationRequest&, const NotificationRequest&) = default;
};

}  // namespace orbis::apps
