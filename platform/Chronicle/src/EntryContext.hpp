#pragma once
// What the caller's thread adds to an entry: the thread's description and,
// when asked, a stack trace. (Identifiers come from orbis::makeUUIDString.)

#include <string>

namespace chronicle::detail {

// The calling thread's kernel id, then its name in parentheses when it has one.
const std::string& currentThreadDescription();
// The calling thread's stack, one frame a line, without the logger's own frames.
std::string captureStackTrace();

}  // namespace chronicle::detail
