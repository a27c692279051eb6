#pragma once
// The typed coders in one include: decoders and encoders for JSON and
// property lists, their errors and date strategies, and the JSON protocols.
// See docs/coding.md.

#include "BedrockValue/Codable.hpp"
#include "BedrockValue/CodingKey.hpp"
#include "BedrockValue/CodingUserInfo.hpp"
#include "BedrockValue/DataProtocols.hpp"
#include "BedrockValue/DateCodingStrategy.hpp"
#include "BedrockValue/Decoder.hpp"
#include "BedrockValue/DecodingError.hpp"
#include "BedrockValue/Encoder.hpp"
#include "BedrockValue/EncodingError.hpp"
#include "BedrockValue/ISO8601DateFormatter.hpp"
#include "BedrockValue/JSONDecodable.hpp"
#include "BedrockValue/JSONDecoder.hpp"
#include "BedrockValue/JSONEncodable.hpp"
#include "BedrockValue/JSONEncoder.hpp"
#include "BedrockValue/PropertyListDecoder.hpp"
#include "BedrockValue/PropertyListEncoder.hpp"
