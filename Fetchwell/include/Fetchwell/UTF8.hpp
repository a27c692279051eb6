#pragma once
// Reading bytes as UTF-8 text.

#include <optional>
#include <string>
#include <string_view>

#include "BedrockValue/Value.hpp"

namespace fetchwell {

bool isValidUTF8(std::string_view bytes);
// The bytes as text when they are valid UTF-8, otherwise nothing.
std::optional<std::string> utf8Text(const bedrock::Data& bytes);
// The number of characters (extended grapheme clusters, approximated as
// code points without the combining marks and joiners that extend them).
std::size_t characterCount(std::string_view utf8);

}  // namespace fetchwell
