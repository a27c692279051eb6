/*
 * Takes a URL apart into parts that can be changed one by one, and puts them together again. The
 * parts are held percent-encoded: setters such as setPath() encode plain text with the rules of
 * their part, and getters decode it. string() joins the parts without checking them, while url()
 * first refuses combinations that would read back differently and then parses the result.
 */
#include "Orbis/URLComponents.hpp"

#include "URLParsing.hpp"

namespace orbis {
namespace {

bool isUnreserved(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

bool isOneOf(unsigned char c, std::string_view set) {
    return set.find(static_cast<char>(c)) != std::string_view::npos;
}

// Works byte by byte, so a UTF-8 "é" (C3 A9) becomes "%C3%A9". The callers here do not keep "%",
// so text that is already encoded is encoded again: "%20" becomes "%2520".
template <class Keep>
std::string encode(std::string_view text, Keep keep) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    // The unsigned type matters: a negative char would give a negative index into kHex.
    for (unsigned char c : text) {
        if (isUnreserved(c) || keep(c)) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 0xF]);
        }
    }
    return out;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

constexpr std::string_view kSubDelims = "!$&'()*+,;=";

}  // namespace

namespace percentEncoding {

// Encodes "/" too, so the text stays one segment; encodePath() keeps it as a separator.
std::string encodePathSegment(std::string_view text) {
    return encode(text, [](unsigned char c) { return isOneOf(c, kSubDelims) || c == ':' || c == '@'; });
}

std::string encodePath(std::string_view text) {
    return encode(text, [](unsigned char c) { return isOneOf(c, kSubDelims) || c == ':' || c == '@' || c == '/'; });
}

std::string encodeQueryComponent(std::string_view text) {
    // "&" and "=" separate items, "+" reads as a blank on many servers, ";"
    // separates items on some: all four are encoded inside a name or value.
    return encode(text, [](unsigned char c) { return isOneOf(c, "!$'()*,:@/?"); });
}

std::string encodeFragment(std::string_view text) {
    return encode(text, [](unsigned char c) { return isOneOf(c, kSubDelims) || isOneOf(c, ":@/?"); });
}

std::string encodeHost(std::string_view text) {
    return encode(text, [](unsigned char c) { return isOneOf(c, kSubDelims); });
}

// A "%" without two hex digits after it is copied as it stands, so "100%" and "%zz" come back
// unchanged. "%41" gives 4 * 16 + 1 = 65, the letter "A". A "+" is not turned into a blank.
std::string decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            int high = hexValue(text[i + 1]);
            int low = hexValue(text[i + 2]);
            if (high >= 0 && low >= 0) {
                out.push_back(static_cast<char>(high * 16 + low));
                i += 2;
                continue;
            }
        }
        out.push_back(text[i]);
    }
    return out;
}

}  // namespace percentEncoding

URLComponents::URLComponents(const URL& url, bool resolvingAgainstBaseURL) {
    // Takes the parts of the relative text alone, not those of the resolved target. parse() passes
    // true for the flag, so this branch is not entered a second time. Text that does not parse
    // leaves the members at their defaults.
    if (!resolvingAgainstBaseURL && url.baseURL()) {
        if (auto parts = URLComponents::parse(url.relativeString())) *this = *parts;
        return;
    }
    const URL::Body& parts = url.body();
    scheme_ = parts.scheme;
    userInfo_ = parts.userInfo;
    host_ = parts.host;
    port_ = parts.port;
    // Keeps the port as written, so string() can pass on its exact text, even an empty one after a
    // bare colon.
    if (parts.portSeparator) portText_ = parts.portText;
    path_ = parts.path;
    query_ = parts.query;
    fragment_ = parts.fragment;
}

std::optional<URLComponents> URLComponents::parse(std::string_view text) {
    auto url = URL::parse(text);
    if (!url) return std::nullopt;
    return URLComponents(*url, true);
}

