#include "Fetchwell/HTTPStatus.hpp"

#include <array>
#include <utility>

#include "Orbis/HTTPURLResponse.hpp"

namespace fetchwell {
namespace {

constexpr std::array<std::pair<HTTPStatus, std::string_view>, 42> kCases{{
    {HTTPStatus::continue_, "continue"},
    {HTTPStatus::switchingProtocols, "switchingProtocols"},
    {HTTPStatus::success, "success"},
    {HTTPStatus::created, "created"},
    {HTTPStatus::accepted, "accepted"},
    {HTTPStatus::nonAuthoritativeInfo, "nonAuthoritativeInfo"},
    {HTTPStatus::noContent, "noContent"},
    {HTTPStatus::resetContent, "resetContent"},
    {HTTPStatus::partialContent, "partialContent"},
    {HTTPStatus::multipleChoices, "multipleChoices"},
    {HTTPStatus::movedPermanently, "movedPermanently"},
    {HTTPStatus::found, "found"},
    {HTTPStatus::seeOther, "seeOther"},
    {HTTPStatus::notModified, "notModified"},
    {HTTPStatus::useProxy, "useProxy"},
    {HTTPStatus::unused, "unused"},
    {HTTPStatus::temporaryRedirect, "temporaryRedirect"},
    {HTTPStatus::badRequest, "badRequest"},
    {HTTPStatus::unauthorized, "unauthorized"},
    {HTTPStatus::paymentRequired, "paymentRequired"},
    {HTTPStatus::forbidden, "forbidden"},
    {HTTPStatus::notFound, "notFound"},
    {HTTPStatus::methodNotAllowed, "methodNotAllowed"},
    {HTTPStatus::notAcceptable, "notAcceptable"},
    {HTTPStatus::proxyAuthenticationRequired, "proxyAuthenticationRequired"},
    {HTTPStatus::requestTimeout, "requestTimeout"},
    {HTTPStatus::conflict, "conflict"},
    {HTTPStatus::gone, "gone"},
    {HTTPStatus::lengthRequired, "lengthRequired"},
    {HTTPStatus::preconditionFailed, "preconditionFailed"},
    {HTTPStatus::requestEntityTooLarge, "requestEntityTooLarge"},
    {HTTPStatus::requestURITooLong, "requestURITooLong"},
    {HTTPStatus::unsupportedMediaType, "unsupportedMediaType"},
    {HTTPStatus::requestedRangeNotSatisfiable, "requestedRangeNotSatisfiable"},
    {HTTPStatus::expectationFailed, "expectationFailed"},
    {HTTPStatus::internalServerError, "internalServerError"},
    {HTTPStatus::notImplemented, "notImplemented"},
    {HTTPStatus::badGateway, "badGateway"},
    {HTTPStatus::serviceUnavailable, "serviceUnavailable"},
    {HTTPStatus::gatewayTimeout, "gatewayTimeout"},
    {HTTPStatus::httpVersionNotSupported, "httpVersionNotSupported"},
    {HTTPStatus::unknown, "unknown"},
}};

}  // namespace

std::optional<HTTPStatus> fromRawValue(std::type_identity<HTTPStatus>, int code) {
    for (const auto& [status, name] : kCases)
        if (rawValue(status) == code) return status;
    return std::nullopt;
}

HTTPStatus httpStatus(int code) {
    return fromRawValue(std::type_identity<HTTPStatus>{}, code).value_or(HTTPStatus::unknown);
}

std::string_view caseName(HTTPStatus status) {
    for (const auto& [candidate, name] : kCases)
        if (candidate == status) return name;
    return "unknown";
}

HTTPStatus status(const orbis::URLResponse* response) {
    const orbis::HTTPURLResponse* http = response ? response->asHTTP() : nullptr;
    return http ? httpStatus(http->statusCode()) : HTTPStatus::unknown;
}

}  // namespace fetchwell
