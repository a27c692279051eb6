/*
 * Turns a caught exception into readable text and builds a JWTError's message from a phrase, a
 * separator and the text of the underlying error.
 */
#include "FolianKit/JWTError.hpp"

#include "BedrockValue/DecodingError.hpp"
#include "Orbis/Error.hpp"

namespace foliankit {

JWTError::JWTError(std::string_view phrase, const std::exception& underlying)
    : message_(std::string(phrase) + std::string(separator) + foliankit::localizedDescription(underlying)) {}

std::string localizedDescription(const std::exception& error) {
    // Each cast selects a type's own description; what() serves exceptions of other types.
    if (auto* token = dynamic_cast<const JWTError*>(&error)) return token->localizedDescription();
    if (auto* decoding = dynamic_cast<const bedrock::DecodingError*>(&error)) return decoding->localizedDescription();
    if (auto* platform = dynamic_cast<const orbis::Error*>(&error)) return platform->localizedDescription();
    return error.what();
}

}  // namespace foliankit
