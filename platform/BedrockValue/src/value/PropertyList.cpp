// Property lists over libplist: its node tree to and from the value tree.
// Dates cross through PropertyListDateBridge; binary documents are written
// by PropertyListBinaryWriter and checked by PropertyListReadChecks first.

#include <plist/plist.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "BedrockValue/TextFormats.hpp"
#include "PropertyListBinaryWriter.hpp"
#include "PropertyListDateBridge.hpp"
#include "PropertyListReadChecks.hpp"
#include "PropertyListRules.hpp"

namespace bedrock::plist {
namespace {

using detail::checkText;
using detail::dateValue;
using detail::fail;
using detail::kMaxDepth;
using detail::kMaxDocumentSize;
using detail::makeDate;

// plist_free releases a node with everything below it, so a Node may own a root or a subtree not
// yet attached, never a child that already has a parent.
struct NodeDeleter {
    void operator()(void* node) const {
        if (node) plist_free(static_cast<plist_t>(node));
    }
};
using Node = std::unique_ptr<void, NodeDeleter>;

// ---- reading ----

Value toValue(plist_t node, int depth) {
    // The root is depth 0, so a value kMaxDepth levels below it still passes and the next level is
    // refused. The limit bounds this function's own recursion.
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
            // The pointer is into the node's own buffer, so the text is copied with its length. A
            // null pointer reads as an empty string.
            const char* text = plist_get_string_ptr(node, &length);
            std::string string(text ? text : "", text ? length : 0);
            checkText(string, "text");
            return Value(std::move(string));
        }
        case PLIST_DATA: {
            std::uint64_t length = 0;
            const char* bytes = plist_get_data_ptr(node, &length);
            const auto* p = reinterpret_cast<const std::uint8_t*>(bytes);
            // A null pointer gives an empty range whatever the length says.
            return Value(Data(p, p + (bytes ? length : 0)));
        }
        case PLIST_DATE: {
            const double seconds = dateValue(node);
            // The binary document check looks at a date's size but not its bits, so a NaN or an
            // infinity gets this far and is refused here.
            if (!std::isfinite(seconds)) fail("a date must be finite");
            return Value(Date{seconds});
        }
        case PLIST_ARRAY: {
            Array array;
            const std::uint32_t count = plist_array_get_size(node);
            array.reserve(count);
            for (std::uint32_t i = 0; i < count; ++i) {
                // The item still belongs to the array; freeing it here would free it twice.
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
            // The caller must free the iterator. Owning it here covers the exits by exception as
            // well, since checkText and the nested toValue can throw.
            std::unique_ptr<void, decltype(&std::free)> ownedIter(it, &std::free);
            for (;;) {
                char* key = nullptr;
                plist_t item = nullptr;
                plist_dict_next_item(node, it, &key, &item);
                // The key is a fresh copy for each entry and is freed at the end of each round,
                // while the item stays the dictionary's. A null item marks the end.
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
            // A UID of 5 reads as {"CF$UID": 5}. Writing that value back gives an ordinary
            // dictionary, because toNode makes no UID nodes.
            return Value(Dictionary{{"CF$UID", Value(static_cast<long long>(uid))}});
        }
        case PLIST_KEY:
        case PLIST_NONE:
            break;
    }
    // Node types without a case above leave the switch too and are refused here.
    fail("unknown value type");
}

// ---- writing ----

Node toNode(const Value& value, int depth) {
    // Same limit as in toValue, so a tree too deep to be read back is not written.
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
            // The C string carries no length, and a NUL inside the text would end it early, so
            // checkText comes first.
            return Node(plist_new_string(value.asText()->c_str()));
        }
        case Value::Kind::data: {
            const Data& data = *value.asData();
            return Node(plist_new_data(reinterpret_cast<const char*>(data.data()), data.size()));
        }
        case Value::Kind::date:
            return Node(makeDate(value.asDate()->timeIntervalSinceReferenceDate));
        case Value::Kind::array: {
            // The Node owns the unfinished array: if a later item throws, the items appended so
            // far are freed with it. release() hands each finished item over to the array.
            Node array(plist_new_array());
            for (const Value& item : *value.asArray())
                plist_array_append_item(array.get(), toNode(item, depth + 1).release());
            return array;
        }
        case Value::Kind::dictionary: {
            Node dictionary(plist_new_dict());
            for (const auto& [key, item] : *value.asDictionary()) {
                checkText(key, "key");
                // The child is built completely before release() gives it to the dictionary, so a
                // throw inside toNode leaves nothing without an owner.
                plist_dict_set_item(dictionary.get(), key.c_str(), toNode(item, depth + 1).release());
            }
            return dictionary;
        }
    }
    fail("unknown value kind");
}

}  // namespace

Value parse(std::string_view bytes) {
    if (bytes.empty()) fail("empty document");
    // Must precede the narrowing below, as libplist takes 32-bit lengths.
    if (bytes.size() > kMaxDocumentSize) fail("document too large");
    const auto length = static_cast<std::uint32_t>(bytes.size());
    const bool binary = plist_is_binary(bytes.data(), length) != 0;
    // These checks have to run before libplist sees the bytes, since its readers recurse through
    // the document without the limits set here.
    if (binary)
        detail::checkBinaryDocument(bytes);
    else
        detail::checkXmlDocument(bytes);
    plist_t root = nullptr;
    if (binary)
        plist_from_bin(bytes.data(), length, &root);
    else
        plist_from_xml(bytes.data(), length, &root);
    // Takes ownership before anything can throw; a null root is harmless to the deleter. toValue
    // copies what it reads, so the tree can go when this function returns.
    Node owned(root);
    if (!root) fail(binary ? "malformed binary document" : "malformed XML document");
    return toValue(root, 0);
}

Value parse(const Data& bytes) {
    return parse(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

Data serialize(const Value& value, Format format) {
    // Binary output skips toNode and libplist altogether; the node tree below serves XML.
    if (format == Format::binary) return detail::writeBinary(value);
    Node root = toNode(value, 0);
    char* bytes = nullptr;
    std::uint32_t length = 0;
    plist_to_xml(root.get(), &bytes, &length);
    // libplist allocated the buffer, so it goes back through plist_to_xml_free, also when copying
    // it into Data throws.
    std::unique_ptr<char, decltype(&plist_to_xml_free)> owned(bytes, &plist_to_xml_free);
    if (!bytes) fail("cannot write XML document");
    return Data(bytes, bytes + length);
}

}  // namespace bedrock::plist
