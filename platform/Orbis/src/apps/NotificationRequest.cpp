/*
 * Turns a push payload into a notification request, taking the alert either as plain text or as a
 * dictionary, and yields nothing when it finds neither.
 */
#include "Orbis/Apps/NotificationRequest.hpp"

namespace orbis::apps {

std::optional<NotificationRequest> NotificationRequest::fromPushPayload(std::string identifier,
                                                                        const bedrock::Dictionary& payload) {
    const bedrock::Value* push = payload.find(kPushKey);
    const bedrock::Value* alert = push ? push->get("alert") : nullptr;
    if (!alert) return std::nullopt;
    if (const std::string* body = alert->asText()) return NotificationRequest{std::move(identifier), {{}, *body}};
    if (!alert->isDictionary()) return std::nullopt;

    NotificationContent content;
    const bedrock::Value* title = alert->get("title");
    const bedrock::Value* body = alert->get("body");
    // At least one of the two must be there, and whichever is there must be text: a title "Hi"
    // alone passes, but "Hi" with a numeric body is refused whole.
    if ((title && !title->isText()) || (body && !body->isText()) || (!title && !body)) return std::nullopt;
    if (title) content.title = *title->asText();
    if (body) content.body = *body->asText();
    return NotificationRequest{std::move(identifier), std::move(content)};
}

}  // namespace orbis::apps
