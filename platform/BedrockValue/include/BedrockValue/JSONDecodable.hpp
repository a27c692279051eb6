#pragma once
// Types decoded from JSON adopt JSONDecodable<T> (CRTP) next to their
// `static T decode(Decoder&)`:
//
//   struct Store : bedrock::JSONDecodable<Store>, bedrock::JSONEncodable<Store> { ... };
//   Store store = Store::fromData(bytes);          // or Store::fromFile(path)
//
// The decoder used is T::decoder(): by default the process-wide
// JSONDecoder::shared() (default settings); a type (or a base of its own)
// declares `static const bedrock::JSONDecoder& decoder()` to use another one.
// Decoding errors are thrown unchanged. The mixin is empty and compares
// equal, so `operator== = default` on the type still works.

#include <concepts>
#include <filesystem>

#include "BedrockValue/DataProtocols.hpp"
#include "BedrockValue/JSONDecoder.hpp"

namespace bedrock {

template <class T>
class JSONDecodable {
public:
    static const JSONDecoder& decoder() { return JSONDecoder::shared(); }

    static T fromData(const Data& data) { return T::decoder().template decode<T>(data); }
    static T fromFile(const std::filesystem::path& path) { return T::fromData(readDataFromFile(path)); }

    friend constexpr bool operator==(const JSONDecodable&, const JSONDecodable&) { return true; }
};

// What generic code asks of a JSON-decodable type.
template <class T>
concept JSONDecodableType = Decodable<T> && DataInitializable<T> && requires {
    { T::decoder() } -> std::convertible_to<const JSONDecoder&>;
};

}  // namespace bedrock
