#include "BedrockValue/PropertyListDecoder.hpp"

#include "BedrockValue/DateCodingStrategy.hpp"
#include "BedrockValue/TextFormats.hpp"

namespace bedrock {

Value PropertyListDecoder::parse(const Data& data) {
    try {
        return plist::parse(data);
    } catch (const FormatError& error) {
        throw DecodingError::dataCorrupted({{}, "The given data was not a valid property list.", error.what()});
    }
}

const DateDecodingStrategy& PropertyListDecoder::datesUnused() {
    // Never destroyed: worker threads may still use it while the process exits.
    static const auto& strategy = *new DateDecodingStrategy(DateDecodingStrategy::deferredToDate());
    return strategy;
}

}  // namespace bedrock
