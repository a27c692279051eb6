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

#include "Bedrock/Coding.hpp"
#include "Bedrock/DataProtocols.hpp"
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
#include "Orbis/URL.hpp"
#include "Orbis/URLRequest.hpp"
#include "Orbis/URLResponse.hpp"

namespace fetchwell {

namespace detail {

template <class>
inline constexpr bool alwaysFalse = false;

// Whether a type declares a member of this name at all (any kind, any
// access, possibly in several bases): then a default must not silently
// replace it when it cannot be read (not const, not public, ambiguous).
#define FETCHWELL_MEMBER_PROBE(name)                             \
    namespace probe {                                            \
    struct name##Marker {                                        \
        int name;                                                \
    };                                                           \
    template <class T>                                           \
    struct name##Probe : T, name##Marker {};                     \
    template <class T>                                           \
    concept declares_##name = !std::is_final_v<T> && !requires { \
        &name##Probe<T>::name;                                   \
    };                                                           \
    }

FETCHWELL_MEMBER_PROBE(shouldSend)
FETCHWELL_MEMBER_PROBE(cachePolicy)
FETCHWELL_MEMBER_PROBE(method)
FETCHWELL_MEMBER_PROBE(timeoutInterval)
FETCHWELL_MEMBER_PROBE(shouldWaitForConnectivity)
FETCHWELL_MEMBER_PROBE(headers)
FETCHWELL_MEMBER_PROBE(sharedHeaders)
FETCHWELL_MEMBER_PROBE(baseURL)
FETCHWELL_MEMBER_PROBE(path)
FETCHWELL_MEMBER_PROBE(queryItems)
FETCHWELL_MEMBER_PROBE(url)
FETCHWELL_MEMBER_PROBE(acceptType)
FETCHWELL_MEMBER_PROBE(sessionConfigurationIdentifier)
FETCHWELL_MEMBER_PROBE(body)
FETCHWELL_MEMBER_PROBE(contentType)
FETCHWELL_MEMBER_PROBE(urlRequest)
FETCHWELL_MEMBER_PROBE(curlCommand)
FETCHWELL_MEMBER_PROBE(debugDescription)
#undef FETCHWELL_MEMBER_PROBE

}  // namespace detail

// A declared requirement that cannot be read is an error, never a silent default.
#define FETCHWELL_REQUIRE_READABLE(name)                                                                  \
    static_assert(                                                                                        \
        !detail::probe::declares_##name<R> || requires { request.name(); } || requires { request.name; }, \
        "`" #name                                                                                         \
        "` is declared but cannot be read on a const request: make it const, "                            \
        "public and unambiguous")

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
orbis::URLRequest makeRequest(const orbis::URL& url, orbis::URLRequestCachePolicy cachePolicy, double timeoutInterval,
                              const HeaderDictionary& headers, const HTTPMethod& method);

}  // namespace detail

// ---------------------------------------------------------------------------
// Requirements and their defaults

// Default true; false makes a send return at once without calling back.
template <HTTPRequestableType R>
bool shouldSend(const R& request) {
    FETCHWELL_REQUIRE_READABLE(shouldSend);
    if constexpr (requires { request.shouldSend(); })
        return request.shouldSend();
    else if constexpr (requires { request.shouldSend; })
        return request.shouldSend;
    else
        return true;
}

// Default: the protocol's own caching rules.
template <HTTPRequestableType R>
orbis::URLRequestCachePolicy cachePolicy(const R& request) {
    FETCHWELL_REQUIRE_READABLE(cachePolicy);
    if constexpr (requires { request.cachePolicy(); })
        return request.cachePolicy();
    else if constexpr (requires { request.cachePolicy; })
        return request.cachePolicy;
    else
        return orbis::URLRequestCachePolicy::useProtocolCachePolicy;
}

