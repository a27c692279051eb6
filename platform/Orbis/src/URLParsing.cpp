/*
 * Splits URI reference text into `URLParts`, resolves one set of parts against another and joins
 * parts into text again. `parseReference` eats its input from the left, in the order scheme,
 * authority, path, query, fragment, and checks each piece against its allowed characters before
 * storing it. Pieces stay percent-encoded throughout, so `resolve` and `recompose` work on the
 * text as written and never decode. The functions share no state; a failed check surfaces as an
 * empty result from `parseReference`.
 */
#include "URLParsing.hpp"

#include <cctype>
#include <charconv>

namespace orbis::detail {
namespace {

// Explicit ASCII ranges keep the answer independent of the locale and well defined for negative
// `char` values, so bytes outside ASCII fail these checks and must arrive percent-encoded.
bool isAlpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}
bool isHex(char c) {
    return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
bool isUnreserved(char c) {
    return isAlpha(c) || isDigit(c) || c == '-' || c == '.' || c == '_' || c == '~';
}
bool isSubDelim(char c) {
    switch (c) {
        case '!':
        case '$':
        case '&':
        case '\'':
        case '(':
        case ')':
        case '*':
        case '+':
        case ',':
        case ';':
        case '=':
            return true;
        default:
            return false;
    }
}

// True when every character is allowed by `allowed` or starts a valid %XX.
template <class Allowed>
bool validEncoded(std::string_view text, Allowed allowed) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '%') {
            // Both digits must lie inside the text: "%41" has size 3 and passes the bound with i =
            // 0, while "%4" has size 2 and is refused before `text[i + 2]` is read.
            if (i + 2 >= text.size() || !isHex(text[i + 1]) || !isHex(text[i + 2])) return false;
            i += 2;
        } else if (!allowed(c)) {
            return false;
        }
    }
    return true;
}

bool isPChar(char c) {
    return isUnreserved(c) || isSubDelim(c) || c == ':' || c == '@';
}

bool validScheme(std::string_view s) {
    if (s.empty() || !isAlpha(s[0])) return false;
    for (char c : s)
        if (!(isAlpha(c) || isDigit(c) || c == '+' || c == '-' || c == '.')) return false;
    return true;
}

bool validIPLiteral(std::string_view s) {
    // "[" ( IPv6address / IPvFuture ) "]", checked loosely by character set.
    if (s.size() < 3 || s.front() != '[' || s.back() != ']') return false;
    std::string_view inner = s.substr(1, s.size() - 2);
    // The size check above leaves at least one character between the brackets, so `inner[0]`
    // exists.
    if (inner[0] == 'v' || inner[0] == 'V') {
        for (char c : inner.substr(1))
            if (!(isUnreserved(c) || isSubDelim(c) || c == ':')) return false;
        return true;
    }
    bool sawColon = false;
    for (char c : inner) {
        if (c == ':')
            sawColon = true;
        else if (!(isHex(c) || c == '.'))
            return false;
    }
    return sawColon;
}

bool parseAuthority(std::string_view authority, URLParts& parts) {
    // Splitting at the last "@" puts any earlier one into the user info, whose check does not
    // allow it, so "a@b@c" is refused rather than read as host "c".
    std::size_t at = authority.rfind('@');
    if (at != std::string_view::npos) {
        std::string_view userInfo = authority.substr(0, at);
        if (!validEncoded(userInfo, [](char c) { return isUnreserved(c) || isSubDelim(c) || c == ':'; })) return false;
        parts.userInfo = std::string(userInfo);
        authority.remove_prefix(at + 1);
    }
    std::string_view host = authority;
    std::string_view port;
    bool hasPort = false;
    // A bracketed host contains colons of its own, so the port separator is looked for only after
    // the "]".
    if (!authority.empty() && authority[0] == '[') {
        std::size_t close = authority.find(']');
        if (close == std::string_view::npos) return false;
        host = authority.substr(0, close + 1);
        std::string_view after = authority.substr(close + 1);
        if (!after.empty()) {
            if (after[0] != ':') return false;
            hasPort = true;
            port = after.substr(1);
        }
        if (!validIPLiteral(host)) return false;
    } else {
        // The first colon ends the host. A second one falls into the port and fails the digit
        // check, as in "h:1:2".
        std::size_t colon = authority.find(':');
        if (colon != std::string_view::npos) {
            host = authority.substr(0, colon);
            port = authority.substr(colon + 1);
            hasPort = true;
        }
        if (!validEncoded(host, [](char c) { return isUnreserved(c) || isSubDelim(c); })) return false;
    }
    parts.host = std::string(host);
    parts.hasPortSeparator = hasPort;
    if (hasPort) {
        for (char c : port)
            if (!isDigit(c)) return false;
        parts.portText = std::string(port);
        // "h:" is accepted with a separator but no number. "h:080" keeps "080" as text and 80 as
        // the number, while 65536 and values too big for an int are refused.
        if (!port.empty()) {
            int value = 0;
            auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
            if (ec != std::errc() || end != port.data() + port.size() || value > 65535) return false;
            parts.port = value;
        }
    }
    return true;
}

