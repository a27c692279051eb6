#include "Bedrock/PropertyListEncoder.hpp"

#include "Bedrock/DateCodingStrategy.hpp"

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
    static const DateEncodingStrategy strategy = DateEncodingStrategy::deferredToDate();
    return strategy;
}

}  // namespace bedrock
