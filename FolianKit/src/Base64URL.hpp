#pragma once
// Base64url without padding (RFC 4648, section 5), as tokens use it.

#include <optional>
#include <string>
#include <string_view>

namespace foliankit::detail {

std::string base64URLEncode(std::string_view bytes);
// The bytes of a canonical unpadded base64url text; none for any other
// text (padding, characters outside the alphabet, stray bits).
std::optional<std::string> base64URLDecode(std::string_view text);

}  // namespace foliankit::detail
