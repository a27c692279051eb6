#include "PropertyListDateBridge.hpp"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "PropertyListRules.hpp"

namespace bedrock::plist::detail {
namespace {

constexpr unsigned char kDateMarker = 0x33;

double readBigEndianDouble(const unsigned char* p) {
    std::uint64_t bits = 0;
    for (int i = 0; i < 8; ++i) bits = (bits << 8) | p[i];
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

void writeBigEndian(std::string& out, std::uint64_t bits, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<char>((bits >> (8 * i)) & 0xff));
}

}  // namespace

// Read from the node's binary form: the node written alone is the header
// followed by the date object.
double dateValue(plist_t node) {
    char* bytes = nullptr;
    std::uint32_t length = 0;
    plist_to_bin(node, &bytes, &length);
    std::unique_ptr<char, decltype(&plist_to_bin_free)> owned(bytes, &plist_to_bin_free);
    const auto* p = reinterpret_cast<const unsigned char*>(bytes);
    if (!bytes || length < 17 || std::memcmp(p, kBinaryMagic, 8) != 0 || p[8] != kDateMarker) fail("unreadable date");
    return readBigEndianDouble(p + 9);
}

// Made by reading a one-object binary list.
plist_t makeDate(double seconds) {
    if (!std::isfinite(seconds)) fail("a date must be finite");
    std::string doc(kBinaryMagic, 8);
    doc.push_back(static_cast<char>(kDateMarker));
    std::uint64_t bits;
    std::memcpy(&bits, &seconds, sizeof bits);
    writeBigEndian(doc, bits, 8);
    const std::size_t offsetTable = doc.size();
    doc.push_back(8);  // offset of object 0
    doc.append(6, '\0');
    doc.push_back(0);           // sort version
    doc.push_back(1);           // offset size
    doc.push_back(1);           // object reference size
    writeBigEndian(doc, 1, 8);  // object count
    writeBigEndian(doc, 0, 8);  // top object
    writeBigEndian(doc, offsetTable, 8);
    plist_t node = nullptr;
    plist_from_bin(doc.data(), static_cast<std::uint32_t>(doc.size()), &node);
    if (!node || plist_get_node_type(node) != PLIST_DATE) {
        if (node) plist_free(node);
        fail("cannot write date");
    }
    return node;
}

}  // namespace bedrock::plist::detail
