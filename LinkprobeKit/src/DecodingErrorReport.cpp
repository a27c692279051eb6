/*
 * Turns a decoding error into a dictionary of its kind, its context and, where there is one, the
 * expected type or missing key, and logs it at debug level. Exceptions raised on the way are
 * swallowed, so reporting cannot disturb the caller's own error handling.
 */
#include "LinkprobeKit/DecodingErrorReport.hpp"

#include "BedrockValue/DecodingError.hpp"
#include "LinkprobeKit/Logger.hpp"

namespace linkprobekit {

void printDetailedDescription(const bedrock::DecodingError& error) {
    try {
        using Kind = bedrock::DecodingError::Kind;
        bedrock::Dictionary info;
        switch (error.kind()) {
            case Kind::typeMismatch:
            case Kind::valueNotFound:
                // These two kinds share a branch because both carry an expected type; only the
                // label differs.
                info.set("error type", error.kind() == Kind::typeMismatch ? "Type Mismatch" : "Value Not Found");
                info.set("type", error.expectedType());
                info.set("context", error.context().description());
                break;
            case Kind::keyNotFound:
                info.set("error type", "Key Not Found");
                // The key may be null, and an empty string is then logged in its place.
                info.set("codingKey", error.key() ? error.key()->stringValue : std::string());
                info.set("context", error.context().description());
                break;
            case Kind::dataCorrupted:
                info.set("error type", "Data Corrupted");
                info.set("context", error.context().description());
                break;
        }
        logger().debug("Decoding Error", std::move(info), std::nullopt, __FILE__, "printDetailedDescription()",
                       __LINE__);
    } catch (...) {
        // A report that cannot be written is dropped.
    }
}

}  // namespace linkprobekit
