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
    const std::string& absoluteString() const { return absolute_; }
    // The text as it was given, before resolution against the base.
    const std::string& relativeString() const { return relative_; }
    // The base this URL was formed relative to, if any.
    const URL* baseURL() const { return base_.get(); }
    // This URL without its base (itself when it has none).
    URL absoluteURL() const;

    const std::optional<std::string>& scheme() const { return scheme_; }
    // Decoded user, password and host; nothing when the URL has no authority.
    std::optional<std::string> user() const;
    std::optional<std::string> password() const;
    std::optional<std::string> host() const;
    const std::optional<std::string>& percentEncodedHost() const { return host_; }
    std::optional<int> port() const { return port_; }
    // The path decoded ("" when the URL has none); a trailing "/" stays.
    std::string path() const;
    const std::string& percentEncodedPath() const { return path_; }
    // "/" first for a path that starts with "/", then each non-empty decoded
    // segment; none for an empty path.
    std::vector<std::string> pathComponents() const;
    // The last path component, or "" when there is none.
    std::string lastPathComponent() const;
    // The query text as it stands (percent-encoded), without the "?".
    const std::optional<std::string>& query() const { return query_; }
    const std::optional<std::string>& fragment() const { return fragment_; }

    bool hasAuthority() const { return host_.has_value(); }
    bool isFileURL() const;
    // The decoded path of a file URL as a file-system path.
    std::filesystem::path filePath() const;

    friend bool operator==(const URL& a, const URL& b) { return a.absolute_ == b.absolute_; }
    friend std::strong_ordering operator<=>(const URL& a, const URL& b) { return a.absolute_ <=> b.absolute_; }

private:
    friend class URLComponents;
    URL() = default;
    void recompose();

    std::string relative_;
    std::string absolute_;
    std::shared_ptr<const URL> base_;
    std::optional<std::string> scheme_;
    std::optional<std::string> userInfo_;  // percent-encoded, "user[:password]"
    std::optional<std::string> host_;      // percent-encoded; present iff the URL has an authority
    std::optional<int> port_;
    std::string portText_;                 // as written (may be empty after ":")
    bool portSeparator_ = false;           // a ":" after the host, possibly without digits
    std::string path_;                     // percent-encoded
    std::optional<std::string> query_;     // percent-encoded
    std::optional<std::string> fragment_;  // percent-encoded
};

}  // namespace orbis

template <>
struct std::hash<orbis::URL> {
    std::size_t operator()(const orbis::URL& url) const noexcept {
        return std::hash<std::string>{}(url.absoluteString());
    }
};
