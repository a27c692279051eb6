#pragma once
// What the JSON export of the log answers, and how it can be ordered.

#include <string>
#include <vector>

#include "BedrockValue/Value.hpp"
#include "Chronicle/LogEntry.hpp"

namespace chronicle {

enum class LogEntryField { identifier, date, level, module, category, text, file, function, line, thread };

struct LogSortDescriptor {
    LogEntryField field = LogEntryField::date;
    bool ascending = true;

    friend bool operator==(const LogSortDescriptor&, const LogSortDescriptor&) = default;
};

struct LogExportResult {
    std::vector<bedrock::Dictionary> entries;
    std::vector<std::string> identifiers;  // entries[i] has identifiers[i]
};

// An entry as the JSON export writes it. Members: "identifier", "date"
// (ISO 8601 UTC text with milliseconds), "level", "module", "text", "file",
// "function", "line", "thread", and when present "category", "userInfo",
// "errorInfo", "stackTrace". Dates and bytes inside the user info become texts
// (ISO 8601, Base64), non-finite reals the texts "nan", "inf", "-inf", and
// bytes that are not UTF-8 in any text or key U+FFFD, so the dictionary can
// always be written as JSON.
bedrock::Dictionary exportDictionary(const LogEntry& entry);

}  // namespace chronicle
