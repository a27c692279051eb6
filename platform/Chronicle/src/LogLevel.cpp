/*
 * Maps log levels to names and back by position: a level's numeric value is its index in kNames,
 * so both must keep the same order.
 */
#include "Chronicle/LogLevel.hpp"

#include <array>

namespace chronicle {
namespace {
constexpr std::array<std::string_view, 4> kNames{"debug", "info", "error", "fault"};
}

std::string_view rawValue(LogLevel level) {
    return kNames[static_cast<std::size_t>(level)];
}

std::optional<LogLevel> logLevelFromRawValue(std::string_view text) {
    // Matches exactly, case included.
    for (std::size_t i = 0; i < kNames.size(); ++i) {
        if (kNames[i] == text) return static_cast<LogLevel>(i);
    }
    return std::nullopt;
}

}  // namespace chronicle
