/*
 * Posts a notification with a title and a body and reports the outcome through an optional
 * completion. Construction requires the app to be installed; show() then builds the payload, has
 * the center make a request from it and adds that request.
 */
#include "FolianKit/FolianNotification.hpp"

#include "FolianKit/FolianError.hpp"
#include "Orbis/Apps/UserNotificationCenter.hpp"
#include "SystemLog.hpp"

namespace foliankit {

Folian::Notification::Notification(std::string title, std::string body)
    : title_(std::move(title)), body_(std::move(body)) {
    // Checked at construction only; show() does not ask again.
    if (!Folian::isInstalled()) throw Folian::Error(Folian::Error::notInstalled);
}

void Folian::Notification::show(Completion completion) const {
    detail::writeSystemLog("scheduling notification");
    // Built from the inside out: title and body sit in "alert", and that sits under the push key.
    bedrock::Dictionary alert{{"title", title_}, {"body", body_}};
    bedrock::Dictionary push{{"alert", std::move(alert)}};
    bedrock::Dictionary payload{{orbis::apps::NotificationRequest::kPushKey, std::move(push)}};

    auto center = orbis::apps::UserNotificationCenter::current();
    std::optional<orbis::apps::NotificationRequest> request = center->request(std::string(identifier), payload);
    if (!request) {
        // Called before show() returns, unlike a callback given to add(), whose timing is the
        // center's.
        if (completion) completion(NotificationError::notificationRequestReturnedNil());
        return;
    }
    center->add(std::move(*request), [completion = std::move(completion)](const std::optional<orbis::Error>& error) {
        // Calling an empty std::function would throw, so a missing completion is skipped.
        if (!completion) return;
        if (error)
            completion(NotificationError::failedToOpen(*error));
        else
            completion(std::nullopt);
    });
}

}  // namespace foliankit
