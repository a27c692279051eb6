#pragma once
// How the library reads a request: one free function per requirement, which
// answers the request's own member when it declares one (a member function,
// static or not, or a data member or static constant of that name) and
// otherwise the most specific default that applies; and the functions the
// library adds beside the requirements, which requests cannot replace:
// urlString, createURL, _headers, generateRequest and isAcceptable(request,
// response).
//
// A request's members are read on a const value and may be read on any
// thread.

#include <concepts>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "BedrockValue/Coding.hpp"
#include "BedrockValue/DataProtocols.hpp"
#include "Fetchwell/DataResponse.hpp"
#include "Fetchwell/EmptyURL.hpp"
#include "Fetchwell/HTTPContentEncoder.hpp"
#include "Fetchwell/HTTPErrors.hpp"
#include "Fetchwell/HTTPMediaType.hpp"
#include "Fetchwell/HTTPMethod.hpp"
#include "Fetchwell/HTTPRequestable.hpp"
#include "Fetchwell/HTTPStatus.hpp"
#include "Fetchwell/JSONResponse.hpp"
#include "Fetchwell/OrderedDictionary.hpp"
#include "Fetchwell/PrintableValue.hpp"
#include "Fetchwell/Requirement.hpp"
#include "Orbis/URL.hpp"
#include "Orbis/URLRequest.hpp"
#include "Orbis/URLResponse.hpp"

