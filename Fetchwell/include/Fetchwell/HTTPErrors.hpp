#pragma once
// The error types of the HTTP library:
//   HTTPUnknownError  states the library cannot explain, each with the source
//                     position where it arose;
//   HTTPResponseError a response that cannot be used;
//   HTTPRequestError  a request that cannot be built;
//   NetworkErrorCode  a code of the network-services error domain, with a
//                     readable text;
//   MultipartFormError a multipart form part that cannot be written.
// Each is a bedrock::AppError (message()) and a chronicle::ErrorLoggable
// (additionalLogInfo()); the error code of the enumerations is the
// case's position, that of NetworkErrorCode the code itself.

#include <cstdint>
#include <optional>
#include <source_location>
#include <string>

#include "Bedrock/EnumError.hpp"
#include "Bedrock/ErrorRef.hpp"
#include "BedrockValue/Value.hpp"
#include "Fetchwell/HTTPStatus.hpp"
#include "Fetchwell/TypeName.hpp"

namespace fetchwell {

// Where an error was made: source file, operation name and line.
struct SourcePosition {
    std::string file;
    std::string function;
    int line = 0;

    // The caller's position; `function` replaces the compiler's name of the
    // operation when given (e.g. "init(data:url:response:error:)").
    static SourcePosition current(std::string function = {},
                                  std::source_location where = std::source_location::current()) {
        return {where.file_name(), function.empty() ? where.function_name() : std::move(function),
                static_cast<int>(where.line())};
    }

    friend bool operator==(const SourcePosition&, const SourcePosition&) = default;
};

// ---------------------------------------------------------------------------

enum class HTTPUnknownErrorCase {
    completionWithoutResponseFromPolling,
    futureFailedToMapBody,
    downloadResponseFailedToConstruct,
    jsonResponseFailedToConstruct,
    dataResponseFailedToConstruct,
    unableToParseJSON,
    unknownFutureState,
};

struct HTTPUnknownErrorPayload {
    SourcePosition position;
    std::string json;              // jsonResponseFailedToConstruct, unableToParseJSON
    bedrock::ErrorRef underlying;  // unableToParseJSON

    friend bool operator==(const HTTPUnknownErrorPayload&, const HTTPUnknownErrorPayload&) = default;
};

class HTTPUnknownError final : public bedrock::EnumError<HTTPUnknownErrorCase, HTTPUnknownErrorPayload> {
public:
    using EnumError::EnumError;

    static HTTPUnknownError completionWithoutResponseFromPolling(SourcePosition at) {
        return HTTPUnknownError(Case::completionWithoutResponseFromPolling, {std::move(at), {}, {}});
    }
    static HTTPUnknownError futureFailedToMapBody(SourcePosition at) {
        return HTTPUnknownError(Case::futureFailedToMapBody, {std::move(at), {}, {}});
    }
    static HTTPUnknownError downloadResponseFailedToConstruct(SourcePosition at) {
        return HTTPUnknownError(Case::downloadResponseFailedToConstruct, {std::move(at), {}, {}});
    }
    static HTTPUnknownError jsonResponseFailedToConstruct(std::string json, SourcePosition at) {
        return HTTPUnknownError(Case::jsonResponseFailedToConstruct, {std::move(at), std::move(json), {}});
    }
    static HTTPUnknownError dataResponseFailedToConstruct(SourcePosition at) {
        return HTTPUnknownError(Case::dataResponseFailedToConstruct, {std::move(at), {}, {}});
    }
    static HTTPUnknownError unableToParseJSON(std::string json, bedrock::ErrorRef error, SourcePosition at) {
        return HTTPUnknownError(Case::unableToParseJSON, {std::move(at), std::move(json), std::move(error)});
    }
    static HTTPUnknownError unknownFutureState(SourcePosition at) {
        return HTTPUnknownError(Case::unknownFutureState, {std::move(at), {}, {}});
    }

    const SourcePosition& position() const { return payload().position; }
    const std::string& json() const { return payload().json; }
    const bedrock::ErrorRef& underlyingError() const { return payload().underlying; }

