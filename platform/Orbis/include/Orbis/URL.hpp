#pragma once
// A URL value: an absolute URL ("https://host/path?query") or a relative
// reference ("/", "items?page=2"), optionally formed relative to a base URL.
//
// Parsing follows RFC 3986: text with characters that may not stand in a URL
// (blanks, stray "%", a second "#") is refused. The text is kept as written;
// only a reference formed against a base is resolved (RFC 3986 section 5.2)
// into its absolute form. Accessors give components of the absolute form:
// `percentEncoded...` ones as they stand in the text, the others decoded.
//
// URLs are immutable values, cheap to copy and safe to share between threads.
// Two URLs are equal when their absolute strings are equal.

#include <compare>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orbis {

namespace detail {
struct URLParts;
}

class URL {
public:
    // The URL the text describes, or nothing when the text is not a valid
    // URL reference.
    static std::optional<URL> parse(std::string_view text);
    // The reference `text` formed relative to `base`. The result keeps `base`
    // as its baseURL(); an absolute `text` ignores the base for resolution.
    static std::optional<URL> parse(std::string_view text, const URL& base);
    // A "file" URL for an absolute path (a relative path is taken from the
    // current directory).
    static URL fileURL(const std::filesystem::path& path);
    // A file's URL as a body built from a file (bedrock::FileInitializable).
    static URL fromFile(const std::filesystem::path& path) { return fileURL(path); }

    // The text of the resolved URL.
    const std::string& absoluteString() const { return body().absolute; }
    // The text as it was given, before resolution against the base.
    const std::string& relativeString() const { return body().relative; }
    // The base this URL was formed relative to, if any.
    const URL* baseURL() const { return body().base.get(); }
    // This URL without its base (itself when it has none).
    URL absoluteURL() const;

    const std::optional<std::string>& scheme() const { return body().scheme; }
    // Decoded user, password and host; nothing when the URL has no authority.
    std::optional<std::string> user() const;
    std::optional<std::string> password() const;
    std::optional<std::string> host() const;
    const std::optional<std::string>& percentEncodedHost() const { return body().host; }
    std::optional<int> port() const { return body().port; }
    // The path decoded ("" when the URL has none); a trailing "/" stays.
    std::string path() const;
    const std::string& percentEncodedPath() const { return body().path; }
    // "/" first for a path that starts with "/", then each non-empty decoded
    // segment; none for an empty path.
    std::vector<std::string> pathComponents() const;
    // The last path component, or "" when there is none.
    std::string lastPathComponent() const;
    // The query text as it stands (percent-encoded), without the "?".
    const std::optional<std::string>& query() const { return body().query; }
    const std::optional<std::string>& fragment() const { return body().fragment; }

    bool hasAuthority() const { return body().host.has_value(); }
    bool isFileURL() const;
    // The decoded path of a file URL as a file-system path.
    std::filesystem::path filePath() const;

    friend bool operator==(const URL& a, const URL& b) {
        return a.body_ == b.body_ || a.absoluteString() == b.absoluteString();
    }
    friend std::strong_ordering operator<=>(const URL& a, const URL& b) {
        return a.absoluteString() <=> b.absoluteString();
    }

private:
    friend class URLComponents;

    // What a URL holds, made once and shared by its copies.
    struct Body {
        std::string relative;
        std::string absolute;
        std::shared_ptr<const URL> base;
        std::optional<std::string> scheme;
        std::optional<std::string> userInfo;  // percent-encoded, "user[:password]"
        std::optional<std::string> host;      // percent-encoded; present iff the URL has an authority
        std::optional<int> port;
        std::string portText;                 // as written (may be empty after ":")
        bool portSeparator = false;           // a ":" after the host, possibly without digits
        std::string path;                     // percent-encoded
        std::optional<std::string> query;     // percent-encoded
        std::optional<std::string> fragment;  // percent-encoded
    };

    explicit URL(std::shared_ptr<const Body> body) : body_(std::move(body)) {}
    // A moved-from URL reads as an empty one.
    const Body& body() const { return body_ ? *body_ : emptyBody(); }
    static const Body& emptyBody();
    static detail::URLParts partsOf(const Body& url);
    static void setParts(Body& url, detail::URLParts&& parts);

    std::shared_ptr<const Body> body_;
};

}  // namespace orbis

template <>
struct std::hash<orbis::URL> {
    std::size_t operator()(const orbis::URL& url) const noexcept {
        return std::hash<std::string>{}(url.absoluteString());
    }
};
