#pragma once
// One recorded log message, as a module logger made it and the log database
// keeps it.

#include <optional>
#include <string>

#include "BedrockValue/Value.hpp"
#include "Chronicle/LogCategory.hpp"
#include "Chronicle/LogLevel.hpp"

namespace chronicle {

struct LogEntry {
    std::string identifier;  // upper-case UUID text, unique per entry
    bedrock::Date date;
    LogLevel level = LogLevel::info;
    std::string module;
    std::optional<LogCategory> category;
    std::string text;
    std::optional<bedrock::Dictionary> userInfo;
    // Describes the error of Logger::error(error, message, ...); none otherwise.
    std::optional<bedrock::Dictionary> errorInfo;
    std::string file;
    std::string function;
    int line = 0;
    std::string thread;      // kernel thread id, then "(main)" or the thread's own name
    std::string stackTrace;  // one frame a line; empty unless asked for

    friend bool operator==(const LogEntry&, const LogEntry&) = default;
};

}  // namespace chronicle
