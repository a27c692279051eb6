#pragma once
// How serious a log entry is, from least to most.

#include <optional>
#include <string_view>

namespace chronicle {

enum class LogLevel { debug, info, error, fault };

// "debug", "info", "error" or "fault".
std::string_view rawValue(LogLevel level);
std::optional<LogLevel> logLevelFromRawValue(std::string_view text);

}  // namespace chronicle
