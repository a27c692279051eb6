#pragma once
// The two applications' scheme URLs and the token they carry in their first
// query item "jwt": the catalog app answers "folian", this application
// "vitrine".

#include <optional>
#include <string>
#include <string_view>

#include "Orbis/URL.hpp"

namespace foliankit {

// "folian://" and "vitrine://".
const orbis::URL& folianURL();
const orbis::URL& vitrineURL();
// The scheme URL with exactly one query item, "jwt" = token (percent-encoded
// as a query value); the scheme URL itself when no such URL can be formed.
orbis::URL folianURL(std::string_view jwt);
orbis::URL vitrineURL(std::string_view jwt);

// The value of the URL's first query item when that item is named "jwt"
// (exactly); none otherwise, and for a "jwt" without "=". Later items are
// never looked at.
std::optional<std::string> jwt(const orbis::URL& url);

// Whether the scheme is exactly "folian" / "vitrine" (case-sensitive).
bool isFolianScheme(const orbis::URL& url);
bool isVitrineScheme(const orbis::URL& url);

}  // namespace foliankit
