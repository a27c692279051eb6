// Property lists over libplist. libplist's own date accessors carry only whole
// seconds plus an unsigned microsecond part (the sign of dates just before the
// reference date is lost) and a 32-bit second count, so dates go through the
// binary format's 8-byte real instead: full double precision in binary
// documents; the XML writer keeps whole seconds.

#include <plist/plist.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>

#include "Bedrock/TextFormats.hpp"

namespace bedrock::plist {
namespace {

// Deeper documents are refused rather than risking the stack.
constexpr int kMaxDepth = 512;
// Above this the length does not fit libplist's 32-bit sizes.
constexpr std::size_t kMaxDocumentSize = std::numeric_limits<std::uint32_t>::max();

struct NodeDeleter {
    void operator()(void* node) const {
        if (node) plist_free(static_cast<plist_t>(node));
    }
};
using Node = std::unique_ptr<void, NodeDeleter>;

[[noreturn]] void fail(const std::string& what) {
    throw FormatError("property list: " + what);
}

// ---- dates through the binary format ----

constexpr char kBinaryMagic[] = "bplist00";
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

// The seconds since 2001 of a date node, read from its binary form (the node
// written alone is the header followed by the date object).
double dateValue(plist_t node) {
    char* bytes = nullptr;
    std::uint32_t length = 0;
    plist_to_bin(node, &bytes, &length);
    std::unique_ptr<char, decltype(&plist_to_bin_free)> owned(bytes, &plist_to_bin_free);
    const auto* p = reinterpret_cast<const unsigned char*>(bytes);
    if (!bytes || length < 17 || std::memcmp(p, kBinaryMagic, 8) != 0 || p[8] != kDateMarker) fail("unreadable date");
    return readBigEndianDouble(p + 9);
}

// A date node holding exactly `seconds`, made by reading a one-object binary list.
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

// ---- text ----

// Text must be UTF-8 without NUL characters (libplist takes C strings).
void checkText(const std::string& text, const char* what) {
    if (text.find('\0') != std::string::npos) fail(std::string(what) + " contains a NUL character");
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    for (std::size_t i = 0; i < n;) {
        const unsigned char c = p[i];
        int extra;
        std::uint32_t cp;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xe0) == 0xc0) {
            extra = 1;
            cp = c & 0x1f;
        } else if ((c & 0xf0) == 0xe0) {
            extra = 2;
            cp = c & 0x0f;
        } else if ((c & 0xf8) == 0xf0) {
            extra = 3;
            cp = c & 0x07;
        } else {
            fail(std::string(what) + " is not UTF-8");
        }
        for (int k = 1; k <= extra; ++k) {
            if (i + k >= n || (p[i + k] & 0xc0) != 0x80) fail(std::string(what) + " is not UTF-8");
            cp = (cp << 6) | (p[i + k] & 0x3f);
        }
        static constexpr std::uint32_t kMinimum[] = {0, 0x80, 0x800, 0x10000};
        if (cp < kMinimum[extra] || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff))
            fail(std::string(what) + " is not UTF-8");
        i += extra + 1;
    }
}

// ---- reading ----

