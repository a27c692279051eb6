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
// (Authorization, Proxy-Authorization, Cookie, Set-Cookie and names with
// "key", "secret", "token" or "password"), which show only their length;
// a URL password never shows. Signature digests are shown.

#include <optional>
#include <string>
#include <vector>

#include "Bedrock/ErrorRef.hpp"
#include "Bedrock/Value.hpp"
#include "Fetchwell/Fetchwell.hpp"
#include "Fetchwell/HTTPRequestableDefaultImplementations.hpp"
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
// The URL text shown in debug output: without a password.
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

template <HTTPRequestableType R>
std::string shownURLOf(const R& request) {
    try {
        return shownURL(createURL(request));
    } catch (const HTTPRequestError&) {
        return urlString(request);
    }
}

// The header fields of the built URL request, or the default header set
// when it cannot be built or has none.
template <HTTPRequestableType R>
orbis::HTTPHeaderFields curlHeaders(const R& request) {
    try {
        orbis::URLRequest built = fetchwell::urlRequest(request);
        if (!built.allHTTPHeaderFields().empty()) return built.allHTTPHeaderFields();
    } catch (...) {
    }
    orbis::HTTPHeaderFields fields;
    for (const auto& [name, value] : _headers(request)) fields.set(name, value);
    return fields;
}

}  // namespace detail

// The parts common to every curl command: "curl -X <method> '<url>'", one
// ` -H "<name>: <value>"` per header, "-v".
template <HTTPRequestableType R>
std::vector<std::string> _curlCommand(const R& request) {
    return detail::curlParts(method(request).value, detail::shownURLOf(request), detail::curlHeaders(request));
}

// Requirement: a curl command line that repeats the request. A body request
// adds " -d " and its body summary; a JSON body request its indented JSON.
template <HTTPRequestableType R>
std::string curlCommand(const R& request) {
    FETCHWELL_REQUIRE_READABLE(curlCommand);
    if constexpr (requires {
                      { request.curlCommand() } -> std::convertible_to<std::string>;
                  }) {
        return request.curlCommand();
    } else {
        std::vector<std::string> parts = _curlCommand(request);
        if constexpr (JSONBodyRequestableType<R>) {
            std::string json = body(request).jsonString(true);
            std::string escaped;
            for (char c : json) {
                if (c == '\'')
                    escaped += "\\'";
                else
                    escaped += c;
            }
            parts.push_back(" -d " + detail::httpDebugSummaryOfString(escaped));
        } else if constexpr (HTTPBodyRequestableType<R>) {
            try {
                parts.push_back(" -d " + detail::httpDebugSummary(bedrock::Data(bedrock::asData(body(request)))));
            } catch (...) {
            }
        }
        return detail::joinedWithBlanks(parts);
    }
}

// Requirement of the debug-description interface; default the curl command.
template <HTTPRequestableType R>
std::string debugDescription(const R& request) {
    FETCHWELL_REQUIRE_READABLE(debugDescription);
    if constexpr (requires {
                      { request.debugDescription() } -> std::convertible_to<std::string>;
                  })
        return request.debugDescription();
    else
        return curlCommand(request);
}

// The debug log entry of one finished exchange: nothing at verbosity none;
// a brief line; or the URL with the curl command, the status and the
// response (body summary, headers, error) at verbose. `error` is the error
// the transfer reported; error code -999 of any domain counts as cancelled.
template <HTTPRequestableType R>
void printDebugOutput(const R& request, const bedrock::ErrorRef& error, const typename R::Response& loggedResponse,
                      const std::optional<bedrock::Data>& data) {
    HTTPVerbosityLevel level = Fetchwell::verbosity.load();
    if (level == HTTPVerbosityLevel::none) return;
    detail::DebugExchange exchange{
        method(request).value, detail::shownURLOf(request), loggedResponse.status, loggedResponse.headers, error, data};
    detail::logExchange(level, exchange, level == HTTPVerbosityLevel::verbose ? curlCommand(request) : std::string());
}

}  // namespace fetchwell
