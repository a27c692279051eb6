#pragma once
// The failure type of every callback of the bridge. Its four adopters are
// error enumerations (Folian::Error, ExtensionError, OpenURLError,
// NotificationError); each is a bedrock::AppError with the library defaults
// for logging and bridging, and its own message().
//
// errorRef() hands the error on (to a result, to another queue) with its own
// type kept.

#include <cstdint>
#include <variant>

#include "Bedrock/AppError.hpp"
#include "Bedrock/ErrorRef.hpp"
#include "Bedrock/Result.hpp"

namespace foliankit {

class FolianKitError : public bedrock::AppError {
public:
    virtual bedrock::ErrorRef errorRef() const = 0;

protected:
    FolianKitError() = default;
    FolianKitError(const FolianKitError&) = default;
};

// The two-case result of the bridge's completions: success with the value,
// or failure with any error (a FolianKitError as a rule).
template <class T>
using Result = bedrock::Result<T>;

// An error enumeration of the bridge: a case and the case's payload; the
// error code is the case's position.
template <class Self, class CaseEnum, class Payload = std::monostate>
class FolianKitEnumError : public FolianKitError {
public:
    using Case = CaseEnum;

    explicit FolianKitEnumError(Case errorCase, Payload payload = {})
        : case_(errorCase), payload_(std::move(payload)) {}

    Case errorCase() const noexcept { return case_; }
    const Payload& payload() const noexcept { return payload_; }
    std::int64_t errorCode() const override { return static_cast<std::int64_t>(case_); }
    bedrock::ErrorRef errorRef() const override { return bedrock::ErrorRef(static_cast<const Self&>(*this)); }

    friend bool operator==(const FolianKitEnumError& a, const FolianKitEnumError& b) {
        return a.case_ == b.case_ && a.payload_ == b.payload_;
    }

private:
    Case case_;
    Payload payload_;
};

namespace detail {
// An error in its default textual form, as the exchange's messages print
// their underlying error: "JWTError(message: \"...\")", "Error
// Domain=<domain> Code=<code> \"<description>\"", else "<Type>(<what>)".
std::string describing(const std::exception& error);
}  // namespace detail

}  // namespace foliankit
