#pragma once
// The HTTP statuses the library knows, by code. A received code without a
// case counts as `unknown` (1000).

#include <optional>
#include <string_view>
#include <type_traits>

#include "Orbis/URLResponse.hpp"

namespace fetchwell {

enum class HTTPStatus : int {
    continue_ = 100,  // case name "continue"
    switchingProtocols = 101,
    success = 200,
    created = 201,
    accepted = 202,
    nonAuthoritativeInfo = 203,
    noContent = 204,
    resetContent = 205,
    partialContent = 206,
    multipleChoices = 300,
    movedPermanently = 301,
    found = 302,
    seeOther = 303,
    notModified = 304,
    useProxy = 305,
    unused = 306,
    temporaryRedirect = 307,
    badRequest = 400,
    unauthorized = 401,
    paymentRequired = 402,
    forbidden = 403,
    notFound = 404,
    methodNotAllowed = 405,
    notAcceptable = 406,
    proxyAuthenticationRequired = 407,
    requestTimeout = 408,
    conflict = 409,
    gone = 410,
    lengthRequired = 411,
    preconditionFailed = 412,
    requestEntityTooLarge = 413,
    requestURITooLong = 414,
    unsupportedMediaType = 415,
    requestedRangeNotSatisfiable = 416,
    expectationFailed = 417,
    internalServerError = 500,
    notImplemented = 501,
    badGateway = 502,
    serviceUnavailable = 503,
    gatewayTimeout = 504,
    httpVersionNotSupported = 505,
    unknown = 1000,
};

inline int rawValue(HTTPStatus status) {
    return static_cast<int>(status);
}
// The case with this code, or nothing (1000 gives `unknown`).
std::optional<HTTPStatus> fromRawValue(std::type_identity<HTTPStatus>, int code);
// The case with this code, or `unknown`.
HTTPStatus httpStatus(int code);
// The case's name as declared, e.g. "notFound"; "continue" for continue_.
std::string_view caseName(HTTPStatus status);

// The status of a platform response: its code's case, or `unknown` when no
// case has it or the response is not an HTTP one (or absent).
HTTPStatus status(const orbis::URLResponse* response);

}  // namespace fetchwell
