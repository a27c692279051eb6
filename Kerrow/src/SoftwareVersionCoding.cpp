/*
 * Stores a software version as a single string such as "1.2" and parses it again with fromString.
 * Text that doesn't parse throws dataCorrupted with its coding path.
 */
#include "BedrockValue/Coding.hpp"
#include "Kerrow/SoftwareVersion.hpp"

namespace kerrow {

SoftwareVersion SoftwareVersion::decode(bedrock::Decoder& decoder) {
    auto container = decoder.singleValueContainer();
    auto version = fromString(container.decode<std::string>());
    if (!version)
        throw bedrock::DecodingError::dataCorrupted(
            {container.codingPath(), "Expected string value for SoftwareVersion"});
    return *version;
}

void SoftwareVersion::encode(bedrock::Encoder& encoder) const {
    encoder.singleValueContainer().encode(description());
}

}  // namespace kerrow
