#pragma once
// Checks a document passes before libplist reads it, for what libplist
// itself would mishandle (deep recursion, shared objects copied once per
// reference, integers that wrap, keys it aborts on). Each throws FormatError.

#include <string_view>

namespace bedrock::plist::detail {

void checkBinaryDocument(std::string_view bytes);
void checkXmlDocument(std::string_view text);

}  // namespace bedrock::plist::detail
