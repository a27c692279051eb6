#pragma once
// Decodes typed values from an XML or binary property list (detected from the
// bytes). Dates and data are the property list's own. Bytes that are not a
// property list fail with a dataCorrupted DecodingError with an empty path.

#include "BedrockValue/CodingUserInfo.hpp"
#include "BedrockValue/Decoder.hpp"
#include "BedrockValue/Value.hpp"

namespace bedrock {

class PropertyListDecoder {
public:
    template <Decodable T>
    T decode(const Data& data) const {
        return decodeTree<T>(parse(data));
    }
    // Decodes from a tree read from a property list.
    template <Decodable T>
    T decodeTree(const Value& tree) const {
        detail::DecodingSession session(detail::CodingFormat::propertyList, datesUnused(), userInfo);
        return Decoder(session, tree, nullptr).decode<T>();
    }

    // The property list as a value tree; DecodingError when it is not one.
    static Value parse(const Data& data);

    CodingUserInfo userInfo;

private:
    static const DateDecodingStrategy& datesUnused();
};

}  // namespace bedrock
