#pragma once
// An error enumeration: one class whose value is a case of an enum plus the
// case's payload. The error code is the case's position (its enumerator
// value); the concrete class writes message() and, when it has some,
// additionalLogInfo(). A few lines declare a new error type:
//
//   enum class FetchErrorCase { timedOut, badStatus };
//   struct FetchErrorPayload { int status = 0; };
//
//   class FetchError final : public bedrock::EnumError<FetchErrorCase, FetchErrorPayload> {
//   public:
//       using EnumError::EnumError;
//       static FetchError timedOut() { return FetchError(Case::timedOut); }
//       static FetchError badStatus(int status) { return FetchError(Case::badStatus, {status}); }
//       std::string message() const override;
//   };
//
//   throw FetchError::badStatus(404);
//   if (error.errorCase() == FetchError::Case::badStatus) ...
//
// A payload that differs per case can be a std::variant, or a struct whose
// members only some cases use. Without payloads, `using enum FetchErrorCase;`
// inside the class gives FetchError::timedOut as a value to construct from
// (the enumerators then cannot also be factory names).

#include <concepts>
#include <cstdint>
#include <type_traits>
#include <utility>
#include <variant>

#include "Bedrock/AppError.hpp"

namespace bedrock {

template <typename CaseEnum, typename Payload = std::monostate>
requires std::is_enum_v<CaseEnum>
class EnumError : public AppError {
public:
    using Case = CaseEnum;

    explicit EnumError(Case errorCase, Payload payload = {}) : case_(errorCase), payload_(std::move(payload)) {}

    Case errorCase() const noexcept { return case_; }
    const Payload& payload() const noexcept { return payload_; }
    // The case's position.
    std::int64_t errorCode() const override { return static_cast<std::int64_t>(case_); }

    // Same case and equal payload.
    friend bool operator==(const EnumError& a, const EnumError& b) requires std::equality_comparable<Payload> {
        return a.case_ == b.case_ && a.payload_ == b.payload_;
    }

private:
    Case case_{};
    Payload payload_{};
};

}  // namespace bedrock
