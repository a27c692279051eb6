#pragma once
// The JSON coders shared by the store-demo libraries' JSON types: one decoder
// and one encoder per process, made on first use with default settings
// (compact, keys unsorted and as declared, dates as seconds since 2001, data
// as Base64) and never changed afterwards.
//
// A type takes them by adopting kerrow::JSONCodable<T> (or the decodable or
// encodable half) instead of the bedrock mixins:
//
//   struct Store : kerrow::JSONCodable<Store> { static Store decode(bedrock::Decoder&); ... };

#include "BedrockValue/JSONDecodable.hpp"
#include "BedrockValue/JSONEncodable.hpp"

namespace kerrow {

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

template <class T>
struct JSONCodable : JSONDecodable<T>, JSONEncodable<T> {
    friend constexpr bool operator==(const JSONCodable&, const JSONCodable&) { return true; }
};

}  // namespace kerrow
