#pragma once
// JSON types and requests shared by the Fetchwell tests.

#include <string>
#include <vector>

#include "BedrockValue/Coding.hpp"
#include "Fetchwell/HTTPRequestable.hpp"

namespace fetchwelltest {

struct Item : bedrock::JSONDecodable<Item>, bedrock::JSONEncodable<Item> {
    static constexpr std::string_view typeName = "Item";

    std::string name;
    int count = 0;

    static Item decode(bedrock::Decoder& decoder) {
        auto c = decoder.container();
        Item item;
        item.name = c.decode<std::string>("name");
        item.count = c.decode<int>("count");
        return item;
    }
    void encode(bedrock::Encoder& encoder) const {
        auto c = encoder.container();
        c.encode("name", name);
        c.encode("count", count);
    }
    friend bool operator==(const Item&, const Item&) = default;
};

// A JSON type whose decoding fails with an error that is not a decoding error.
struct Exploding : bedrock::JSONDecodable<Exploding> {
    static Exploding decode(bedrock::Decoder&) { throw std::runtime_error("boom"); }
};

inline bedrock::Data bytes(std::string_view text) {
    return bedrock::Data(text.begin(), text.end());
}
inline std::string text(const bedrock::Data& data) {
    return std::string(data.begin(), data.end());
}

}  // namespace fetchwelltest
