/*
 * Forms the exception that decoding raises, together with its texts. The static factories fix the
 * kind and pass the path and details to the one constructor, which builds the full what() text
 * once; message() returns that text, while localizedDescription() gives a general sentence chosen
 * by kind.
 */
#include "BedrockValue/DecodingError.hpp"

namespace bedrock {
namespace {

// Gives "path: debug (underlying)"; an empty path or underlying error drops out along with its
// punctuation.
std::string describeContext(const CodingPath& path, const std::string& debug, const std::string& underlying) {
    std::string out = path.empty() ? debug : describe(path) + ": " + debug;
    if (!underlying.empty()) out += " (" + underlying + ")";
    return out;
}

}  // namespace

std::string DecodingError::Context::description() const {
    return describeContext(codingPath, debugDescription, underlyingError);
}

// The base class is initialised first, so description() reads the context before it is moved into
// context_.
DecodingError::DecodingError(Kind kind, std::string expectedType, std::optional<CodingKey> key, Context context)
    : std::runtime_error(std::string(kindName(kind)) + ": " + context.description()),
      kind_(kind),
      expectedType_(std::move(expectedType)),
      key_(std::move(key)),
      context_(std::move(context)) {}

DecodingError DecodingError::typeMismatch(std::string expectedType, Context context) {
    return DecodingError(Kind::typeMismatch, std::move(expectedType), std::nullopt, std::move(context));
}

DecodingError DecodingError::valueNotFound(std::string expectedType, Context context) {
    return DecodingError(Kind::valueNotFound, std::move(expectedType), std::nullopt, std::move(context));
}

// The key stands in for a type here, so expectedType_ stays empty.
DecodingError DecodingError::keyNotFound(CodingKey key, Context context) {
    return DecodingError(Kind::keyNotFound, {}, std::move(key), std::move(context));
}

DecodingError DecodingError::dataCorrupted(Context context) {
    return DecodingError(Kind::dataCorrupted, {}, std::nullopt, std::move(context));
}

std::string DecodingError::message() const {
    return what();
}

std::string DecodingError::localizedDescription() const {
    if (kind_ == Kind::keyNotFound || kind_ == Kind::valueNotFound)
        return "The data could not be read because it is missing.";
    return "The data could not be read because it is not in the correct format.";
}

const char* DecodingError::kindName(Kind kind) {
    switch (kind) {
        case Kind::typeMismatch:
            return "Type mismatch";
        case Kind::valueNotFound:
            return "Value not found";
        case Kind::keyNotFound:
            return "Key not found";
        case Kind::dataCorrupted:
            return "Data corrupted";
    }
    // Reached only for a value outside the listed kinds.
    return "Decoding error";
}

}  // namespace bedrock
