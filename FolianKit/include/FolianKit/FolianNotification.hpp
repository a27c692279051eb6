#pragma once
// A local notification with a title and a body, shown under this
// application's own identity through the platform's notification centre
// (orbis::apps::UserNotificationCenter). Every notification has the
// identifier "Ident", so a new one replaces the last.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "FolianKit/Folian.hpp"
#include "FolianKit/NotificationError.hpp"

namespace foliankit {

class Folian::Notification {
public:
    using Completion = std::function<void(const std::optional<NotificationError>& error)>;

    static constexpr std::string_view identifier = "Ident";

    // Throws Folian::Error(notInstalled) when the catalog app cannot be opened.
    Notification(std::string title, std::string body);

    const std::string& title() const { return title_; }
    const std::string& body() const { return body_; }

    // Hands the notification to the platform. The completion gets nothing
    // when the centre took it, notificationRequestReturnedNil (on this thread)
    // when no request could be made, failedToOpen with the centre's error
    // (on the centre's queue) otherwise.
    void show(Completion completion) const;

private:
    std::string title_;
    std::string body_;
};

}  // namespace foliankit
