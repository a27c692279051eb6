#include "Fetchwell/HTTPRequestableDefaultImplementations.hpp"

#include "Fetchwell/UserAgent.hpp"
#include "Orbis/Locale.hpp"
#include "Orbis/URLComponents.hpp"

namespace fetchwell::detail {

std::optional<orbis::URL> buildURL(const orbis::URL& baseURL, std::string_view path, const QueryItems& queryItems) {
    // The base's path components after the first (the root "/"), then the path.
    std::string fullPath;
    std::vector<std::string> components = baseURL.pathComponents();
    for (std::size_t i = 1; i < components.size(); ++i) {
        if (components[i] != "/") fullPath += "/" + components[i];
    }
    if (!path.starts_with("/")) fullPath += "/";
    fullPath += path;

    orbis::URLComponents parts(baseURL, true);
    parts.setPath(fullPath);
    if (!queryItems.empty()) {
        std::vector<orbis::URLQueryItem> items;
        items.reserve(queryItems.size());
        for (const auto& [name, value] : queryItems) items.push_back({name, value.description()});
        parts.setQueryItems(items);
    }
    return parts.url();
}

std::string urlString(const orbis::URL& baseURL, std::string_view path, const QueryItems& queryItems) {
    std::string text = baseURL.absoluteString();
    text += path;
    bool first = true;
    for (const auto& [name, value] : queryItems) {
        if (!first) text += ",";
        text += name + "=" + value.description();
        first = false;
    }
    return text;
}

HeaderDictionary defaultHeaders(const HTTPMediaType& acceptType, const Headers& sharedHeaders, const Headers& headers,
                                const std::string& userAgent, const std::vector<std::string>& preferredLanguages) {
    HeaderDictionary result;
    result.items.reserve(4 + sharedHeaders.size() + headers.size());
    result.set("Accept", acceptType.value);
    result.set("User-Agent", userAgent);
    result.set("Accept-Language", acceptLanguage(preferredLanguages));
    result.set("Accept-Encoding", std::string(kAcceptEncoding));
    result.merge(stringified(sharedHeaders));
    result.merge(stringified(headers));
    return result;
}

HeaderDictionary defaultHeaders(const HTTPMediaType& acceptType, const Headers& sharedHeaders, const Headers& headers) {
    return defaultHeaders(acceptType, sharedHeaders, headers, fetchwell::userAgent(),
                          orbis::Locale::preferredLanguages());
}

orbis::URLRequest makeRequest(orbis::URL url, orbis::URLRequestCachePolicy cachePolicy, double timeoutInterval,
                              const HeaderDictionary& headers, const HTTPMethod& method) {
    orbis::URLRequest request(std::move(url), cachePolicy, timeoutInterval);
    for (const auto& [name, value] : headers) request.setValue(value, name);
    request.setHTTPMethod(method.rawValue());
    return request;
}

}  // namespace fetchwell::detail