namespace fetchwell {

namespace detail {
template <class T>
inline constexpr bool alwaysFalse = requirement::alwaysFalse<T>;
}  // namespace detail

// The requirements of a request, read through Requirement.hpp.
namespace requirements {
FETCHWELL_REQUIREMENT(shouldSend);
FETCHWELL_REQUIREMENT(cachePolicy);
FETCHWELL_REQUIREMENT(method);
FETCHWELL_REQUIREMENT(timeoutInterval);
FETCHWELL_REQUIREMENT(shouldWaitForConnectivity);
FETCHWELL_REQUIREMENT(headers);
FETCHWELL_REQUIREMENT(sharedHeaders);
FETCHWELL_REQUIREMENT(baseURL);
FETCHWELL_REQUIREMENT(path);
FETCHWELL_REQUIREMENT(queryItems);
FETCHWELL_REQUIREMENT(url);
FETCHWELL_REQUIREMENT(acceptType);
FETCHWELL_REQUIREMENT(sessionConfigurationIdentifier);
FETCHWELL_REQUIREMENT(isAcceptable);
FETCHWELL_REQUIREMENT(validate);
FETCHWELL_REQUIREMENT(process);
FETCHWELL_REQUIREMENT(body);
FETCHWELL_REQUIREMENT(contentType);
FETCHWELL_REQUIREMENT(urlRequest);
FETCHWELL_REQUIREMENT(curlCommand);
FETCHWELL_REQUIREMENT(debugDescription);
}  // namespace requirements

namespace detail {

inline orbis::URL toURL(const orbis::URL& url) {
    return url;
}
inline orbis::URL toURL(const std::optional<orbis::URL>& url) {
    return url.value_or(emptyURL());
}
// Text that is not a URL gives the empty URL, which createURL() refuses.
inline orbis::URL toURL(std::string_view text) {
    return orbis::URL::parse(text).value_or(emptyURL());
}

inline HTTPMethod toMethod(const HTTPMethod& method) {
    return method;
}
inline HTTPMethod toMethod(std::string_view name) {
    return HTTPMethod(std::string(name));
}
inline HTTPMediaType toMediaType(const HTTPMediaType& type) {
    return type;
}
inline HTTPMediaType toMediaType(std::string_view value) {
    return HTTPMediaType(std::string(value));
}

// Any list of name-value pairs whose values print.
template <class Pairs>
Headers toPrintable(const Pairs& pairs) {
    if constexpr (std::same_as<std::remove_cvref_t<Pairs>, Headers>) {
        return pairs;
    } else {
        Headers result;
        for (const auto& [name, value] : pairs) result.items.emplace_back(std::string(name), PrintableValue(value));
        return result;
    }
}

// The URL from a base URL, a path and ordered query items; nothing when
// they form no URL.
std::optional<orbis::URL> buildURL(const orbis::URL& baseURL, std::string_view path, const QueryItems& queryItems);
// The base URL's absolute text, the path and "key=value" pairs joined by ","
// (no separators, no encoding): the URL text of messages.
std::string urlString(const orbis::URL& baseURL, std::string_view path, const QueryItems& queryItems);
// The default header set for the preferred languages and user agent given.
HeaderDictionary defaultHeaders(const HTTPMediaType& acceptType, const Headers& sharedHeaders, const Headers& headers,
                                const std::string& userAgent, const std::vector<std::string>& preferredLanguages);
// The same with this process's user agent and the user's current languages.
HeaderDictionary defaultHeaders(const HTTPMediaType& acceptType, const Headers& sharedHeaders, const Headers& headers);
orbis::URLRequest makeRequest(orbis::URL url, orbis::URLRequestCachePolicy cachePolicy, double timeoutInterval,
                              const HeaderDictionary& headers, const HTTPMethod& method);

}  // namespace detail

// ---------------------------------------------------------------------------
// Requirements and their defaults

// Default true; false makes a send return at once without calling back.
template <HTTPRequestableType R>
bool shouldSend(const R& request) {
    return requirement::read<requirements::shouldSend>(request, [](const auto&) { return true; });
}

// Default: the protocol's own caching rules.
template <HTTPRequestableType R>
orbis::URLRequestCachePolicy cachePolicy(const R& request) {
    return requirement::read<requirements::cachePolicy>(
        request, [](const auto&) { return orbis::URLRequestCachePolicy::useProtocolCachePolicy; });
}

namespace detail {
// The method a family fixes.
template <class R>
HTTPMethod familyMethod() {
    if constexpr (std::is_base_of_v<GetFamily, R> || std::is_base_of_v<DownloadFamily, R>)
        return HTTPMethod::get();
    else if constexpr (std::is_base_of_v<PostFamily, R> || std::is_base_of_v<UploadFamily, R>)
        return HTTPMethod::post();
    else if constexpr (std::is_base_of_v<PutFamily, R>)
        return HTTPMethod::put();
    else if constexpr (std::is_base_of_v<DeleteFamily, R>)
        return HTTPMethod::delete_();
    else if constexpr (std::is_base_of_v<PatchFamily, R>)
        return HTTPMethod::patch();
    else
        static_assert(alwaysFalse<R>, "declare `method` or adopt a method family");
}
}  // namespace detail

// No general default: the method families give it.
template <HTTPRequestableType R>
HTTPMethod method(const R& request) {
    return detail::toMethod(
        requirement::read<requirements::method>(request, [](const auto&) { return detail::familyMethod<R>(); }));
}

// Default 60 seconds.
template <HTTPRequestableType R>
double timeoutInterval(const R& request) {
    return requirement::read<requirements::timeoutInterval>(
        request, [](const auto&) { return orbis::URLRequest::kDefaultTimeoutInterval; });
}

// Default false.
template <HTTPRequestableType R>
bool shouldWaitForConnectivity(const R& request) {
    return requirement::read<requirements::shouldWaitForConnectivity>(request, [](const auto&) { return false; });
}

// The request's own headers; default none.
template <HTTPRequestableType R>
Headers headers(const R& request) {
    return detail::toPrintable(
        requirement::read<requirements::headers>(request, [](const auto&) { return Headers(); }));
}

// Headers shared by a group of requests; no default, every request declares
// it (an empty Headers when there are none).
template <HTTPRequestableType R>
Headers sharedHeaders(const R& request) {
    return detail::toPrintable(requirement::read<requirements::sharedHeaders>(request, requirement::noDefault));
}

// Default the empty URL "/". Text is parsed; text that is no URL gives the empty URL.
template <HTTPRequestableType R>
orbis::URL baseURL(const R& request) {
    return detail::toURL(requirement::read<requirements::baseURL>(request, [](const auto&) { return emptyURL(); }));
}

// Default empty.
template <HTTPRequestableType R>
std::string path(const R& request) {
    return std::string(requirement::read<requirements::path>(request, [](const auto&) { return std::string(); }));
}

// Default none.
template <HTTPRequestableType R>
QueryItems queryItems(const R& request) {
    return detail::toPrintable(
        requirement::read<requirements::queryItems>(request, [](const auto&) { return QueryItems(); }));
}

// Default: built from baseURL, path and queryItems; the empty URL when they
// form none.
template <HTTPRequestableType R>
orbis::URL url(const R& request) {
    return detail::toURL(requirement::read<requirements::url>(request, [](const auto& r) {
        return detail::buildURL(baseURL(r), path(r), queryItems(r)).value_or(emptyURL());
    }));
}

// Default "*/*"; "application/json" for JSON requests.
template <HTTPRequestableType R>
HTTPMediaType acceptType(const R& request) {
    return detail::toMediaType(requirement::read<requirements::acceptType>(
        request, [](const auto&) { return JSONRequestableType<R> ? HTTPMediaType::json() : HTTPMediaType::any(); }));
}

// Default none.
template <HTTPRequestableType R>
std::optional<std::string> sessionConfigurationIdentifier(const R& request) {
    return requirement::read<requirements::sessionConfigurationIdentifier>(
        request, [](const auto&) { return std::optional<std::string>(); });
}

// Default: true exactly for `success` (200) to `partialContent` (206).
template <HTTPRequestableType R>
bool isAcceptable(const R& request, HTTPStatus statusCode) {
    return requirement::read<requirements::isAcceptable>(
        request, [statusCode](const auto&) { return isSuccessStatus(statusCode); }, statusCode);
}

// Hook before anything is built; default does nothing. Throws to refuse.
template <HTTPRequestableType R>
void validate(const R& request) {
    constexpr bool alsoValidatesResponses = requirements::validate::callable<R, const typename R::Response&>;
    requirement::read<requirements::validate, alsoValidatesResponses>(request, [](const auto&) {});
}

// Hook after the answer, before completion; default does nothing.
template <HTTPRequestableType R>
void process(const R& request, const typename R::Response& response) {
    requirement::read<requirements::process>(
        request, [](const auto&) {}, response);
}

// Hook after the answer; default calls process(response).
template <HTTPRequestableType R>
void validate(const R& request, const typename R::Response& response) {
    constexpr bool alsoValidatesRequests = requirements::validate::callable<R>;
    requirement::read<requirements::validate, alsoValidatesRequests>(
        request, [&response](const auto& r) { process(r, response); }, response);
}

// ---------------------------------------------------------------------------
// Body requests

// The request's body; every body request declares `body`.
template <HTTPBodyRequestableType R>
decltype(auto) body(const R& request) {
    return requirement::read<requirements::body>(request, requirement::noDefault);
}

template <HTTPBodyRequestableType R>
using BodyType = std::remove_cvref_t<decltype(body(std::declval<const R&>()))>;

namespace detail {
// The content type a body request's family and body type give.
template <class R>
HTTPMediaType defaultContentType() {
    using Body = BodyType<R>;
    if constexpr (JSONBodyRequestableType<R>) {
        static_assert(bedrock::JSONEncodableType<Body>, "the body of a JSON body request must be JSON-encodable");
        return HTTPMediaType::json();
    } else if constexpr (std::is_base_of_v<MultipartUploadFamily, R>)
        return HTTPMediaType::multipartFormData();
    else if constexpr (DataRequestableType<R> && bedrock::JSONEncodableType<Body>)
        return HTTPMediaType::json();
    else if constexpr (std::same_as<Body, bedrock::Data>)
        return HTTPMediaType::applicationOctetStream();
    else
        static_assert(alwaysFalse<R>, "declare `contentType`: this body type has no default");
}
}  // namespace detail

// Default "application/octet-stream" for a byte-buffer body; "application/json"
// for a JSON body request and for a data request whose body is JSON-encodable;
// "multipart/form-data" for a multipart upload;
// no default for other bodies.
template <HTTPBodyRequestableType R>
HTTPMediaType contentType(const R& request) {
    return detail::toMediaType(requirement::read<requirements::contentType>(
        request, [](const auto&) { return detail::defaultContentType<R>(); }));
}

// The content encoder a request names with `using contentEncoder = ...;`.
template <class R>
concept HasContentEncoder = HTTPBodyRequestableType<R> && requires {
    typename R::contentEncoder;
};

// ---------------------------------------------------------------------------
// Members the library adds

// The URL text of messages and debug output.
template <HTTPRequestableType R>
std::string urlString(const R& request) {
    return detail::urlString(baseURL(request), path(request), queryItems(request));
}

// url(), or HTTPRequestError::malformedURL with urlString() when it is the
// empty URL.
template <HTTPRequestableType R>
orbis::URL createURL(const R& request) {
    orbis::URL built = url(request);
    if (built == emptyURL()) throw HTTPRequestError::malformedURL(urlString(request));
    return built;
}

// "Accept", "User-Agent", "Accept-Language", "Accept-Encoding", then the
// shared headers and the request's own headers (later values win, first
// positions stay).
template <HTTPRequestableType R>
HeaderDictionary _headers(const R& request) {
    return detail::defaultHeaders(acceptType(request), sharedHeaders(request), headers(request));
}

// The URL request without body.
template <HTTPRequestableType R>
orbis::URLRequest generateRequest(const R& request) {
    orbis::URL target = createURL(request);
    return detail::makeRequest(std::move(target), cachePolicy(request), timeoutInterval(request), _headers(request),
                               method(request));
}

// The body bytes, through the request's content encoder when it names one,
// which also sets "Content-Encoding".
template <HTTPBodyRequestableType R>
void setEncodedBody(orbis::URLRequest& urlRequest, bedrock::Data bytes) {
    if constexpr (HasContentEncoder<R>) {
        using Encoder = typename R::contentEncoder;
        static_assert(HTTPContentEncoder<Encoder>, "contentEncoder must name an HTTPContentEncoder type");
        Encoder encoder(bytes);
        urlRequest.setHTTPBody(encoder.asData());
        urlRequest.setValue(encoder.encodingType().rawValue(), "Content-Encoding");
    } else {
        urlRequest.setHTTPBody(std::move(bytes));
    }
}

// The body variant: content type, body bytes and optional content encoding.
template <HTTPBodyRequestableType R>
orbis::URLRequest generateBodyRequest(const R& request) {
    orbis::URLRequest urlRequest = generateRequest(request);
    urlRequest.setValue(contentType(request).value, "Content-Type");
    setEncodedBody<R>(urlRequest, bedrock::asData(body(request)));
    return urlRequest;
}

// The URL request of a multipart upload (MultipartForm.hpp).
template <MultipartUploadRequestableType R>
orbis::URLRequest multipartURLRequest(const R& request);

// Requirement: the URL request to send. Default generateRequest(), for a
// body request the body variant, for a multipart upload the multipart variant.
template <HTTPRequestableType R>
orbis::URLRequest urlRequest(const R& request) {
    return requirement::read<requirements::urlRequest>(request, [](const auto& r) {
        if constexpr (MultipartUploadRequestableType<R>)
            return multipartURLRequest(r);
        else if constexpr (HTTPBodyRequestableType<R>)
            return generateBodyRequest(r);
        else
            return generateRequest(r);
    });
}

// False without a response or for one that is not HTTP; otherwise
// isAcceptable(request, status) for its status (`unknown` for codes without a case).
template <HTTPRequestableType R>
bool isAcceptable(const R& request, const orbis::URLResponse* httpResponse) {
    if (!httpResponse || !httpResponse->asHTTP()) return false;
    return isAcceptable(request, status(httpResponse));
}

template <HTTPRequestableType R>
bool isAcceptable(const R& request, const orbis::URLResponsePtr& httpResponse) {
    return isAcceptable(request, httpResponse.get());
}

}  // namespace fetchwell

#include "Fetchwell/HTTPRequestableDebugAdditions.hpp"
