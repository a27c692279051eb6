#pragma once
// Names of the application's life-cycle notifications, posted on the main
// thread to orbis::NotificationCenter::defaultCenter() with no object.

namespace orbis::ui {

inline constexpr const char* applicationDidEnterBackgroundNotification = "ApplicationDidEnterBackgroundNotification";

}  // namespace orbis::ui
