#pragma once
// Shared by URL and URLComponents: the RFC 3986 reference parser, reference
// resolution and recomposition, over percent-encoded component texts.

#include <optional>
#include <string>
#include <string_view>

namespace orbis::detail {

struct URLParts {
    std::optional<std::string> scheme;
    std::optional<std::string> userInfo;
    std::optional<std::string> host;  // present iff there is an authority
    std::optional<int> port;
    std::string portText;           // as written; empty when no port
    bool hasPortSeparator = false;  // a ":" after the host, possibly with no digits
    std::string path;
    std::optional<std::string> query;
    std::optional<std::string> fragment;
};

// Splits and validates a URI reference. Nothing for invalid text.
std::optional<URLParts> parseReference(std::string_view text);
// RFC 3986 section 5.2.2 (strict): the target of `reference` against `base`.
URLParts resolve(const URLParts& reference, const URLParts& base);
// RFC 3986 section 5.3.
std::string recompose(const URLParts& parts);

bool isValidPath(std::string_view text);
bool isValidQueryOrFragment(std::string_view text);

}  // namespace orbis::detail