// No general default: the method families give it.
template <HTTPRequestableType R>
HTTPMethod method(const R& request) {
    FETCHWELL_REQUIRE_READABLE(method);
    if constexpr (requires { request.method(); })
        return detail::toMethod(request.method());
    else if constexpr (requires { request.method; })
        return detail::toMethod(request.method);
    else if constexpr (std::is_base_of_v<detail::GetFamily, R>)
        return HTTPMethod::get();
    else if constexpr (std::is_base_of_v<detail::PostFamily, R>)
        return HTTPMethod::post();
    else if constexpr (std::is_base_of_v<detail::PutFamily, R>)
        return HTTPMethod::put();
    else if constexpr (std::is_base_of_v<detail::DeleteFamily, R>)
        return HTTPMethod::delete_();
    else if constexpr (std::is_base_of_v<detail::PatchFamily, R>)
        return HTTPMethod::patch();
    else if constexpr (std::is_base_of_v<detail::DownloadFamily, R>)
        return HTTPMethod::get();
    else if constexpr (std::is_base_of_v<detail::UploadFamily, R>)
        return HTTPMethod::post();
    else
        static_assert(detail::alwaysFalse<R>, "declare `method` or adopt a method family");
}

// Default 60 seconds.
template <HTTPRequestableType R>
double timeoutInterval(const R& request) {
    FETCHWELL_REQUIRE_READABLE(timeoutInterval);
    if constexpr (requires { request.timeoutInterval(); })
        return request.timeoutInterval();
    else if constexpr (requires { request.timeoutInterval; })
        return request.timeoutInterval;
    else
        return orbis::URLRequest::kDefaultTimeoutInterval;
}

// Default false.
template <HTTPRequestableType R>
bool shouldWaitForConnectivity(const R& request) {
    FETCHWELL_REQUIRE_READABLE(shouldWaitForConnectivity);
    if constexpr (requires { request.shouldWaitForConnectivity(); })
        return request.shouldWaitForConnectivity();
    else if constexpr (requires { request.shouldWaitForConnectivity; })
        return request.shouldWaitForConnectivity;
    else
        return false;
}

// The request's own headers; default none.
template <HTTPRequestableType R>
Headers headers(const R& request) {
    FETCHWELL_REQUIRE_READABLE(headers);
    if constexpr (requires { request.headers(); })
        return detail::toPrintable(request.headers());
    else if constexpr (requires { request.headers; })
        return detail::toPrintable(request.headers);
    else
        return {};
}

// Headers shared by a group of requests; no default, every request declares it.
template <HTTPRequestableType R>
Headers sharedHeaders(const R& request) {
    FETCHWELL_REQUIRE_READABLE(sharedHeaders);
    if constexpr (requires { request.sharedHeaders(); })
        return detail::toPrintable(request.sharedHeaders());
    else if constexpr (requires { request.sharedHeaders; })
        return detail::toPrintable(request.sharedHeaders);
    else
        static_assert(detail::alwaysFalse<R>, "declare `sharedHeaders` (an empty Headers when there are none)");
}

// Default the empty URL "/". Text is parsed; text that is no URL gives the empty URL.
template <HTTPRequestableType R>
orbis::URL baseURL(const R& request) {
    FETCHWELL_REQUIRE_READABLE(baseURL);
    if constexpr (requires { request.baseURL(); })
        return detail::toURL(request.baseURL());
    else if constexpr (requires { request.baseURL; })
        return detail::toURL(request.baseURL);
    else
        return emptyURL();
}

// Default empty.
template <HTTPRequestableType R>
std::string path(const R& request) {
    FETCHWELL_REQUIRE_READABLE(path);
    if constexpr (requires { request.path(); })
        return std::string(request.path());
    else if constexpr (requires { request.path; })
        return std::string(request.path);
    else
        return {};
}

// Default none.
template <HTTPRequestableType R>
QueryItems queryItems(const R& request) {
    FETCHWELL_REQUIRE_READABLE(queryItems);
    if constexpr (requires { request.queryItems(); })
        return detail::toPrintable(request.queryItems());
    else if constexpr (requires { request.queryItems; })
        return detail::toPrintable(request.queryItems);
    else
        return {};
}

// Default: built from baseURL, path and queryItems; the empty URL when they
// form none.
template <HTTPRequestableType R>
orbis::URL url(const R& request) {
    FETCHWELL_REQUIRE_READABLE(url);
    if constexpr (requires { request.url(); })
        return detail::toURL(request.url());
    else if constexpr (requires { request.url; })
        return detail::toURL(request.url);
    else
        return detail::buildURL(baseURL(request), path(request), queryItems(request)).value_or(emptyURL());
}

