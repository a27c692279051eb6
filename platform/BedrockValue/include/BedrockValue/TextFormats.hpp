#pragma once
// Property-list and JSON text for the value tree. These are the raw readers
// and writers; typed decoding with coding paths lives in BedrockValue/Coding.hpp.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "BedrockValue/Value.hpp"

namespace bedrock {

// Thrown when bytes are not a well-formed document of the expected format, or
// a value cannot be written in it. `what()` says what was wrong.
class FormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

namespace plist {

enum class Format { xml, binary };

// A binary document may share an object among many references, and reads as
// a copy for each: whatever its length, a document that would read as more
// values than this, or more bytes of text and data, throws FormatError naming
// the bound. Far above any real document, far below a device's memory (a
// value costs about 230 bytes while it is read).
inline constexpr std::uint64_t maximumValueCount = 1'000'000;
inline constexpr std::uint64_t maximumTextAndDataBytes = 32 * 1024 * 1024;

// Reads an XML or binary property list (detected from the bytes).
Value parse(const Data& bytes);
Value parse(std::string_view bytes);
// Writes a property list. Null values cannot be written and throw FormatError.
Data serialize(const Value& value, Format format = Format::xml);

}  // namespace plist

namespace json {

struct WriteOptions {
    bool pretty = false;         // indented, one member a line
    bool sortedKeys = false;     // keys in lexicographic order instead of insertion order
    bool escapeSlashes = false;  // write "/" as "\/"
};

// Reads JSON text. Integers that fit in 64 bits read as integers, every other
// number as a real. Dates and data do not exist in JSON.
Value parse(std::string_view text);
inline Value parse(const Data& bytes) {
    return parse(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}
// Writes JSON text. Data and dates cannot be written directly and throw
// FormatError (coders turn them into text or numbers first); so do non-finite reals.
std::string serialize(const Value& value, const WriteOptions& options = {});

}  // namespace json
}  // namespace bedrock
