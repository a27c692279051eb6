#include "BedrockValue/PropertyListEncoder.hpp"

#include "BedrockValue/DateCodingStrategy.hpp"

namespace bedrock {

Data PropertyListEncoder::write(const Value& tree) const {
    try {
        return plist::serialize(tree, outputFormat);
    } catch (const FormatError& error) {
        throw EncodingError::invalidValue("value",
                                          {{}, "The value cannot be written as a property list.", error.what()});
    }
}

const DateEncodingStrategy& PropertyListEncoder::datesUnused() {
    // Never destroyed: worker threads may still use it while the process exits.
    static const auto& strategy = *new DateEncodingStrategy(DateEncodingStrategy::deferredToDate());
    return strategy;
}

}  // namespace bedrock