std::string URLComponents::string() const {
    detail::URLParts parts;
    parts.scheme = scheme_;
    parts.userInfo = userInfo_;
    parts.host = host_;
    parts.port = port_;
    if (portText_ && host_) {
        parts.hasPortSeparator = true;
        parts.portText = *portText_;
    }
    parts.path = path_;
    parts.query = query_;
    parts.fragment = fragment_;
    // A port needs an authority to stand in, so a missing host becomes an empty one.
    if (port_ && !host_) parts.host = std::string();
    return detail::recompose(parts);
}

std::optional<URL> URLComponents::url() const {
    if (host_ || port_) {
        // After an authority, a path without a leading slash would run on into the host or port:
        // "example.com" and "a" would join as "example.coma".
        if (!path_.empty() && path_[0] != '/') return std::nullopt;
    } else {
        // Without an authority, a path such as "//a/b" would be read back with "a" as its host.
        if (path_.starts_with("//")) return std::nullopt;
        if (!scheme_) {
            std::size_t firstSlash = path_.find('/');
            // Without a scheme, a colon in the first segment would make it look like one: "a:b/c"
            // is refused, while "a/b:c" and "/a:b" pass.
            if (path_.substr(0, firstSlash).find(':') != std::string::npos) return std::nullopt;
        }
    }
    return URL::parse(string());
}

std::optional<std::string> URLComponents::host() const {
    if (!host_) return std::nullopt;
    std::string_view host = *host_;
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        return std::string(host.substr(1, host.size() - 2));
    return percentEncoding::decode(host);
}

void URLComponents::setHost(std::optional<std::string_view> host) {
    if (!host) {
        host_.reset();
    } else if (host->find(':') != std::string_view::npos) {
        // A colon marks an IPv6 address, which needs brackets to keep its colons apart from the
        // port's: "::1" is stored as "[::1]", and host() takes the brackets off again.
        host_ = "[" + std::string(*host) + "]";
    } else {
        host_ = percentEncoding::encodeHost(*host);
    }
}

std::string URLComponents::path() const {
    return percentEncoding::decode(path_);
}

void URLComponents::setPath(std::string_view path) {
    path_ = percentEncoding::encodePath(path);
}

std::optional<std::string> URLComponents::query() const {
    if (!query_) return std::nullopt;
    // Decoding the whole query makes an encoded "&" or "=" look like a separator; queryItems()
    // splits before it decodes and so tells them apart.
    return percentEncoding::decode(*query_);
}

// No query answers nothing, an empty query an empty list. "a=1&b&c=" gives "a" with "1", "b"
// without a value and "c" with an empty value.
std::optional<std::vector<URLQueryItem>> URLComponents::queryItems() const {
    if (!query_) return std::nullopt;
    std::vector<URLQueryItem> items;
    std::string_view rest = *query_;
    while (!rest.empty()) {
        std::size_t amp = rest.find('&');
        std::string_view item = rest.substr(0, amp);
        // Split at the first "=", so "a=b=c" has the value "b=c".
        std::size_t equals = item.find('=');
        if (equals == std::string_view::npos) {
            items.push_back({percentEncoding::decode(item), std::nullopt});
        } else {
            items.push_back(
                {percentEncoding::decode(item.substr(0, equals)), percentEncoding::decode(item.substr(equals + 1))});
        }
        if (amp == std::string_view::npos) break;
        rest.remove_prefix(amp + 1);
    }
    return items;
}

// No list removes the query, while an empty list leaves an empty query in place.
void URLComponents::setQueryItems(const std::optional<std::vector<URLQueryItem>>& items) {
    if (!items) {
        query_.reset();
        return;
    }
    std::string query;
    for (const auto& item : *items) {
        // The text can still be empty after a first item with an empty name and no value, so the
        // item's address decides too: such an item followed by "b" gives "&b".
        if (!query.empty() || &item != &items->front()) query += '&';
        query += percentEncoding::encodeQueryComponent(item.name);
        if (item.value) query += "=" + percentEncoding::encodeQueryComponent(*item.value);
    }
    query_ = std::move(query);
}

void URLComponents::setFragment(std::optional<std::string_view> fragment) {
    if (!fragment)
        fragment_.reset();
    else
        fragment_ = percentEncoding::encodeFragment(*fragment);
}

}  // namespace orbis
