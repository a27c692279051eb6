#pragma once
// The base of the system's error types. An AppError is a std::exception whose
// text comes from one requirement, message(); it adopts the logging library's
// error protocol, so it can be logged and bridged as a platform error
// (domain, code, user info) with the defaults below.
//
// Error enumerations (cases with payloads) derive from bedrock::EnumError,
// which supplies the code; see docs/errors-and-futures.md.
//
// Errors are immutable values once thrown or wrapped in an ErrorRef; they may
// be created on one thread and read on any other.

#include <atomic>
#include <exception>
#include <string>

#include "BedrockValue/Value.hpp"
#include "Chronicle/ErrorLoggable.hpp"

namespace bedrock {

class AppError : public std::exception, public chronicle::ErrorLoggable {
public:
    ~AppError() override;

    // The human-readable text of the error.
    virtual std::string message() const = 0;

    // message(), computed on first use and kept with the error.
    const char* what() const noexcept override;
    // Default: message().
    std::string logMessage() const override { return message(); }
    // The user information of the bridged platform error.
    // Default: {"description": message()}.
    virtual Dictionary errorUserInfo() const;

protected:
    AppError() = default;
    // A copy computes its own what() text.
    AppError(const AppError& other) noexcept : std::exception(other), chronicle::ErrorLoggable(other) {}
    AppError& operator=(const AppError& other) noexcept;

private:
    mutable std::atomic<const std::string*> whatText_{nullptr};
};

}  // namespace bedrock