Value toValue(plist_t node, int depth) {
    if (depth > kMaxDepth) fail("nested too deeply");
    switch (plist_get_node_type(node)) {
        case PLIST_BOOLEAN: {
            std::uint8_t b = 0;
            plist_get_bool_val(node, &b);
            return Value(b != 0);
        }
        case PLIST_UINT: {
            // libplist keeps every integer as 64 bits; negative ones are two's complement.
            std::uint64_t u = 0;
            plist_get_uint_val(node, &u);
            return Value(static_cast<long long>(static_cast<std::int64_t>(u)));
        }
        case PLIST_REAL: {
            double d = 0;
            plist_get_real_val(node, &d);
            return Value(d);
        }
        case PLIST_STRING: {
            std::uint64_t length = 0;
            const char* text = plist_get_string_ptr(node, &length);
            std::string string(text ? text : "", text ? length : 0);
            checkText(string, "text");
            return Value(std::move(string));
        }
        case PLIST_DATA: {
            std::uint64_t length = 0;
            const char* bytes = plist_get_data_ptr(node, &length);
            const auto* p = reinterpret_cast<const std::uint8_t*>(bytes);
            return Value(Data(p, p + (bytes ? length : 0)));
        }
        case PLIST_DATE: {
            const double seconds = dateValue(node);
            if (!std::isfinite(seconds)) fail("a date must be finite");
            return Value(Date{seconds});
        }
        case PLIST_ARRAY: {
            Array array;
            const std::uint32_t count = plist_array_get_size(node);
            array.reserve(count);
            for (std::uint32_t i = 0; i < count; ++i) {
                plist_t item = plist_array_get_item(node, i);
                if (!item) fail("missing array item");
                array.push_back(toValue(item, depth + 1));
            }
            return Value(std::move(array));
        }
        case PLIST_DICT: {
            Dictionary dictionary;
            dictionary.reserve(plist_dict_get_size(node));
            plist_dict_iter it = nullptr;
            plist_dict_new_iter(node, &it);
            std::unique_ptr<void, decltype(&std::free)> ownedIter(it, &std::free);
            for (;;) {
                char* key = nullptr;
                plist_t item = nullptr;
                plist_dict_next_item(node, it, &key, &item);
                std::unique_ptr<char, decltype(&std::free)> ownedKey(key, &std::free);
                if (!item) break;
                if (!key) fail("dictionary entry without a key");
                checkText(key, "key");
                // A repeated key keeps its first position and its last value.
                dictionary.set(key, toValue(item, depth + 1));
            }
            return Value(std::move(dictionary));
        }
        case PLIST_UID: {
            // Keyed-archive references read as the conventional one-entry dictionary.
            std::uint64_t uid = 0;
            plist_get_uid_val(node, &uid);
            return Value(Dictionary{{"CF$UID", Value(static_cast<long long>(uid))}});
        }
        case PLIST_KEY:
        case PLIST_NONE:
            break;
    }
    fail("unknown value type");
}

// ---- writing ----

Node toNode(const Value& value, int depth) {
    if (depth > kMaxDepth) fail("nested too deeply");
    switch (value.kind()) {
        case Value::Kind::null:
            fail("null cannot be written");
        case Value::Kind::boolean:
            return Node(plist_new_bool(*value.asBool() ? 1 : 0));
        case Value::Kind::integer:
            return Node(plist_new_uint(static_cast<std::uint64_t>(*value.asInteger())));
        case Value::Kind::real:
            return Node(plist_new_real(*value.asReal()));
        case Value::Kind::text: {
            checkText(*value.asText(), "text");
            return Node(plist_new_string(value.asText()->c_str()));
        }
        case Value::Kind::data: {
            const Data& data = *value.asData();
            return Node(plist_new_data(reinterpret_cast<const char*>(data.data()), data.size()));
        }
        case Value::Kind::date:
            return Node(makeDate(value.asDate()->timeIntervalSinceReferenceDate));
        case Value::Kind::array: {
            Node array(plist_new_array());
            for (const Value& item : *value.asArray())
                plist_array_append_item(array.get(), toNode(item, depth + 1).release());
            return array;
        }
        case Value::Kind::dictionary: {
            Node dictionary(plist_new_dict());
            for (const auto& [key, item] : *value.asDictionary()) {
                checkText(key, "key");
                plist_dict_set_item(dictionary.get(), key.c_str(), toNode(item, depth + 1).release());
            }
            return dictionary;
        }
    }
    fail("unknown value kind");
}

std::uint64_t readBigEndian(const unsigned char* p, std::size_t bytes) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < bytes; ++i) value = (value << 8) | p[i];
    return value;
}

