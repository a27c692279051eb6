/*
 * Maps LaunchTransition values to their texts and back through one constexpr table, so the two
 * directions cannot disagree.
 */
#include "FolianKit/LaunchTransition.hpp"

#include "RawValues.hpp"

namespace foliankit {
namespace {

// A value without a row becomes an empty string, and a text without one becomes nullopt.
constexpr detail::RawValues<LaunchTransition, 5> kRawValues{{{
    {LaunchTransition::crossFadeKeepOpen, "crossFadeKeepOpen"},
    {LaunchTransition::crossFadeTimerNotification, "crossFadeTimerNotification"},
    {LaunchTransition::defaultOpenURL, "defaultOpenURL"},
    {LaunchTransition::minimizeAndOpenURL, "minimizeAndOpenURL"},
    {LaunchTransition::companion, "companion"},
}}};

}  // namespace

std::string rawValue(LaunchTransition transition) {
    return kRawValues.rawValue(transition);
}

std::optional<LaunchTransition> fromRawValue(std::type_identity<LaunchTransition>, std::string_view rawValue) {
    return kRawValues.fromRawValue(rawValue);
}

}  // namespace foliankit
