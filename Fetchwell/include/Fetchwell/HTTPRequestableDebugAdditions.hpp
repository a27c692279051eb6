#pragma once
// What a developer sees of the library's traffic: the curl command of a
// request (also its default debugDescription) and one debug log entry per
// finished exchange at the level of Fetchwell::verbosity.
//
// Long bodies (80 bytes or more, more than 80 characters for texts) and
// bodies that are not UTF-8 are parked in Fetchwell::_httpResponseCache()
// under a fresh UUID key and shown as "[<n> bytes: Fetchwell.httpDebugData("<key>")]".
//
// Header values are shown as sent, except values that carry credentials
// (Authorization, Proxy-Authorization, Cookie, Set-Cookie, signatures and
// digests and every other secret name, see isSecretName), which show only
// their length; a URL password never shows. The curl command and the debug
// description come out redacted like log text (redactingSecrets), so secret
// query parameters and body members show only a prefix and their length.

#include <optional>
#include <string>
#include <vector>

#include "Bedrock/ErrorRef.hpp"
#include "BedrockValue/Value.hpp"
#include "Fetchwell/Fetchwell.hpp"
#include "Fetchwell/HTTPRequestableDefaultImplementations.hpp"
#include "Fetchwell/Redaction.hpp"
#include "Orbis/HTTPHeaderFields.hpp"

namespace fetchwell {

namespace detail {

// "0 bytes", the UTF-8 text of fewer than 80 bytes, or a parked summary.
std::string httpDebugSummary(const std::optional<bedrock::Data>& data);
// "0 chars", a text of at most 80 characters, or a parked summary.
std::string httpDebugSummaryOfString(const std::optional<std::string>& text);

// Whether a header's value is a credential that debug output must not show.
bool isSecretHeader(std::string_view name);
// The value shown for a header in debug output.
std::string shownHeaderValue(std::string_view name, const std::string& value);
// The URL text shown in debug output: without a password, secret query values redacted.
std::string shownURL(const orbis::URL& url);

// The common parts of a curl command.
std::vector<std::string> curlParts(const std::string& method, const std::string& urlText,
                                   const orbis::HTTPHeaderFields& headers);
std::string joinedWithBlanks(const std::vector<std::string>& parts);

struct DebugExchange {
    std::string method;
    std::string urlText;
    HTTPStatus status = HTTPStatus::unknown;
    std::optional<orbis::HTTPHeaderFields> headers;
    bedrock::ErrorRef error;
    std::optional<bedrock::Data> data;
};

// The brief line, e.g. "REQUEST GET '<url>' RESPONSE status: 200".
std::string briefLine(const DebugExchange& exchange);
// The verbose entry's further information ("curl", "status", "response").
bedrock::Dictionary verboseInfo(const DebugExchange& exchange, const std::string& curlCommand);
// Logs the exchange at `level` through the module logger.
void logExchange(HTTPVerbosityLevel level, const DebugExchange& exchange, const std::string& curlCommand);
// Whether the log keeps debug entries now: a dropped line is not built.
bool debugEntriesKept();

// What `read` gives, or `fallback` when it throws: debug output never throws.
template <class Read, class T>
T valueOr(Read&& read, T fallback) noexcept {
    try {
        return std::forward<Read>(read)();
    } catch (...) {
        return fallback;
    }
}

template <HTTPRequestableType R>
std::string shownURLOf(const R& request) {
    try {
        return shownURL(createURL(request));
    } catch (...) {
        return valueOr([&] { return urlString(request); }, std::string());
    }
}

template <HTTPRequestableType R>
std::string shownMethodOf(const R& request) {
    return valueOr([&] { return method(request).value; }, std::string());
}

// The header fields of the built URL request, or the default header set
// when it cannot be built or has none, or the headers before the request's
// own when those cannot be made either (a request that cannot be signed).
template <HTTPRequestableType R>
orbis::HTTPHeaderFields curlHeaders(const R& request) {
    try {
        orbis::URLRequest built = fetchwell::urlRequest(request);
        if (!built.allHTTPHeaderFields().empty()) return built.allHTTPHeaderFields();
    } catch (...) {
    }
    HeaderDictionary headers = valueOr([&] { return _headers(request); }, HeaderDictionary());
    if (headers.empty())
        headers =
            valueOr([&] { return detail::defaultHeaders(acceptType(request), sharedHeaders(request), Headers()); },
                    HeaderDictionary());
    orbis::HTTPHeaderFields fields;
    for (const auto& [name, value] : headers) fields.set(name, value);
    return fields;
}

// The default curl command.
template <HTTPRequestableType R>
std::string defaultCurlCommand(const R& request);

}  // namespace detail

// The parts common to every curl command: "curl -X <method> '<url>'", one
// ` -H "<name>: <value>"` per header, "-v".
template <HTTPRequestableType R>
std::vector<std::string> _curlCommand(const R& request) {
    return detail::curlParts(detail::shownMethodOf(request), detail::shownURLOf(request), detail::curlHeaders(request));
}

// Requirement: a curl command line that repeats the request. A body request
// adds " -d " and its body summary; a JSON body request its indented JSON.
// Never throws: a request's own curlCommand that throws gives the default.
template <HTTPRequestableType R>
std::string curlCommand(const R& request) {
    try {
        return redactingSecrets(requirement::read<requirements::curlCommand>(
            request, [](const auto& r) { return detail::defaultCurlCommand(r); }));
    } catch (...) {
        return redactingSecrets(detail::defaultCurlCommand(request));
    }
}

template <HTTPRequestableType R>
std::string detail::defaultCurlCommand(const R& request) {
    std::vector<std::string> parts = _curlCommand(request);
    if constexpr (JSONBodyRequestableType<R>) {
        std::string json = valueOr([&] { return body(request).jsonString(true); }, std::string());
        std::string escaped;
        for (char c : json) {
            if (c == '\'')
                escaped += "\\'";
            else
                escaped += c;
        }
        parts.push_back(" -d " + httpDebugSummaryOfString(escaped));
    } else if constexpr (HTTPBodyRequestableType<R>) {
        try {
            parts.push_back(" -d " + httpDebugSummary(bedrock::Data(bedrock::asData(body(request)))));
        } catch (...) {
        }
    }
    return joinedWithBlanks(parts);
}

// Requirement of the debug-description interface; default the curl command.
template <HTTPRequestableType R>
std::string debugDescription(const R& request) {
    return redactingSecrets(
        requirement::read<requirements::debugDescription>(request, [](const auto& r) { return curlCommand(r); }));
}

// The debug log entry of one finished exchange: nothing at verbosity none;
// a brief line; or the URL with the curl command, the status and the
// response (body summary, headers, error) at verbose. `error` is the error
// the transfer reported; error code -999 of any domain counts as cancelled.
template <HTTPRequestableType R>
void printDebugOutput(const R& request, const bedrock::ErrorRef& error, const typename R::Response& loggedResponse,
                      const std::optional<bedrock::Data>& data) {
    HTTPVerbosityLevel level = Fetchwell::verbosity.load();
    if (level == HTTPVerbosityLevel::none || !detail::debugEntriesKept()) return;
    detail::DebugExchange exchange{detail::shownMethodOf(request),
                                   detail::shownURLOf(request),
                                   loggedResponse.status,
                                   loggedResponse.headers,
                                   error,
                                   data};
    detail::logExchange(level, exchange, level == HTTPVerbosityLevel::verbose ? curlCommand(request) : std::string());
}

}  // namespace fetchwell
