// JSON text in, typed values out: any input either decodes or fails with a
// DecodingError, and text that parses writes back to the same tree.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "BedrockValue/Coding.hpp"
#include "CodingTestTypes.hpp"

namespace {

template <class T>
void tryDecode(const bedrock::JSONDecoder& decoder, const bedrock::Value& tree) {
    try {
        T value = decoder.decodeTree<T>(tree);
        bedrock::JSONEncoder().encode(value);
    } catch (const bedrock::DecodingError&) {
    } catch (const bedrock::EncodingError&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(bytes), size);
    bedrock::Value tree;
    try {
        tree = bedrock::JSONDecoder::parse(text);
    } catch (const bedrock::DecodingError&) {
        return 0;
    }

    bedrock::json::WriteOptions pretty;
    pretty.pretty = true;
    pretty.sortedKeys = true;
    if (!(bedrock::json::parse(bedrock::json::serialize(tree)) == tree)) std::abort();
    if (!(bedrock::json::parse(bedrock::json::serialize(tree, pretty)) == tree)) std::abort();

    bedrock::JSONDecoder decoder;
    tryDecode<codingtest::Catalog>(decoder, tree);
    tryDecode<std::vector<codingtest::Item>>(decoder, tree);
    tryDecode<std::map<std::string, codingtest::Store>>(decoder, tree);
    tryDecode<std::vector<std::optional<std::int8_t>>>(decoder, tree);
    decoder.dateDecodingStrategy = bedrock::DateDecodingStrategy::iso8601WithFractionalSeconds();
    tryDecode<std::vector<bedrock::Date>>(decoder, tree);
    decoder.dateDecodingStrategy = bedrock::DateDecodingStrategy::millisecondsSince1970();
    tryDecode<std::vector<codingtest::Item>>(decoder, tree);
    return 0;
}
