#pragma once
// The catalog app bridge's public face: a namespace-like class (never made)
// whose static members say whether the companion catalog app is installed,
// which app extension it offers and in which version, and whose nested types
// are the bridge's channels:
//
//   Folian::Error                     installation and opening failures (FolianError.hpp)
//   Folian::State                     screen changes reported to the catalog app
//   Folian::Extension, ::CommandExtension, ::AppExtension and the five
//   commands                          the extension channel (FolianExtension.hpp)
//   Folian::OpenURL                   the first-launch URL exchange (FolianOpenURL.hpp)
//   Folian::Notification              a local notification (FolianNotification.hpp)
//
// The installation check and the version ask the platform (orbis::apps) on
// the caller's thread each time; nothing is cached.

#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "FolianKit/ExtensionRequest.hpp"

namespace foliankit {

class Folian {
public:
    Folian() = delete;

    // The identifier of the catalog app's app extension.
    static constexpr std::string_view extensionIdentifier = "com.kelda.vzr.Folian.extension";

    // Whether the platform can open the catalog app's scheme URL.
    static bool isInstalled();
    // The version of the catalog app's extension; none when it is not
    // installed or declares no version.
    static std::optional<std::string> appVersion();
    // The distributed notification by which the catalog app says that its
    // interaction timer has run out.
    static std::string interactionTimeoutName() { return "com.kelda.vzr.foliancore.interactiontimeout"; }

    // A change of the screen between the screensaver and the catalog app.
    enum class State { willHide, willShow, didHide, didShow, didTapStatusBar };

    class Error;
    template <ExtensionRequestValue T>
    class Extension;
    template <ExtensionRequestValue T>
    class CommandExtension;
    class AppReset;
    class AppPricingReloadReset;
    class FetchTransition;
    class InteractionTimer;
    class StateNotification;
    class AppExtension;
    class OpenURL;
    class Notification;
};

std::string rawValue(Folian::State state);
std::optional<Folian::State> fromRawValue(std::type_identity<Folian::State>, std::string_view rawValue);

}  // namespace foliankit
