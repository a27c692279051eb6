#pragma once
// Values a caller hands to the decode and encode functions of its types
// through a coder, by name (for example a base address for relative links).

#include <any>
#include <map>
#include <string>

namespace bedrock {

using CodingUserInfo = std::map<std::string, std::any>;

}  // namespace bedrock
