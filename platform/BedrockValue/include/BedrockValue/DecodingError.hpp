#pragma once
// The failure of a typed decode: a required key was missing, a value had the
// wrong type, a required value was null, or the data itself was unusable.
// Each carries the coding path where it happened and a debug description.
//
// The first failure ends decoding and reaches the caller unchanged; other
// exceptions thrown by a type's decode function pass through untouched.

#include <optional>
#include <stdexcept>
#include <string>

#include "BedrockValue/CodingKey.hpp"

namespace bedrock {

class DecodingError : public std::runtime_error {
public:
    enum class Kind { typeMismatch, valueNotFound, keyNotFound, dataCorrupted };

    struct Context {
        // For keyNotFound, the path ends with the missing key.
        CodingPath codingPath;
        std::string debugDescription;
        // The message of the error that caused this one (a malformed document), if any.
        std::string underlyingError;

        // "items[2].name: Expected ..." (the description alone at the top level).
        std::string description() const;
    };

    static DecodingError typeMismatch(std::string expectedType, Context context);
    static DecodingError valueNotFound(std::string expectedType, Context context);
    static DecodingError keyNotFound(CodingKey key, Context context);
    static DecodingError dataCorrupted(Context context);

    Kind kind() const { return kind_; }
    const Context& context() const { return context_; }
    const CodingPath& codingPath() const { return context_.codingPath; }
    const std::string& debugDescription() const { return context_.debugDescription; }
    // The type asked for, for typeMismatch and valueNotFound; empty otherwise.
    const std::string& expectedType() const { return expectedType_; }
    // The missing key, for keyNotFound.
    const std::optional<CodingKey>& key() const { return key_; }

    // One line: the kind, the path and the debug description. Also what().
    std::string message() const;
    // Texts for people, in the shape of a localized error.
    std::string localizedDescription() const;
    std::optional<std::string> failureReason() const { return context_.description(); }
    std::optional<std::string> helpAnchor() const { return std::nullopt; }
    std::optional<std::string> recoverySuggestion() const { return std::nullopt; }

    static const char* kindName(Kind kind);

private:
    DecodingError(Kind kind, std::string expectedType, std::optional<CodingKey> key, Context context);

    Kind kind_ = Kind::dataCorrupted;
    std::string expectedType_;
    std::optional<CodingKey> key_;
    Context context_;
};

}  // namespace bedrock
