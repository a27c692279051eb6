/*
 * Writes failures to decode or encode a stored defaults value to the log as errors, each with the
 * exception itself, the defaults key and the type name or object description as searchable
 * metadata.
 */
#include "Kerrow/UserDefaultsPersistable.hpp"

#include "Kerrow/Logger.hpp"

namespace kerrow::detail {

void logDecodingFailure(const std::exception& error, std::string_view key, const std::string& typeName) {
    logger().error(error, "Failed to decode object from data",
                   bedrock::Dictionary{{"defaultsKey", std::string(key)}, {"type", typeName}});
}

void logEncodingFailure(const std::exception& error, std::string_view key, const std::string& description) {
    logger().error(error, "Failed to endcode object to data",
                   bedrock::Dictionary{{"defaultsKey", std::string(key)}, {"object", description}});
}

}  // namespace kerrow::detail
