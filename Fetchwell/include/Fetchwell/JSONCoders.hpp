#pragma once
// The library's own JSON coders, made once: keys as declared, dates as
// seconds since 2001-01-01, bytes as Base64, compact output, non-finite
// numbers refused. Used by JSONReference and EmptyJSON.

#include "BedrockValue/JSONDecoder.hpp"
#include "BedrockValue/JSONEncoder.hpp"

namespace fetchwell {

const bedrock::JSONEncoder& jsonEncoder();
const bedrock::JSONDecoder& jsonDecoder();

}  // namespace fetchwell
