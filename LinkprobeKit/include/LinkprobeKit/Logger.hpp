#pragma once
// The library's module logger, "com.kelda.vzr.linkprobekit".

#include <exception>
#include <optional>
#include <source_location>
#include <string>

#include "Chronicle/Logger.hpp"

namespace linkprobekit {

chronicle::Logger& logger();

// One error-level entry: the message, a blank and the error's description.
void logError(const std::exception& error, const std::string& message,
              std::optional<bedrock::Dictionary> userInfo = std::nullopt,
              std::source_location where = std::source_location::current());

}  // namespace linkprobekit
