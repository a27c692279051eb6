#pragma once
// The error protocol of the logging library: what a logged error contributes
// to its log entry, and the identity (domain and code) it has when bridged as
// a platform error object.
//
// Every member has a default, so an error type adopts the protocol by deriving
// from it and overriding only what it wants to add. Adopters are expected to
// be std::exception types as well; the defaults use what() when they are.

#include <concepts>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <typeinfo>

#include "BedrockValue/Value.hpp"

namespace chronicle {

class ErrorLoggable {
public:
    virtual ~ErrorLoggable() = default;

    // The text recorded for the error. Default: what() of an exception
    // adopter, else the type's name.
    virtual std::string logMessage() const;
    // Extra entries for the log record. Default: none.
    virtual std::optional<bedrock::Dictionary> additionalLogInfo() const { return std::nullopt; }
    // The error domain of the bridged error. Default: the qualified name of the
    // adopter's dynamic type, for example "fetchwell::HTTPResponseError".
    virtual std::string errorDomain() const;
    // The code of the bridged error. Default: 0; error enumerations answer the
    // position of their case.
    virtual std::int64_t errorCode() const { return 0; }

protected:
    ErrorLoggable() = default;
    ErrorLoggable(const ErrorLoggable&) = default;
    ErrorLoggable& operator=(const ErrorLoggable&) = default;
};

// Describes an error for a log record. Keys:
//   "type"     the demangled name of the error's dynamic type
//   "message"  what()
//   "domain", "code"      for ErrorLoggable adopters, platform error objects
//                         (orbis::Error) and std::system_error (its category)
//   "logMessage"          for ErrorLoggable adopters, when it differs from what()
//   "additionalLogInfo"   for ErrorLoggable adopters that have some
bedrock::Dictionary createLogInfoDictionary(const std::exception& error);
// The same for an adopter that is not an exception (without "message").
bedrock::Dictionary createLogInfoDictionary(const ErrorLoggable& error);
// An error that is both.
template <typename E>
requires(std::derived_from<E, std::exception>&& std::derived_from<E, ErrorLoggable>) bedrock::Dictionary
    createLogInfoDictionary(const E& error) {
    return createLogInfoDictionary(static_cast<const std::exception&>(error));
}

// The readable (demangled) name of a type, for example "bedrock::ZipError".
std::string demangledTypeName(const std::type_info& type);

}  // namespace chronicle
