#pragma once
// Decoding helpers for the catalog tests: JSON texts, property-list texts and
// the error a decode throws.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "BedrockValue/Coding.hpp"
#include "JSONText.hpp"

namespace vitrine::test {

using vitrine::testing::fromJSON;

inline bedrock::Data bytes(const std::string& text) {
    return bedrock::Data(text.begin(), text.end());
}

template <class T>
T fromPlist(const bedrock::Data& data, bedrock::CodingUserInfo userInfo = {}) {
    bedrock::PropertyListDecoder decoder;
    decoder.userInfo = std::move(userInfo);
    return decoder.decode<T>(data);
}

// An XML property list whose root is the given XML fragment.
inline bedrock::Data xmlPlist(const std::string& root) {
    return bytes(R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0">)" + root + "</plist>");
}

// The same property list in binary form.
inline bedrock::Data binaryPlist(const bedrock::Data& xml) {
    return bedrock::PropertyListEncoder().write(bedrock::PropertyListDecoder::parse(xml));
}

// The decoding error decoding `json` as T throws, or none.
template <class T>
std::optional<bedrock::DecodingError> decodingError(const std::string& json, bedrock::CodingUserInfo userInfo = {}) {
    try {
        fromJSON<T>(json, std::move(userInfo));
    } catch (const bedrock::DecodingError& error) {
        return error;
    }
    return std::nullopt;
}

// Keys sorted and slashes as they are.
template <class T>
std::string toJSON(const T& value) {
    bedrock::JSONEncoder encoder;
    encoder.outputFormatting.sortedKeys = true;
    encoder.outputFormatting.withoutEscapingSlashes = true;
    return vitrine::testing::json(value, encoder);
}

}  // namespace vitrine::test
