/*
 * Packs a token and the raw text of its request kind into one JSON object and returns the bytes of
 * that text.
 */
#include "BedrockValue/TextFormats.hpp"
#include "FolianKit/ExtensionRequest.hpp"

namespace foliankit::detail {

bedrock::Data extensionEnvelope(const std::string& jwt, ExtensionRequestType type) {
    bedrock::Dictionary envelope{{"jwt", jwt}, {"type", type.rawValue()}};
    std::string text = bedrock::json::serialize(bedrock::Value(std::move(envelope)));
    return bedrock::Data(text.begin(), text.end());
}

}  // namespace foliankit::detail