// Default "*/*"; "application/json" for JSON requests.
template <HTTPRequestableType R>
HTTPMediaType acceptType(const R& request) {
    FETCHWELL_REQUIRE_READABLE(acceptType);
    if constexpr (requires { request.acceptType(); })
        return detail::toMediaType(request.acceptType());
    else if constexpr (requires { request.acceptType; })
        return detail::toMediaType(request.acceptType);
    else if constexpr (JSONRequestableType<R>)
        return HTTPMediaType::json();
    else
        return HTTPMediaType::any();
}

// Default none.
template <HTTPRequestableType R>
std::optional<std::string> sessionConfigurationIdentifier(const R& request) {
    FETCHWELL_REQUIRE_READABLE(sessionConfigurationIdentifier);
    if constexpr (requires { request.sessionConfigurationIdentifier(); })
        return request.sessionConfigurationIdentifier();
    else if constexpr (requires { request.sessionConfigurationIdentifier; })
        return request.sessionConfigurationIdentifier;
    else
        return std::nullopt;
}

// Default: true exactly for `success` (200) to `partialContent` (206).
template <HTTPRequestableType R>
bool isAcceptable(const R& request, HTTPStatus statusCode) {
    if constexpr (requires {
                      { request.isAcceptable(statusCode) } -> std::same_as<bool>;
                  })
        return request.isAcceptable(statusCode);
    else
        return isSuccessStatus(statusCode);
}

// Hook before anything is built; default does nothing. Throws to refuse.
template <HTTPRequestableType R>
void validate(const R& request) {
    if constexpr (requires { request.validate(); }) request.validate();
}

// Hook after the answer, before completion; default does nothing.
template <HTTPRequestableType R>
void process(const R& request, const typename R::Response& response) {
    if constexpr (requires { request.process(response); }) request.process(response);
}

// Hook after the answer; default calls process(response).
template <HTTPRequestableType R>
void validate(const R& request, const typename R::Response& response) {
    if constexpr (requires { request.validate(response); })
        request.validate(response);
    else
        process(request, response);
}

// ---------------------------------------------------------------------------
// Body requests

// The request's body; every body request declares `body`.
template <HTTPBodyRequestableType R>
decltype(auto) body(const R& request) {
    FETCHWELL_REQUIRE_READABLE(body);
    if constexpr (requires { request.body(); })
        return request.body();
    else if constexpr (requires { request.body; })
        return (request.body);
    else
        static_assert(detail::alwaysFalse<R>, "a body request declares `body`");
}

template <HTTPBodyRequestableType R>
using BodyType = std::remove_cvref_t<decltype(body(std::declval<const R&>()))>;

// Default "application/octet-stream" for a byte-buffer body; "application/json"
// for a JSON body request and for a data request whose body is JSON-encodable;
// "multipart/form-data" for a multipart upload;
// no default for other bodies.
template <HTTPBodyRequestableType R>
HTTPMediaType contentType(const R& request) {
    FETCHWELL_REQUIRE_READABLE(contentType);
    using Body = BodyType<R>;
    if constexpr (requires { request.contentType(); })
        return detail::toMediaType(request.contentType());
    else if constexpr (requires { request.contentType; })
        return detail::toMediaType(request.contentType);
    else if constexpr (JSONBodyRequestableType<R>) {
        static_assert(bedrock::JSONEncodableType<Body>, "the body of a JSON body request must be JSON-encodable");
        return HTTPMediaType::json();
    } else if constexpr (std::is_base_of_v<detail::MultipartUploadFamily, R>)
        return HTTPMediaType::multipartFormData();
    else if constexpr (DataRequestableType<R> && bedrock::JSONEncodableType<Body>)
        return HTTPMediaType::json();
    else if constexpr (std::same_as<Body, bedrock::Data>)
        return HTTPMediaType::applicationOctetStream();
    else
        static_assert(detail::alwaysFalse<R>, "declare `contentType`: this body type has no default");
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
    return detail::makeRequest(target, cachePolicy(request), timeoutInterval(request), _headers(request),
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
    FETCHWELL_REQUIRE_READABLE(urlRequest);
    if constexpr (requires {
                      { request.urlRequest() } -> std::convertible_to<orbis::URLRequest>;
                  })
        return request.urlRequest();
    else if constexpr (MultipartUploadRequestableType<R>)
        return multipartURLRequest(request);
    else if constexpr (HTTPBodyRequestableType<R>)
        return generateBodyRequest(request);
    else
        return generateRequest(request);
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
