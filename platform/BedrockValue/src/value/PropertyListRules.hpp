#pragma once
// What every property-list reader and writer here holds to: the nesting and
// size limits, the binary format's magic, text that is UTF-8 without NUL
// characters, and the one error they throw.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>

namespace bedrock::plist::detail {

// Deeper documents are refused rather than risking the stack.
inline constexpr int kMaxDepth = 512;
// Above this the length does not fit libplist's 32-bit sizes.
inline constexpr std::size_t kMaxDocumentSize = std::numeric_limits<std::uint32_t>::max();

inline constexpr char kBinaryMagic[] = "bplist00";

// Throws FormatError("property list: <what>").
[[noreturn]] void fail(const std::string& what);

// Text must be UTF-8 without NUL characters (libplist takes C strings).
void checkText(const std::string& text, const char* what);

}  // namespace bedrock::plist::detail
