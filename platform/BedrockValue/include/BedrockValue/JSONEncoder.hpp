#pragma once
// Encodes typed values as JSON text. Data is written as Base64 text, dates as
// the date strategy says. Non-finite numbers cannot be written: encoding
// one throws an EncodingError. By default the output is compact, keys keep
// the order they were written in, and "/" is escaped as "\/".
//
// Settings are plain members; encode() is const and may run on several
// threads at once as long as nobody changes the settings meanwhile.

#include <string>

#include "BedrockValue/CodingUserInfo.hpp"
#include "BedrockValue/DateCodingStrategy.hpp"
#include "BedrockValue/Encoder.hpp"
#include "BedrockValue/Value.hpp"

namespace bedrock {

class JSONEncoder {
public:
    struct OutputFormatting {
        bool prettyPrinted = false;  // two-space indent, one member a line, "key" : value
        bool sortedKeys = false;     // keys in byte order instead of the order written
        bool withoutEscapingSlashes = false;
    };

    // One process-wide encoder with default settings, made on first use.
    static const JSONEncoder& shared();

    template <Encodable T>
    Data encode(const T& value) const {
        std::string text = encodeToString(value);
        return Data(text.begin(), text.end());
    }
    template <Encodable T>
    std::string encodeToString(const T& value) const {
        return write(encodeTree(value));
    }
    // The tree that would be written.
    template <Encodable T>
    Value encodeTree(const T& value) const {
        detail::EncodingSession session(detail::CodingFormat::json, dateEncodingStrategy, userInfo);
        return detail::encodeAs(session, value, nullptr);
    }

    // Writes a tree with these output settings; EncodingError for what JSON
    // cannot hold.
    std::string write(const Value& tree) const;

    OutputFormatting outputFormatting;
    DateEncodingStrategy dateEncodingStrategy = DateEncodingStrategy::deferredToDate();
    CodingUserInfo userInfo;
};

}  // namespace bedrock
