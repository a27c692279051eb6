#pragma once
// Content encoding of request bodies. A body request names an encoder type
// with `using contentEncoder = SomeEncoder;`; the request's bytes are then
// sent encoded, with "Content-Encoding" set to the encoder's type.
//
// An encoder is made from the original bytes (may throw) and answers its
// encoding type and its encoded bytes (may throw); asData() is the encoded
// bytes.

#include <concepts>
#include <string>
#include <utility>

#include "BedrockValue/Value.hpp"

namespace fetchwell {

struct HTTPContentEncodingType {
    std::string value;

    explicit HTTPContentEncodingType(std::string rawValue) : value(std::move(rawValue)) {}
    const std::string& rawValue() const { return value; }

    static HTTPContentEncodingType gzip() { return HTTPContentEncodingType("gzip"); }

    friend bool operator==(const HTTPContentEncodingType&, const HTTPContentEncodingType&) = default;
};

template <class E>
concept HTTPContentEncoder = std::constructible_from<E, const bedrock::Data&> && requires(const E& encoder) {
    { encoder.encodingType() } -> std::convertible_to<HTTPContentEncodingType>;
    { encoder.encodedData() } -> std::convertible_to<bedrock::Data>;
    { encoder.asData() } -> std::convertible_to<bedrock::Data>;
};

}  // namespace fetchwell
