#include "BedrockValue/JSONDecoder.hpp"

#include "BedrockValue/TextFormats.hpp"

namespace bedrock {

const JSONDecoder& JSONDecoder::shared() {
    // Never destroyed: worker threads may still use it while the process exits.
    static const auto& decoder = *new JSONDecoder;
    return decoder;
}

Value JSONDecoder::parse(std::string_view text) {
    try {
        return json::parse(text);
    } catch (const FormatError& error) {
        throw DecodingError::dataCorrupted({{}, "The given data was not valid JSON.", error.what()});
    }
}

Value JSONDecoder::parse(const Data& data) {
    return parse(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
}

}  // namespace bedrock
