#pragma once
// The kind of an extension request, travelling as one of six texts: in the
// envelope's "type" and in the token's "requestType" claim. Values exist only
// for the six texts; fromRawValue() gives none for any other (whole text,
// case-sensitive), and decoding another text fails as corrupted data.

#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace foliankit {

struct AnyExtensionRequestType;

class ExtensionRequestType {
public:
    class Error;

    static const ExtensionRequestType appRequest;                // "AppRequest"
    static const ExtensionRequestType appPricingReloadRequest;   // "AppPricingReloadRequest"
    static const ExtensionRequestType appResetRequest;           // "AppResetRequest"
    static const ExtensionRequestType transitionRequest;         // "TransitionRequest"
    static const ExtensionRequestType timerRequest;              // "TimerRequest"
    static const ExtensionRequestType stateNotificationRequest;  // "StateNotificationRequest"

    static std::optional<ExtensionRequestType> fromRawValue(std::string_view rawValue);
    std::string rawValue() const;

    // The request type of this kind, through which a request of it can be
    // decoded from its token. Throws Error(unknownRequestType) for a kind
    // without a request type.
    AnyExtensionRequestType associatedRequestType() const;

    friend constexpr bool operator==(ExtensionRequestType, ExtensionRequestType) = default;

private:
    enum class Kind : std::uint8_t {
        appRequest,
        appPricingReloadRequest,
        appResetRequest,
        transitionRequest,
        timerRequest,
        stateNotificationRequest,
    };
    constexpr explicit ExtensionRequestType(Kind kind) : kind_(kind) {}

    Kind kind_;
};

inline constexpr ExtensionRequestType ExtensionRequestType::appRequest{Kind::appRequest};
inline constexpr ExtensionRequestType ExtensionRequestType::appPricingReloadRequest{Kind::appPricingReloadRequest};
inline constexpr ExtensionRequestType ExtensionRequestType::appResetRequest{Kind::appResetRequest};
inline constexpr ExtensionRequestType ExtensionRequestType::transitionRequest{Kind::transitionRequest};
inline constexpr ExtensionRequestType ExtensionRequestType::timerRequest{Kind::timerRequest};
inline constexpr ExtensionRequestType ExtensionRequestType::stateNotificationRequest{Kind::stateNotificationRequest};

// The vocabulary's errors; the bridge raises only unknownRequestType.
class ExtensionRequestType::Error : public std::exception {
public:
    enum class Case { unknownResponseType, unknownRequestType };
    using enum Case;

    explicit Error(Case errorCase) : case_(errorCase) {}
    static std::optional<Error> fromRawValue(std::string_view rawValue);
    std::string rawValue() const;

    Case errorCase() const { return case_; }
    std::string localizedDescription() const { return rawValue(); }
    const char* what() const noexcept override;

    friend bool operator==(const Error& a, const Error& b) { return a.case_ == b.case_; }

private:
    Case case_;
};

}  // namespace foliankit

template <>
struct std::hash<foliankit::ExtensionRequestType::Error> {
    std::size_t operator()(const foliankit::ExtensionRequestType::Error& error) const noexcept {
        return std::hash<int>{}(static_cast<int>(error.errorCase()));
    }
};
