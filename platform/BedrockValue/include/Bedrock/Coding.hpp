#pragma once
// The typed coders in one include: decoders and encoders for JSON and
// property lists, their errors and date strategies, and the JSON protocols.
// See docs/coding.md.

#include "Bedrock/Codable.hpp"
#include "Bedrock/CodingKey.hpp"
#include "Bedrock/CodingUserInfo.hpp"
#include "Bedrock/DataProtocols.hpp"
#include "Bedrock/DateCodingStrategy.hpp"
#include "Bedrock/Decoder.hpp"
#include "Bedrock/DecodingError.hpp"
#include "Bedrock/Encoder.hpp"
#include "Bedrock/EncodingError.hpp"
#include "Bedrock/ISO8601DateFormatter.hpp"
#include "Bedrock/JSONDecodable.hpp"
#include "Bedrock/JSONDecoder.hpp"
#include "Bedrock/JSONEncodable.hpp"
#include "Bedrock/JSONEncoder.hpp"
#include "Bedrock/PropertyListDecoder.hpp"
#include "Bedrock/PropertyListEncoder.hpp"
