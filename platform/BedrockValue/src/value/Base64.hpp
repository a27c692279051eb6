#pragma once
// Standard Base64 (RFC 4648 alphabet, with padding) for data in JSON.

#include <optional>
#include <string>
#include <string_view>

#include "Bedrock/Value.hpp"

namespace bedrock::base64 {

std::string encode(const Data& data);
// Nothing for text that is not strict Base64 (wrong length, stray characters,
// misplaced padding).
std::optional<Data> decode(std::string_view text);

}  // namespace bedrock::base64
