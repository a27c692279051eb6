#pragma once
// Base64 (RFC 4648) for every library: the standard alphabet with padding,
// as data in JSON and digests use it, and the URL alphabet without padding,
// as tokens use it.

#include <optional>
#include <string>
#include <string_view>

#include "BedrockValue/Value.hpp"

namespace bedrock::base64 {

std::string encode(std::string_view bytes);
std::string encode(const Data& data);
// Nothing for text that is not strict Base64 (wrong length, stray characters
// or whitespace, misplaced padding).
std::optional<Data> decode(std::string_view text);

// The URL alphabet ('-' and '_'), no padding.
std::string encodeURL(std::string_view bytes);
// The bytes of a canonical unpadded base64url text; nothing for any other
// text (padding, characters outside the alphabet, stray bits).
std::optional<std::string> decodeURL(std::string_view text);

}  // namespace bedrock::base64
