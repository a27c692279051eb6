/*
 * Builds the date strategies that carry a callable, pairing each kind with the one it needs; the
 * coders switch on the kind and then call parse(), format() or the custom function without
 * checking that it is set.
 */
#include "BedrockValue/DateCodingStrategy.hpp"

namespace bedrock {

DateDecodingStrategy DateDecodingStrategy::formatted(Parse parse) {
    DateDecodingStrategy strategy(DateStrategyKind::formatted);
    strategy.parse_ = std::move(parse);
    return strategy;
}

DateDecodingStrategy DateDecodingStrategy::custom(Custom decode) {
    DateDecodingStrategy strategy(DateStrategyKind::custom);
    strategy.custom_ = std::move(decode);
    return strategy;
}

DateEncodingStrategy DateEncodingStrategy::formatted(Format format) {
    DateEncodingStrategy strategy(DateStrategyKind::formatted);
    strategy.format_ = std::move(format);
    return strategy;
}

DateEncodingStrategy DateEncodingStrategy::custom(Custom encode) {
    DateEncodingStrategy strategy(DateStrategyKind::custom);
    strategy.custom_ = std::move(encode);
    return strategy;
}

}  // namespace bedrock
