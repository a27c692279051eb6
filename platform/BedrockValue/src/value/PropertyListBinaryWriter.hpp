#pragma once
// The binary format written straight from the value tree.

#include "BedrockValue/Value.hpp"

namespace bedrock::plist::detail {

// The bytes libplist's binary writer gives for the same tree; throws
// FormatError for what cannot be written (null, non-finite dates, text that
// is not UTF-8, too deep or too large a document).
Data writeBinary(const Value& root);

}  // namespace bedrock::plist::detail