// RFC 3986 section 5.2.4.
std::string removeDotSegments(std::string_view input) {
    // For "/a/b/../c", the output grows to "/a/b", "/../c" shrinks it to "/a" and leaves "/c", and
    // the result is "/a/c".
    std::string output;
    while (!input.empty()) {
        if (input.starts_with("../")) {
            input.remove_prefix(3);
        } else if (input.starts_with("./")) {
            input.remove_prefix(2);
        } else if (input.starts_with("/./")) {
            // Two of the three characters go, since the second slash has to start the next
            // segment.
            input.remove_prefix(2);
        } else if (input == "/.") {
            input = "/";
        } else if (input.starts_with("/../") || input == "/..") {
            if (input.size() == 3)
                input = "/";
            else
                input.remove_prefix(3);
            std::size_t slash = output.rfind('/');
            // Drops the last segment along with its slash. With nothing left to drop the output
            // stays empty, so "/../x" becomes "/x" and cannot climb above the root.
            output.erase(slash == std::string::npos ? 0 : slash);
        } else if (input == "." || input == "..") {
            input = {};
        } else {
            // Searching past a leading slash moves that slash together with its segment and stops
            // before the next one.
            std::size_t start = input[0] == '/' ? 1 : 0;
            std::size_t next = input.find('/', start);
            if (next == std::string_view::npos) next = input.size();
            output.append(input.substr(0, next));
            input.remove_prefix(next);
        }
    }
    return output;
}

// The reference replaces whatever follows the base's last slash: "/b/c" with "d" gives "/b/d". A
// base with an authority but no path gives "/d", which keeps host and path apart.
std::string merge(const URLParts& base, std::string_view referencePath) {
    if (base.host && base.path.empty()) return "/" + std::string(referencePath);
    std::size_t slash = base.path.rfind('/');
    if (slash == std::string::npos) return std::string(referencePath);
    return base.path.substr(0, slash + 1) + std::string(referencePath);
}

}  // namespace

bool isValidPath(std::string_view text) {
    return validEncoded(text, [](char c) { return isPChar(c) || c == '/'; });
}

bool isValidQueryOrFragment(std::string_view text) {
    return validEncoded(text, [](char c) { return isPChar(c) || c == '/' || c == '?'; });
}

std::optional<URLParts> parseReference(std::string_view text) {
    if (text.empty()) return std::nullopt;
    URLParts parts;
    // Only a colon ahead of every "/", "?" and "#" ends a scheme, so "a/b:c" is wholly a path.
    std::size_t stop = text.find_first_of(":/?#");
    if (stop != std::string_view::npos && text[stop] == ':') {
        std::string_view scheme = text.substr(0, stop);
        // A first segment with ":" is only valid as a scheme.
        if (!validScheme(scheme)) return std::nullopt;
        parts.scheme = std::string(scheme);
        text.remove_prefix(stop + 1);
    }
    if (text.starts_with("//")) {
        text.remove_prefix(2);
        std::size_t end = text.find_first_of("/?#");
        if (end == std::string_view::npos) end = text.size();
        if (!parseAuthority(text.substr(0, end), parts)) return std::nullopt;
        text.remove_prefix(end);
    }
    std::size_t pathEnd = text.find_first_of("?#");
    if (pathEnd == std::string_view::npos) pathEnd = text.size();
    std::string_view path = text.substr(0, pathEnd);
    if (!isValidPath(path)) return std::nullopt;
    parts.path = std::string(path);
    text.remove_prefix(pathEnd);
    if (text.starts_with("?")) {
        std::size_t end = text.find('#');
        if (end == std::string_view::npos) end = text.size();
        // `end` counts from the "?", hence the minus one: in "?q#f" it is 2 and the query is one
        // character long.
        std::string_view query = text.substr(1, end - 1);
        if (!isValidQueryOrFragment(query)) return std::nullopt;
        parts.query = std::string(query);
        text.remove_prefix(end);
    }
    if (text.starts_with("#")) {
        std::string_view fragment = text.substr(1);
        if (!isValidQueryOrFragment(fragment)) return std::nullopt;
        parts.fragment = std::string(fragment);
    }
    return parts;
}

URLParts resolve(const URLParts& r, const URLParts& base) {
    URLParts t;
    auto copyAuthority = [&t](const URLParts& from) {
        t.userInfo = from.userInfo;
        t.host = from.host;
        t.port = from.port;
        t.portText = from.portText;
        t.hasPortSeparator = from.hasPortSeparator;
    };
    if (r.scheme) {
        t = r;
        t.path = removeDotSegments(r.path);
        return t;
    }
    if (r.host) {
        copyAuthority(r);
        t.path = removeDotSegments(r.path);
        t.query = r.query;
    } else {
        if (r.path.empty()) {
            t.path = base.path;
            // With no path in the reference, "?x" replaces the base's query, whereas "#f" keeps
            // it.
            t.query = r.query ? r.query : base.query;
        } else {
            // A merged path is a temporary that the view only borrows. It lives until the
            // statement ends, and `removeDotSegments` has returned its own string by then.
            t.path = removeDotSegments(r.path[0] == '/' ? std::string_view(r.path) : merge(base, r.path));
            t.query = r.query;
        }
        copyAuthority(base);
    }
    t.scheme = base.scheme;
    // The base's fragment is never inherited, even when its path and query are.
    t.fragment = r.fragment;
    return t;
}

std::string recompose(const URLParts& parts) {
    std::string out;
    if (parts.scheme) out += *parts.scheme + ":";
    if (parts.host) {
        out += "//";
        if (parts.userInfo) out += *parts.userInfo + "@";
        out += *parts.host;
        if (parts.hasPortSeparator || parts.port) {
            out += ":";
            // The text as written wins, so "080" comes back unchanged; the number serves parts
            // that have only `port` set.
            out += parts.portText.empty() && parts.port ? std::to_string(*parts.port) : parts.portText;
        }
    }
    // Without an authority a path starting with "//" would read as one.
    if (!parts.host && parts.path.starts_with("//")) out += "/.";
    out += parts.path;
    if (parts.query) out += "?" + *parts.query;
    if (parts.fragment) out += "#" + *parts.fragment;
    return out;
}

}  // namespace orbis::detail
