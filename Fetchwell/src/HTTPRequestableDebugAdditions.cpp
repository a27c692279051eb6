#include "Fetchwell/HTTPRequestableDebugAdditions.hpp"

#include <algorithm>
#include <cstdio>

#include "Chronicle/ErrorLoggable.hpp"
#include "Fetchwell/Logger.hpp"
#include "Fetchwell/Redaction.hpp"
#include "Fetchwell/UTF8.hpp"
#include "Orbis/Error.hpp"
#include "Orbis/UUID.hpp"

namespace fetchwell::detail {
namespace {

constexpr std::size_t kSummaryLimit = 80;

// Keeps the bytes in the response cache under a fresh key, the one
// Fetchwell.httpDebugData("key") looks them up by, and gives the key.
std::string storeDebugData(bedrock::Data bytes) {
    std::string key = orbis::makeUUIDString();
    Fetchwell::_httpResponseCache().set(key, std::move(bytes));
    return key;
}

std::string lowercased(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; });
    return out;
}

// The code the error has as a platform error object.
long bridgedCode(const bedrock::ErrorRef& error) {
    if (auto* platform = error.as<orbis::Error>()) return platform->code();
    if (auto* loggable = dynamic_cast<const chronicle::ErrorLoggable*>(error.get())) return loggable->errorCode();
    return 0;
}

bool isCancellation(const bedrock::ErrorRef& error) {
    return error && bridgedCode(error) == -999;
}

std::string localizedDescription(const bedrock::ErrorRef& error) {
    if (auto* platform = error.as<orbis::Error>()) return platform->localizedDescription();
    return error.message();
}

}  // namespace

std::string httpDebugSummary(const std::optional<bedrock::Data>& data) {
    if (!data || data->empty()) return "0 bytes";
    if (data->size() < kSummaryLimit) {
        if (auto text = utf8Text(*data)) return *text;
    }
    std::size_t count = data->size();
    return "[" + std::to_string(count) + " bytes: Fetchwell.httpDebugData(\"" + storeDebugData(*data) + "\")]";
}

std::string httpDebugSummaryOfString(const std::optional<std::string>& text) {
    if (!text || text->empty()) return "0 chars";
    std::size_t count = characterCount(*text);
    if (count <= kSummaryLimit) return *text;
    if (!isValidUTF8(*text)) return *text;
    return "[" + std::to_string(count) + " chars: Fetchwell.httpDebugData(\"" +
           storeDebugData(bedrock::Data(text->begin(), text->end())) + "\")]";
}

bool isSecretHeader(std::string_view name) {
    std::string lower = lowercased(name);
    if (lower == "authorization" || lower == "proxy-authorization" || lower == "cookie" || lower == "set-cookie")
        return true;
    return isSecretName(name);
}

std::string shownHeaderValue(std::string_view name, const std::string& value) {
    if (!isSecretHeader(name)) return value;
    return "<redacted, " + std::to_string(value.size()) + " chars>";
}

std::string shownURL(const orbis::URL& url) {
    std::string text = redactingSecrets(url.absoluteString());
    if (!url.password()) return text;
    // "scheme://user:password@host..." -> "scheme://user:***@host..."
    std::size_t start = text.find("//");
    if (start == std::string::npos) return text;
    start += 2;
    std::size_t end = text.find_first_of("/?#", start);
    std::size_t at = text.rfind('@', end == std::string::npos ? std::string::npos : end - 1);
    if (at == std::string::npos || at < start) return text;
    std::size_t colon = text.find(':', start);
    if (colon == std::string::npos || colon > at) return text;
    return text.replace(colon + 1, at - colon - 1, "***");
}

std::vector<std::string> curlParts(const std::string& method, const std::string& urlText,
                                   const orbis::HTTPHeaderFields& headers) {
    std::vector<std::string> parts;
    parts.push_back("curl -X " + method + " '" + urlText + "'");
    for (const auto& [name, value] : headers)
        parts.push_back(" -H \"" + name + ": " + shownHeaderValue(name, value) + "\"");
    parts.push_back("-v");
    return parts;
}

std::string joinedWithBlanks(const std::vector<std::string>& parts) {
    std::string text;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) text += " ";
        text += parts[i];
    }
    return text;
}

std::string briefLine(const DebugExchange& exchange) {
    std::string status;
    if (!exchange.error) {
        status = "RESPONSE status: " + std::to_string(rawValue(exchange.status));
    } else if (isCancellation(exchange.error)) {
        status = "RESPONSE Cancelled";
    } else {
        status = "RESPONSE status: " + std::to_string(rawValue(exchange.status)) +
                 " error: " + localizedDescription(exchange.error);
    }
    return "REQUEST " + exchange.method + " '" + exchange.urlText + "' " + status;
}

bedrock::Dictionary verboseInfo(const DebugExchange& exchange, const std::string& curlCommand) {
    bedrock::Dictionary response;
    if (isCancellation(exchange.error)) {
        response.set("error", "Cancelled");
    } else {
        response.set("body", httpDebugSummary(exchange.data));
        if (exchange.headers) {
            bedrock::Dictionary headers;
            for (const auto& [name, value] : *exchange.headers) headers.set(name, shownHeaderValue(name, value));
            response.set("headers", std::move(headers));
        }
        if (exchange.error) response.set("error", localizedDescription(exchange.error));
    }
    std::string status =
        std::to_string(rawValue(exchange.status)) + " (" + std::string(caseName(exchange.status)) + ")";
    return bedrock::Dictionary{{"curl", curlCommand}, {"status", status}, {"response", std::move(response)}};
}

bool debugEntriesKept() {
    return chronicle::Logger::minimumLevel() <= chronicle::LogLevel::debug;
}

void logExchange(HTTPVerbosityLevel level, const DebugExchange& exchange, const std::string& curlCommand) {
    if (level == HTTPVerbosityLevel::brief) {
        logger().debug(briefLine(exchange), std::nullopt, std::nullopt, "", "", 0, chronicle::shouldLogStackTrace());
    } else if (level == HTTPVerbosityLevel::verbose) {
        logger().debug(exchange.urlText, verboseInfo(exchange, curlCommand), std::nullopt, "", "", 0,
                       chronicle::shouldLogStackTrace());
    }
}

}  // namespace fetchwell::detail
