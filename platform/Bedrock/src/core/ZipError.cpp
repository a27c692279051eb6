/*
 * Words a zip error for the reader and for the log, whose extra info holds the path and, only when
 * one was given, the reason.
 */
#include "Bedrock/ZipError.hpp"

namespace bedrock {

std::string ZipError::message() const {
    switch (errorCase()) {
        case Case::fileNotFound:
            return "File not found: " + payload().path.string();
        case Case::zipFailed:
            return "Zip failed: " + payload().path.string() + ": " + payload().reason;
    }
    return {};
}

std::optional<Dictionary> ZipError::additionalLogInfo() const {
    Dictionary info{{"path", Value(payload().path.string())}};
    if (!payload().reason.empty()) info.set("reason", payload().reason);
    return info;
}

}  // namespace bedrock
