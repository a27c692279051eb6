/*
 * Turns a value tree into JSON text through json::serialize, translating the encoder's formatting
 * flags into write options and rethrowing a FormatError as an EncodingError.
 */
#include "BedrockValue/JSONEncoder.hpp"

#include "BedrockValue/TextFormats.hpp"

namespace bedrock {

const JSONEncoder& JSONEncoder::shared() {
    // Never destroyed: worker threads may still use it while the process exits.
    static const auto& encoder = *new JSONEncoder;
    return encoder;
}

std::string JSONEncoder::write(const Value& tree) const {
    json::WriteOptions options;
    options.pretty = outputFormatting.prettyPrinted;
    options.sortedKeys = outputFormatting.sortedKeys;
    // The sense flips here: with withoutEscapingSlashes unset, escapeSlashes is true.
    options.escapeSlashes = !outputFormatting.withoutEscapingSlashes;
    try {
        return json::serialize(tree, options);
    } catch (const FormatError& error) {
        throw EncodingError::invalidValue("value", {{}, "The value cannot be written as JSON.", error.what()});
    }
}

}  // namespace bedrock
