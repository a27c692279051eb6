/*
 * Parses URL text into a shared Body that holds the text as given, the absolute form and the
 * separate parts. The parts stay percent-encoded there, and accessors such as path() and user()
 * decode on the way out, after splitting, so an encoded separator is not taken for a real one. A
 * URL parsed against a base also keeps that base, while its parts are those of the resolved
 * target.
 */
#include "Orbis/URL.hpp"

#include <algorithm>

#include "Orbis/URLComponents.hpp"
#include "URLParsing.hpp"

namespace orbis {

detail::URLParts URL::partsOf(const Body& url) {
    detail::URLParts parts;
    parts.scheme = url.scheme;
    parts.userInfo = url.userInfo;
    parts.host = url.host;
    parts.port = url.port;
    parts.portText = url.portText;
    // A port number implies the colon, even when the separator flag is not set.
    parts.hasPortSeparator = url.portSeparator || url.port.has_value();
    parts.path = url.path;
    parts.query = url.query;
    parts.fragment = url.fragment;
    return parts;
}

void URL::setParts(Body& url, detail::URLParts&& parts) {
    url.scheme = std::move(parts.scheme);
    url.userInfo = std::move(parts.userInfo);
    url.host = std::move(parts.host);
    url.port = parts.port;
    url.portText = std::move(parts.portText);
    url.portSeparator = parts.hasPortSeparator;
    url.path = std::move(parts.path);
    url.query = std::move(parts.query);
    url.fragment = std::move(parts.fragment);
}

namespace {

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    // The four-iterator form of std::equal also compares lengths, so "file" does not match
    // "files".
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
}

}  // namespace

const URL::Body& URL::emptyBody() {
    static const Body& empty = *new Body;  // outlives every static URL
    return empty;
}

std::optional<URL> URL::parse(std::string_view text) {
    auto parts = detail::parseReference(text);
    if (!parts) return std::nullopt;
    auto url = std::make_shared<Body>();
    url->relative = std::string(text);
    url->absolute = url->relative;
    setParts(*url, std::move(*parts));
    return URL(std::move(url));
}

std::optional<URL> URL::parse(std::string_view text, const URL& base) {
    auto reference = detail::parseReference(text);
    if (!reference) return std::nullopt;
    detail::URLParts target = detail::resolve(*reference, partsOf(base.body()));
    auto url = std::make_shared<Body>();
    url->relative = std::string(text);
    // The base is stored in absolute form, which has no base of its own, so resolving one URL
    // against another does not build a chain.
    url->base = std::make_shared<const URL>(base.absoluteURL());
    url->absolute = detail::recompose(target);
    setParts(*url, std::move(target));
    return URL(std::move(url));
}

URL URL::fileURL(const std::filesystem::path& path) {
    std::error_code ignored;
    std::filesystem::path absolute = std::filesystem::absolute(path, ignored);
    if (absolute.empty()) absolute = path;
    auto url = parse("file://" + percentEncoding::encodePath(absolute.generic_string()));
    return url ? *url : *parse("file:///");
}

// Without a base the URL is returned as it is. Otherwise a copy is changed, since the Body may be
// shared with other URLs.
URL URL::absoluteURL() const {
    if (!body().base) return *this;
    auto copy = std::make_shared<Body>(body());
    copy->base.reset();
    copy->relative = copy->absolute;
    return URL(std::move(copy));
}

std::optional<std::string> URL::user() const {
    if (!body().userInfo) return std::nullopt;
    // Without a colon, find() gives npos and the whole text is the user. "a%3Ab:c" gives the user
    // "a:b" and the password "c".
    return percentEncoding::decode(body().userInfo->substr(0, body().userInfo->find(':')));
}

std::optional<std::string> URL::password() const {
    if (!body().userInfo) return std::nullopt;
    std::size_t colon = body().userInfo->find(':');
    if (colon == std::string::npos) return std::nullopt;
    return percentEncoding::decode(body().userInfo->substr(colon + 1));
}

std::optional<std::string> URL::host() const {
    if (!body().host) return std::nullopt;
    std::string_view host = *body().host;
    // An address in brackets, such as "[::1]", is returned without them and is not decoded.
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        return std::string(host.substr(1, host.size() - 2));
    return percentEncoding::decode(host);
}

std::string URL::path() const {
    return percentEncoding::decode(body().path);
}

// Splits the encoded path, giving a leading slash as its own component and dropping empty
// segments: "/a//b/" gives "/", "a", "b". An encoded slash stays inside its component, so "a%2Fb"
// is the one component "a/b".
std::vector<std::string> URL::pathComponents() const {
    std::vector<std::string> components;
    std::string_view path = body().path;
    if (path.starts_with("/")) components.emplace_back("/");
    while (!path.empty()) {
        std::size_t slash = path.find('/');
        std::string_view segment = path.substr(0, slash);
        if (!segment.empty()) components.push_back(percentEncoding::decode(segment));
        if (slash == std::string_view::npos) break;
        path.remove_prefix(slash + 1);
    }
    return components;
}

// The last of pathComponents(), without building the others.
std::string URL::lastPathComponent() const {
    std::string_view path = body().path;
    while (path.ends_with('/')) path.remove_suffix(1);
    // Nothing is left after trimming: a path made up of slashes answers "/", an empty path an
    // empty string.
    if (path.empty()) return body().path.empty() ? std::string() : std::string("/");
    std::size_t slash = path.rfind('/');
    return percentEncoding::decode(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

bool URL::isFileURL() const {
    return body().scheme && equalsIgnoringCase(*body().scheme, "file");
}

std::filesystem::path URL::filePath() const {
    return std::filesystem::path(path());
}

}  // namespace orbis
