#pragma once
// A URL taken apart into its components, to change some and build a new URL.
// Decoded setters (setPath, setQueryItems, ...) percent-encode what may not
// stand in that component (RFC 3986); the percentEncoded setters take text
// that is already encoded and must be valid for the component.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Orbis/URL.hpp"

namespace orbis {

struct URLQueryItem {
    std::string name;
    std::optional<std::string> value;

    friend bool operator==(const URLQueryItem&, const URLQueryItem&) = default;
};

class URLComponents {
public:
    URLComponents() = default;
    // The components of `url`; with `resolvingAgainstBaseURL` those of its
    // absolute form, otherwise those of its relative text alone.
    explicit URLComponents(const URL& url, bool resolvingAgainstBaseURL = true);
    // The components of a URL text, or nothing when it is not a valid URL.
    static std::optional<URLComponents> parse(std::string_view text);

    // The URL these components describe, or nothing when they do not form a
    // valid URL (a path not starting with "/" beside a host, a path starting
    // with "//" without one, a first path segment with ":" without a scheme).
    std::optional<URL> url() const;
    // The URL text (also for components that do not form a valid URL).
    std::string string() const;

    const std::optional<std::string>& scheme() const { return scheme_; }
    void setScheme(std::optional<std::string> scheme) { scheme_ = std::move(scheme); }

    std::optional<std::string> host() const;
    void setHost(std::optional<std::string_view> host);
    const std::optional<std::string>& percentEncodedHost() const { return host_; }

    std::optional<int> port() const { return port_; }
    void setPort(std::optional<int> port) {
        port_ = port;
        portText_.reset();
    }

    std::string path() const;
    void setPath(std::string_view path);
    const std::string& percentEncodedPath() const { return path_; }
    void setPercentEncodedPath(std::string path) { path_ = std::move(path); }

    std::optional<std::string> query() const;
    const std::optional<std::string>& percentEncodedQuery() const { return query_; }
    void setPercentEncodedQuery(std::optional<std::string> query) { query_ = std::move(query); }
    // Decoded items in order; nothing when there is no query.
    std::optional<std::vector<URLQueryItem>> queryItems() const;
    // Replaces the query by these items, in order, each name and value
    // encoded as a query component ("&", "=", "+" and "#" included).
    // Nothing removes the query; an empty list leaves an empty query.
    void setQueryItems(const std::optional<std::vector<URLQueryItem>>& items);

    const std::optional<std::string>& percentEncodedFragment() const { return fragment_; }
    void setFragment(std::optional<std::string_view> fragment);

private:
    std::optional<std::string> scheme_;
    std::optional<std::string> userInfo_;
    std::optional<std::string> host_;
    std::optional<int> port_;
    std::optional<std::string> portText_;  // as written in the URL taken apart (may be empty)
    std::string path_;
    std::optional<std::string> query_;
    std::optional<std::string> fragment_;
};

// Percent-encoding by component (RFC 3986). Unreserved characters are never
// encoded; every other byte outside the component's set becomes %XX.
namespace percentEncoding {

std::string encodePathSegment(std::string_view text);     // keeps sub-delims, ":" and "@"; "/" is encoded
std::string encodePath(std::string_view text);            // a path segment's set plus "/"
std::string encodeQueryComponent(std::string_view text);  // a query name or value
std::string encodeFragment(std::string_view text);
std::string encodeHost(std::string_view text);
// Decodes every valid %XX; other characters (and a "%" without two hex
// digits) stay as they are.
std::string decode(std::string_view text);

}  // namespace percentEncoding
}  // namespace orbis
