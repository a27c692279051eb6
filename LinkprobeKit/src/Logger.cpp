#include "LinkprobeKit/Logger.hpp"

namespace linkprobekit {

chronicle::Logger& logger() {
    // Never destroyed: worker threads may still log while the process exits.
    static auto& instance = *new chronicle::Logger("com.kelda.vzr.linkprobekit");
    return instance;
}

void logError(const std::exception& error, const std::string& message, std::optional<bedrock::Dictionary> userInfo,
              std::source_location where) {
    logger().error(message + " " + error.what(), std::move(userInfo), std::nullopt, where.file_name(),
                   where.function_name(), static_cast<int>(where.line()));
}

}  // namespace linkprobekit
