#pragma once
// What the caller's thread adds to an entry: a fresh identifier, the thread's
// description and, when asked, a stack trace.

#include <string>

namespace chronicle::detail {

// A random (version 4) UUID as upper-case text with hyphens.
std::string makeIdentifier();
// The calling thread's kernel id, then its name in parentheses when it has one.
const std::string& currentThreadDescription();
// The calling thread's stack, one frame a line, without the logger's own frames.
std::string captureStackTrace();

}  // namespace chronicle::detail