// libplist aborts on a dictionary key holding a NUL character, so binary
// documents whose strings hold one are refused before it reads them. Anything
// else malformed is left to libplist to reject.
void checkBinaryStrings(std::string_view doc) {
    constexpr std::size_t kHeader = 8, kTrailer = 32;
    if (doc.size() < kHeader + kTrailer) return;
    const auto* p = reinterpret_cast<const unsigned char*>(doc.data());
    const std::size_t size = doc.size();
    const unsigned char* trailer = p + size - kTrailer;
    const std::size_t offsetSize = trailer[6];
    const std::uint64_t objectCount = readBigEndian(trailer + 8, 8);
    const std::uint64_t tableOffset = readBigEndian(trailer + 24, 8);
    if (offsetSize == 0 || offsetSize > 8 || tableOffset >= size - kTrailer) return;
    if (objectCount > (size - kTrailer - tableOffset) / offsetSize) return;
    for (std::uint64_t i = 0; i < objectCount; ++i) {
        const std::uint64_t at = readBigEndian(p + tableOffset + i * offsetSize, offsetSize);
        if (at < kHeader || at >= tableOffset) continue;
        const unsigned type = p[at] >> 4;
        if (type != 0x5 && type != 0x6) continue;
        std::uint64_t count = p[at] & 0x0f;
        std::uint64_t start = at + 1;
        if (count == 0x0f) {
            if (start >= tableOffset || (p[start] >> 4) != 0x1) continue;
            const std::size_t countBytes = std::size_t{1} << (p[start] & 0x03);
            if (start + 1 + countBytes > tableOffset) continue;
            count = readBigEndian(p + start + 1, countBytes);
            start += 1 + countBytes;
        }
        const std::uint64_t unit = type == 0x6 ? 2 : 1;
        if (count > (tableOffset - start) / unit) continue;
        for (std::uint64_t k = 0; k < count; ++k) {
            const unsigned char* c = p + start + k * unit;
            if (c[0] == 0 && (unit == 1 || c[1] == 0)) fail("text contains a NUL character");
        }
    }
}

// libplist's XML reader recurses once per open element; refuse documents
// nested deeper than we would read anyway before handing them over.
void checkXmlNesting(std::string_view text) {
    int depth = 0;
    for (std::size_t i = text.find('<'); i != std::string_view::npos; i = text.find('<', i + 1)) {
        const std::string_view rest = text.substr(i + 1);
        const bool closing = !rest.empty() && rest.front() == '/';
        const std::string_view name = closing ? rest.substr(1) : rest;
        const bool container = name.starts_with("array") || name.starts_with("dict") || name.starts_with("plist");
        if (!container) continue;
        if (closing) {
            --depth;
            continue;
        }
        const std::size_t end = rest.find('>');
        if (end != std::string_view::npos && end > 0 && rest[end - 1] == '/') continue;  // <array/>
        if (++depth > kMaxDepth + 1) fail("nested too deeply");
    }
}

}  // namespace

Value parse(std::string_view bytes) {
    if (bytes.empty()) fail("empty document");
    if (bytes.size() > kMaxDocumentSize) fail("document too large");
    const auto length = static_cast<std::uint32_t>(bytes.size());
    const bool binary = plist_is_binary(bytes.data(), length) != 0;
    if (binary)
        checkBinaryStrings(bytes);
    else
        checkXmlNesting(bytes);
    plist_t root = nullptr;
    if (binary)
        plist_from_bin(bytes.data(), length, &root);
    else
        plist_from_xml(bytes.data(), length, &root);
    Node owned(root);
    if (!root) fail(binary ? "malformed binary document" : "malformed XML document");
    return toValue(root, 0);
}

Value parse(const Data& bytes) {
    return parse(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

Data serialize(const Value& value, Format format) {
    Node root = toNode(value, 0);
    char* bytes = nullptr;
    std::uint32_t length = 0;
    if (format == Format::binary) {
        plist_to_bin(root.get(), &bytes, &length);
        std::unique_ptr<char, decltype(&plist_to_bin_free)> owned(bytes, &plist_to_bin_free);
        if (!bytes) fail("cannot write binary document");
        return Data(bytes, bytes + length);
    }
    plist_to_xml(root.get(), &bytes, &length);
    std::unique_ptr<char, decltype(&plist_to_xml_free)> owned(bytes, &plist_to_xml_free);
    if (!bytes) fail("cannot write XML document");
    return Data(bytes, bytes + length);
}

}  // namespace bedrock::plist
