#pragma once
// The failure of a typed encode: a value the output format cannot hold (a
// non-finite number in JSON, a null in a property list, a date a strategy
// cannot write), with the coding path where it happened.

#include <stdexcept>
#include <string>

#include "BedrockValue/CodingKey.hpp"

namespace bedrock {

class EncodingError : public std::runtime_error {
public:
    struct Context {
        CodingPath codingPath;
        std::string debugDescription;
        std::string underlyingError;

        std::string description() const;
    };

    // The only kind: `value` describes the refused value.
    static EncodingError invalidValue(std::string value, Context context);

    const std::string& value() const { return value_; }
    const Context& context() const { return context_; }
    const CodingPath& codingPath() const { return context_.codingPath; }
    const std::string& debugDescription() const { return context_.debugDescription; }

    std::string message() const;

private:
    EncodingError(std::string value, Context context);

    std::string value_;
    Context context_;
};

}  // namespace bedrock
