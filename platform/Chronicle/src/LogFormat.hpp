#pragma once
// Texts the log is written in: dates, user info as JSON, CSV records.

#include <optional>
#include <string>
#include <string_view>

#include "BedrockValue/Value.hpp"
#include "Chronicle/LogEntry.hpp"

namespace chronicle::detail {

// ISO 8601 in UTC with milliseconds: 2024-05-01T09:30:00.250Z.
std::string isoDate(bedrock::Date date);

// The text with each byte sequence that is not UTF-8 replaced by U+FFFD, one
// for each longest run that starts one but breaks off (as Unicode recommends).
std::string validUTF8(std::string_view text);

// A copy that JSON can hold: dates become ISO texts, bytes Base64 texts,
// non-finite reals the texts "nan", "inf" and "-inf", and texts and keys
// valid UTF-8 (validUTF8).
bedrock::Value jsonSafe(const bedrock::Value& value);
bedrock::Dictionary jsonSafe(const bedrock::Dictionary& dictionary);

// Compact JSON text of a dictionary (after jsonSafe), and back. Reading
// answers nothing for text that is not a JSON object.
std::string dictionaryJSON(const bedrock::Dictionary& dictionary);
std::optional<bedrock::Dictionary> dictionaryFromJSON(std::string_view text);

// RFC 4180 CSV: the header row and one record per entry, each ending in CRLF.
std::string csvHeader();
std::string csvRecord(const LogEntry& entry);
std::string csvField(std::string_view text);

// One line for standard error.
std::string consoleLine(const LogEntry& entry);

}  // namespace chronicle::detail
