#pragma once
// How the catalog app takes over the screen. Travels, and is stored, as its
// raw value (the case name); any other text is no transition.

#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

namespace foliankit {

enum class LaunchTransition {
    crossFadeKeepOpen,
    crossFadeTimerNotification,
    defaultOpenURL,
    minimizeAndOpenURL,
    companion,
};

std::string rawValue(LaunchTransition transition);
std::optional<LaunchTransition> fromRawValue(std::type_identity<LaunchTransition>, std::string_view rawValue);

}  // namespace foliankit
