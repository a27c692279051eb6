// Property-list bytes in, typed values out: any input either decodes or fails
// with a DecodingError, and what parses can be written again.

#include <cstddef>
#include <cstdint>

#include "BedrockValue/Coding.hpp"
#include "CodingTestTypes.hpp"

namespace {

constexpr std::size_t kXMLRoundTripBytes = 1 << 20;

template <class T>
void tryDecode(const bedrock::Value& tree) {
    try {
        T value = bedrock::PropertyListDecoder().decodeTree<T>(tree);
        bedrock::PropertyListEncoder().encode(value);
    } catch (const bedrock::DecodingError&) {
    } catch (const bedrock::EncodingError&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    bedrock::Data data(bytes, bytes + size);
    bedrock::Value tree;
    try {
        tree = bedrock::PropertyListDecoder::parse(data);
    } catch (const bedrock::DecodingError&) {
        return 0;
    }
    try {
        const bedrock::Data binary = bedrock::plist::serialize(tree, bedrock::plist::Format::binary);
        bedrock::plist::parse(binary);
        // libplist grows its XML text by reallocation, which the sanitizer's
        // allocator copies every time: a tree of many MiB (shared objects
        // expanded) would take minutes here and a fraction of a second in use.
        if (binary.size() <= kXMLRoundTripBytes)
            bedrock::plist::parse(bedrock::plist::serialize(tree, bedrock::plist::Format::xml));
    } catch (const bedrock::FormatError&) {
    }
    tryDecode<codingtest::Catalog>(tree);
    tryDecode<std::vector<codingtest::Item>>(tree);
    tryDecode<std::map<std::string, codingtest::Store>>(tree);
    tryDecode<bedrock::Value>(tree);
    return 0;
}
