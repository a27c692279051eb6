#pragma once
// Coding helpers the content code shares: the process-wide date formatter
// for log texts, the application's own JSON coders, SHA-256 and a readable
// report of a decoding error.
//
// The application's JSON types adopt vitrine::JSONDecodable<T> /
// JSONEncodable<T>; their coders write and read dates as ISO 8601 texts with
// milliseconds, and a text that is no such date fails with "Invalid date: ".

#include <string>

#include "BedrockValue/DecodingError.hpp"
#include "BedrockValue/ISO8601DateFormatter.hpp"
#include "BedrockValue/JSONDecodable.hpp"
#include "BedrockValue/JSONEncodable.hpp"
#include "BedrockValue/Value.hpp"

namespace vitrine {

// "2026-12-14T00:00:00.000Z": UTC, milliseconds, the letter Z for the zone.
const bedrock::ISO8601DateFormatter& iso8601DateFormatter();

// The application's coders, made once on first use and never changed.
const bedrock::JSONDecoder& sharedJSONDecoder();
const bedrock::JSONEncoder& sharedJSONEncoder();

template <class T>
struct JSONDecodable : bedrock::JSONDecodable<T> {
    static const bedrock::JSONDecoder& decoder() { return sharedJSONDecoder(); }
    friend constexpr bool operator==(const JSONDecodable&, const JSONDecodable&) { return true; }
};

template <class T>
struct JSONEncodable : bedrock::JSONEncodable<T> {
    static const bedrock::JSONEncoder& encoder() { return sharedJSONEncoder(); }
    friend constexpr bool operator==(const JSONEncodable&, const JSONEncodable&) { return true; }
};

// The 32-byte SHA-256 digest of the bytes. Both throw the
// bedrock::DigestError when it cannot be computed (Bedrock/Digest.hpp).
bedrock::Data sha256(const bedrock::Data& data);
// 64 lower-case hex digits of the SHA-256 digest of the bytes (it hashes by
// itself: hexString(sha256(d)) is the digest of the digest).
std::string hexString(const bedrock::Data& data);

// Five lines: description, reason, help anchor and suggestion, each with
// its fallback text when the error has none; no line break at the end.
std::string decodingErrorDescription(const bedrock::DecodingError& error);

}  // namespace vitrine
