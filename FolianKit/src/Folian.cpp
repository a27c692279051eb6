/*
 * Tells whether the app can be opened, which version its extension reports and how its states are
 * spelled as text. The first answer comes from the launcher and the second from the extension
 * host, so they can differ.
 */
#include "FolianKit/Folian.hpp"

#include "FolianKit/FolianURL.hpp"
#include "Orbis/Apps/AppExtensionHost.hpp"
#include "Orbis/Apps/AppLauncher.hpp"
#include "RawValues.hpp"

namespace foliankit {
namespace {

constexpr detail::RawValues<Folian::State, 5> kStates{{{
    {Folian::State::willHide, "willHide"},
    {Folian::State::willShow, "willShow"},
    {Folian::State::didHide, "didHide"},
    {Folian::State::didShow, "didShow"},
    {Folian::State::didTapStatusBar, "didTapStatusBar"},
}}};

}  // namespace

bool Folian::isInstalled() {
    return orbis::apps::AppLauncher::shared()->canOpenURL(folianURL());
}

std::optional<std::string> Folian::appVersion() {
    // A lookup that throws a standard exception and an extension that is not found look the same
    // to the caller: nullopt.
    try {
        auto extension = orbis::apps::AppExtensionHost::shared()->extension(extensionIdentifier);
        return extension ? extension->version() : std::nullopt;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::string rawValue(Folian::State state) {
    return kStates.rawValue(state);
}

// The first argument carries no data; it selects this overload, which a return type alone cannot
// do.
std::optional<Folian::State> fromRawValue(std::type_identity<Folian::State>, std::string_view rawValue) {
    return kStates.fromRawValue(rawValue);
}

}  // namespace foliankit
