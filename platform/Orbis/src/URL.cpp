#include "Orbis/URL.hpp"

#include <algorithm>

#include "Orbis/URLComponents.hpp"
#include "URLParsing.hpp"

namespace orbis {
namespace {

detail::URLParts partsOf(const std::optional<std::string>& scheme, const std::optional<std::string>& userInfo,
                         const std::optional<std::string>& host, std::optional<int> port, const std::string& portText,
                         bool portSeparator, const std::string& path, const std::optional<std::string>& query,
                         const std::optional<std::string>& fragment) {
    detail::URLParts parts;
    parts.scheme = scheme;
    parts.userInfo = userInfo;
    parts.host = host;
    parts.port = port;
    parts.portText = portText;
    parts.hasPortSeparator = portSeparator || port.has_value();
    parts.path = path;
    parts.query = query;
    parts.fragment = fragment;
    return parts;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
}

}  // namespace

std::optional<URL> URL::parse(std::string_view text) {
    auto parts = detail::parseReference(text);
    if (!parts) return std::nullopt;
    URL url;
    url.relative_ = std::string(text);
    url.scheme_ = parts->scheme;
    url.userInfo_ = parts->userInfo;
    url.host_ = parts->host;
    url.port_ = parts->port;
    url.portText_ = parts->portText;
    url.portSeparator_ = parts->hasPortSeparator;
    url.path_ = parts->path;
    url.query_ = parts->query;
    url.fragment_ = parts->fragment;
    url.absolute_ = url.relative_;
    return url;
}

std::optional<URL> URL::parse(std::string_view text, const URL& base) {
    auto reference = detail::parseReference(text);
    if (!reference) return std::nullopt;
    detail::URLParts baseParts = partsOf(base.scheme_, base.userInfo_, base.host_, base.port_, base.portText_,
                                         base.portSeparator_, base.path_, base.query_, base.fragment_);
    detail::URLParts target = detail::resolve(*reference, baseParts);
    URL url;
    url.relative_ = std::string(text);
    url.base_ = std::make_shared<const URL>(base.absoluteURL());
    url.scheme_ = target.scheme;
    url.userInfo_ = target.userInfo;
    url.host_ = target.host;
    url.port_ = target.port;
    url.portText_ = target.portText;
    url.portSeparator_ = target.hasPortSeparator;
    url.path_ = target.path;
    url.query_ = target.query;
    url.fragment_ = target.fragment;
    url.absolute_ = detail::recompose(target);
    return url;
}

URL URL::fileURL(const std::filesystem::path& path) {
    std::error_code ignored;
    std::filesystem::path absolute = std::filesystem::absolute(path, ignored);
    if (absolute.empty()) absolute = path;
    auto url = parse("file://" + percentEncoding::encodePath(absolute.generic_string()));
    return url ? *url : *parse("file:///");
}

URL URL::absoluteURL() const {
    if (!base_) return *this;
    URL copy = *this;
    copy.base_.reset();
    copy.relative_ = absolute_;
    return copy;
}

std::optional<std::string> URL::user() const {
    if (!userInfo_) return std::nullopt;
    return percentEncoding::decode(userInfo_->substr(0, userInfo_->find(':')));
}

std::optional<std::string> URL::password() const {
    if (!userInfo_) return std::nullopt;
    std::size_t colon = userInfo_->find(':');
    if (colon == std::string::npos) return std::nullopt;
    return percentEncoding::decode(userInfo_->substr(colon + 1));
}

std::optional<std::string> URL::host() const {
    if (!host_) return std::nullopt;
    std::string_view host = *host_;
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        return std::string(host.substr(1, host.size() - 2));
    return percentEncoding::decode(host);
}

std::string URL::path() const {
    return percentEncoding::decode(path_);
}

std::vector<std::string> URL::pathComponents() const {
    std::vector<std::string> components;
    std::string_view path = path_;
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
    std::string_view path = path_;
    while (path.ends_with('/')) path.remove_suffix(1);
    if (path.empty()) return path_.empty() ? std::string() : std::string("/");
    std::size_t slash = path.rfind('/');
    return percentEncoding::decode(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

bool URL::isFileURL() const {
    return scheme_ && equalsIgnoringCase(*scheme_, "file");
}

std::filesystem::path URL::filePath() const {
    return std::filesystem::path(path());
}

}  // namespace orbis
