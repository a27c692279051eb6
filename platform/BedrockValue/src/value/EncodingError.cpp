/*
 * Forms the exception for values that cannot be encoded, with a text made from the path, the
 * description and any underlying error.
 */
#include "BedrockValue/EncodingError.hpp"

namespace bedrock {

std::string EncodingError::Context::description() const {
    std::string out = codingPath.empty() ? debugDescription : describe(codingPath) + ": " + debugDescription;
    if (!underlyingError.empty()) out += " (" + underlyingError + ")";
    return out;
}

// The base is built first, so description() reads the context before it is moved away.
EncodingError::EncodingError(std::string value, Context context)
    : std::runtime_error("Invalid value: " + context.description()),
      value_(std::move(value)),
      context_(std::move(context)) {}

EncodingError EncodingError::invalidValue(std::string value, Context context) {
    return EncodingError(std::move(value), std::move(context));
}

std::string EncodingError::message() const {
    return what();
}

}  // namespace bedrock
