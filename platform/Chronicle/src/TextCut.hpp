#pragma once
// How the log cuts a long text: as it is logged, past the bound by a margin,
// with a note of how much; once scanned for secrets, to the bound.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "BedrockValue/Value.hpp"

#pragma GCC visibility push(hidden)

namespace chronicle::detail {

// Logger::maximumTextBytes and Logger::scanMarginBytes.
constexpr std::size_t kMaximumTextBytes = 48 * 1024;
constexpr std::size_t kScanMarginBytes = 16 * 1024;

// The note that ends a text cut short: "…<cut, N bytes>".
std::string cutNote(std::size_t bytes);
// A text that ends in a cut note: the text before it and the bytes it names.
std::optional<std::pair<std::string_view, std::size_t>> splitCutNote(std::string_view text);
// Where the character that holds byte `at` starts (UTF-8).
std::size_t characterStart(std::string_view text, std::size_t at);

// `members` as a dictionary, in their order, none lost where two keys read
// the same (once cut or redacted): a key that repeats one before it gets
// "(2) ", "(3) "... before it, the first number that makes it new.
bedrock::Dictionary withDistinctKeys(std::vector<bedrock::Dictionary::Entry>&& members);

}  // namespace chronicle::detail

#pragma GCC visibility pop
