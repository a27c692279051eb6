#pragma once
// Encodes typed values as a property list, binary by default. Dates and data
// are written as the property list's own. A property list has no null: an
// absent optional written with encode() (rather than encodeIfPresent())
// throws an EncodingError.

#include "BedrockValue/CodingUserInfo.hpp"
#include "BedrockValue/Encoder.hpp"
#include "BedrockValue/TextFormats.hpp"
#include "BedrockValue/Value.hpp"

namespace bedrock {

class PropertyListEncoder {
public:
    template <Encodable T>
    Data encode(const T& value) const {
        return write(encodeTree(value));
    }
    template <Encodable T>
    Value encodeTree(const T& value) const {
        detail::EncodingSession session(detail::CodingFormat::propertyList, datesUnused(), userInfo);
        return detail::encodeAs(session, value, nullptr);
    }

    Data write(const Value& tree) const;

    plist::Format outputFormat = plist::Format::binary;
    CodingUserInfo userInfo;

private:
    static const DateEncodingStrategy& datesUnused();
};

}  // namespace bedrock
