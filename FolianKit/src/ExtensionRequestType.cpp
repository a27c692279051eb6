/*
 * Converts request kinds and their error cases to fixed texts and back, and leads from a kind to
 * the message type that carries it. Each pair of conversions shares one constant table, so both
 * directions stay in step.
 */
#include "FolianKit/ExtensionRequestType.hpp"

#include "FolianKit/ExtensionMessages.hpp"
#include "RawValues.hpp"

namespace foliankit {
namespace {

// The row count is part of the type, so a new kind needs a larger number, a row here and a branch
// in associatedRequestType. The texts start with a capital, unlike the enumerators: timerRequest
// is "TimerRequest".
constexpr detail::RawValues<ExtensionRequestType, 6> kKinds{{{
    {ExtensionRequestType::appRequest, "AppRequest"},
    {ExtensionRequestType::appPricingReloadRequest, "AppPricingReloadRequest"},
    {ExtensionRequestType::appResetRequest, "AppResetRequest"},
    {ExtensionRequestType::transitionRequest, "TransitionRequest"},
    {ExtensionRequestType::timerRequest, "TimerRequest"},
    {ExtensionRequestType::stateNotificationRequest, "StateNotificationRequest"},
}}};

constexpr detail::RawValues<ExtensionRequestType::Error::Case, 2> kErrors{{{
    {ExtensionRequestType::Error::unknownResponseType, "unknownResponseType"},
    {ExtensionRequestType::Error::unknownRequestType, "unknownRequestType"},
}}};

}  // namespace

std::optional<ExtensionRequestType> ExtensionRequestType::fromRawValue(std::string_view rawValue) {
    return kKinds.fromRawValue(rawValue);
}

std::string ExtensionRequestType::rawValue() const {
    return kKinds.rawValue(*this);
}

AnyExtensionRequestType ExtensionRequestType::associatedRequestType() const {
    switch (kind_) {
        case Kind::appRequest:
            return AnyExtensionRequestType::of<AppExtensionRequest>();
        case Kind::appPricingReloadRequest:
            return AnyExtensionRequestType::of<AppPricingReloadExtensionRequest>();
        case Kind::appResetRequest:
            return AnyExtensionRequestType::of<AppResetExtensionRequest>();
        case Kind::transitionRequest:
            return AnyExtensionRequestType::of<TransitionExtensionRequest>();
        case Kind::timerRequest:
            return AnyExtensionRequestType::of<UserInteractionTimerExtensionRequest>();
        case Kind::stateNotificationRequest:
            return AnyExtensionRequestType::of<StateNotificationRequest>();
    }
    // The switch has no default label, so a kind without a branch leaves it and ends here instead
    // of getting a wrong message type.
    throw Error(Error::unknownRequestType);
}

std::optional<ExtensionRequestType::Error> ExtensionRequestType::Error::fromRawValue(std::string_view rawValue) {
    // The table holds bare cases, so a match is wrapped in an Error; text that matches no row
    // gives nullopt.
    if (auto errorCase = kErrors.fromRawValue(rawValue)) return Error(*errorCase);
    return std::nullopt;
}

std::string ExtensionRequestType::Error::rawValue() const {
    return kErrors.rawValue(case_);
}

const char* ExtensionRequestType::Error::what() const noexcept {
    // Uses literals instead of the table's std::string, because the returned pointer must outlive
    // the call and nothing here may throw.
    return case_ == unknownResponseType ? "unknownResponseType" : "unknownRequestType";
}

}  // namespace foliankit
