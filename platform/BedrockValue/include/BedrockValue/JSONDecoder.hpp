#pragma once
// Decodes typed values from JSON text. Data travels as Base64 text, dates as
// the date strategy says. A document that is not JSON (or nests deeper than
// 512 levels) fails with a dataCorrupted DecodingError with an empty path.
//
// Settings are plain members; decode() is const and may run on several
// threads at once as long as nobody changes the settings meanwhile.

#include <string_view>

#include "BedrockValue/CodingUserInfo.hpp"
#include "BedrockValue/DateCodingStrategy.hpp"
#include "BedrockValue/Decoder.hpp"
#include "BedrockValue/Value.hpp"

namespace bedrock {

class JSONDecoder {
public:
    // One process-wide decoder with default settings, made on first use.
    static const JSONDecoder& shared();

    template <Decodable T>
    T decode(const Data& data) const {
        return decodeTree<T>(parse(data));
    }
    template <Decodable T>
    T decode(std::string_view text) const {
        return decodeTree<T>(parse(text));
    }
    // Decodes from a tree read from JSON text.
    template <Decodable T>
    T decodeTree(const Value& tree) const {
        detail::DecodingSession session(detail::CodingFormat::json, dateDecodingStrategy, userInfo);
        return Decoder(session, tree, nullptr).decode<T>();
    }

    // The JSON text as a value tree; DecodingError when it is not JSON.
    static Value parse(std::string_view text);
    static Value parse(const Data& data);

    DateDecodingStrategy dateDecodingStrategy = DateDecodingStrategy::deferredToDate();
    CodingUserInfo userInfo;
};

}  // namespace bedrock
