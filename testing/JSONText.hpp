#pragma once
// A value's JSON text and back, for the coding tests.

#include <string>
#include <string_view>

#include "BedrockValue/Coding.hpp"

namespace vitrine::testing {

// The JSON text `encoder` writes for `value` (the default settings unless given).
template <class T>
std::string json(const T& value, const bedrock::JSONEncoder& encoder = bedrock::JSONEncoder()) {
    return encoder.encodeToString(value);
}

// `text` decoded as T, with the decoder's user info given; throws what the decoder throws.
template <class T>
T fromJSON(std::string_view text, bedrock::CodingUserInfo userInfo = {}) {
    bedrock::JSONDecoder decoder;
    decoder.userInfo = std::move(userInfo);
    return decoder.decode<T>(text);
}

}  // namespace vitrine::testing