    std::string message() const override;
    std::optional<bedrock::Dictionary> additionalLogInfo() const override;
};

// ---------------------------------------------------------------------------

enum class HTTPResponseErrorCase { unacceptableStatus, malformedData, jsonDecoding, taskCancelled, noContent };

struct HTTPResponseErrorPayload {
    HTTPStatus status = HTTPStatus::unknown;  // unacceptableStatus
    std::string typeName;                     // malformedData, jsonDecoding: the expected body type
    std::optional<bedrock::Data> data;        // malformedData
    bedrock::ErrorRef decodingError;          // jsonDecoding
    std::string json;                         // jsonDecoding

    friend bool operator==(const HTTPResponseErrorPayload&, const HTTPResponseErrorPayload&) = default;
};

class HTTPResponseError final : public bedrock::EnumError<HTTPResponseErrorCase, HTTPResponseErrorPayload> {
public:
    using EnumError::EnumError;

    static HTTPResponseError unacceptableStatus(HTTPStatus status) {
        return HTTPResponseError(Case::unacceptableStatus, {status, {}, {}, {}, {}});
    }
    template <class Type>
    static HTTPResponseError malformedData(std::optional<bedrock::Data> data) {
        return HTTPResponseError(Case::malformedData,
                                 {HTTPStatus::unknown, fetchwell::typeName<Type>(), std::move(data), {}, {}});
    }
    template <class Type>
    static HTTPResponseError jsonDecoding(bedrock::ErrorRef error, std::string json) {
        return HTTPResponseError(Case::jsonDecoding, {HTTPStatus::unknown, fetchwell::typeName<Type>(), std::nullopt,
                                                      std::move(error), std::move(json)});
    }
    static HTTPResponseError taskCancelled() { return HTTPResponseError(Case::taskCancelled); }
    static HTTPResponseError noContent() { return HTTPResponseError(Case::noContent); }

    HTTPStatus status() const { return payload().status; }
    const std::string& typeName() const { return payload().typeName; }
    const std::optional<bedrock::Data>& data() const { return payload().data; }
    const bedrock::ErrorRef& decodingError() const { return payload().decodingError; }
    const std::string& json() const { return payload().json; }

    std::string message() const override;
    std::optional<bedrock::Dictionary> additionalLogInfo() const override;
};

// ---------------------------------------------------------------------------

enum class HTTPRequestErrorCase { malformedURL };

class HTTPRequestError final : public bedrock::EnumError<HTTPRequestErrorCase, std::string> {
public:
    using EnumError::EnumError;

    static HTTPRequestError malformedURL(std::string urlText) {
        return HTTPRequestError(Case::malformedURL, std::move(urlText));
    }

    // The URL text that could not be turned into a URL.
    const std::string& urlText() const { return payload(); }

    std::string message() const override;
    std::optional<bedrock::Dictionary> additionalLogInfo() const override;
};

// ---------------------------------------------------------------------------

class NetworkErrorCode final : public bedrock::AppError {
public:
    explicit NetworkErrorCode(std::int32_t code) : code_(code) {}

    std::int32_t rawValue() const { return code_; }
    std::int64_t errorCode() const override { return code_; }
    // The fixed text of the code, or "OrbisNet unknown error: " and the code.
    std::string message() const override;

    friend bool operator==(const NetworkErrorCode& a, const NetworkErrorCode& b) { return a.code_ == b.code_; }

private:
    std::int32_t code_ = 0;
};

// ---------------------------------------------------------------------------

// A multipart form part whose field name or file name cannot be written into
// its Content-Disposition header: it holds a carriage return, a line feed or
// a NUL character. The payload is the refused text.
enum class MultipartFormErrorCase { invalidName, invalidFileName };

class MultipartFormError final : public bedrock::EnumError<MultipartFormErrorCase, std::string> {
public:
    using EnumError::EnumError;

    static MultipartFormError invalidName(std::string name) {
        return MultipartFormError(Case::invalidName, std::move(name));
    }
    static MultipartFormError invalidFileName(std::string fileName) {
        return MultipartFormError(Case::invalidFileName, std::move(fileName));
    }

    const std::string& text() const { return payload(); }

    // Names the refused text with its control characters written as \r, \n and \0.
    std::string message() const override;
    std::optional<bedrock::Dictionary> additionalLogInfo() const override;
};

}  // namespace fetchwell
