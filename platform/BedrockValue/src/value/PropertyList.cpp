// Property lists over libplist. libplist's own date accessors carry only whole
// seconds plus an unsigned microsecond part (the sign of dates just before the
// reference date is lost) and a 32-bit second count, so dates go through the
// binary format's 8-byte real instead: full double precision in binary
// documents; the XML writer keeps whole seconds.

#include <plist/plist.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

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

// ---- the binary writer ----

// Writes the binary format without building libplist's node tree: the bytes
// are those libplist's writer gives for the same tree. Objects come in
// depth-first order (a dictionary's key, then its value); equal scalars are
// written once (same kind and same bits; keys and texts apart), data and
// containers never shared. Integers take the fewest of 1, 2, 4 or 8 bytes
// (negative ones 8), reals 4 bytes when a float holds them exactly, ASCII
// text one byte a character and other text UTF-16; references and offsets
// the fewest bytes (1, 2, 3, 4 or 8) that hold the object count and the
// document's length.
class BinaryWriter {
public:
    Data write(const Value& root) {
        add(root, 0);
        return emit();
    }

private:
    enum class Tag : std::uint8_t { boolean, integer, real, date, text, key, data, array, dictionary };

    struct Object {
        Tag tag;
        std::uint32_t count = 0;      // containers: members
        std::uint64_t bits = 0;       // scalars: the value's bits; containers: the first reference
        const void* item = nullptr;   // the Value, or a key's std::string
        std::uint64_t offset = 0;
    };

    static bool shared(Tag tag) { return tag < Tag::data; }

    static std::uint64_t realBits(double value) {
        std::uint64_t bits;
        std::memcpy(&bits, &value, sizeof bits);
        return bits;
    }

    const std::string& textOf(const Object& object) const {
        return object.tag == Tag::key ? *static_cast<const std::string*>(object.item)
                                      : *static_cast<const Value*>(object.item)->asText();
    }

    std::size_t hashOf(Tag tag, std::uint64_t bits, const std::string* text) const {
        std::uint64_t h = text ? std::hash<std::string_view>()(*text) : bits * 0x9e3779b97f4a7c15ull;
        return static_cast<std::size_t>((h ^ (h >> 29)) * 31 + static_cast<unsigned>(tag));
    }

    bool same(const Object& object, Tag tag, std::uint64_t bits, const std::string* text) const {
        if (object.tag != tag) return false;
        return text ? textOf(object) == *text : object.bits == bits;
    }

    // The index of the scalar's object: an equal one written before, or a new one.
    std::uint64_t scalar(Tag tag, std::uint64_t bits, const void* item, const std::string* text) {
        if (slots_.size() < 2 * (objects_.size() + 1)) grow();
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t i = hashOf(tag, bits, text) & mask;; i = (i + 1) & mask) {
            if (slots_[i] == 0) {
                slots_[i] = static_cast<std::uint32_t>(objects_.size() + 1);
                break;
            }
            if (same(objects_[slots_[i] - 1], tag, bits, text)) return slots_[i] - 1;
        }
        objects_.push_back(Object{tag, 0, bits, item});
        return objects_.size() - 1;
    }

    void grow() {
        std::vector<std::uint32_t> old = std::move(slots_);
        slots_.assign(std::max<std::size_t>(32, old.size() * 2), 0);
        const std::size_t mask = slots_.size() - 1;
        for (std::uint32_t slot : old) {
            if (slot == 0) continue;
            const Object& object = objects_[slot - 1];
            const bool text = object.tag == Tag::text || object.tag == Tag::key;
            std::size_t i = hashOf(object.tag, object.bits, text ? &textOf(object) : nullptr) & mask;
            while (slots_[i] != 0) i = (i + 1) & mask;
            slots_[i] = slot;
        }
    }

    std::uint64_t addKey(const std::string& key) {
        checkText(key, "key");
        size_ += key.size() * 2 + 10;
        return scalar(Tag::key, 0, &key, &key);
    }

    std::uint64_t container(Tag tag, const Value& value, std::size_t count) {
        if (count > std::numeric_limits<std::uint32_t>::max()) fail("too many members");
        const std::uint64_t index = objects_.size();
        const std::size_t perMember = tag == Tag::dictionary ? 2 : 1;
        objects_.push_back(Object{tag, static_cast<std::uint32_t>(count), refs_.size(), &value});
        refs_.resize(refs_.size() + count * perMember);
        size_ += 10 + count * perMember * 8;
        return index;
    }

    std::uint64_t add(const Value& value, int depth) {
        if (depth > kMaxDepth) fail("nested too deeply");
        size_ += 9;
        switch (value.kind()) {
            case Value::Kind::null:
                fail("null cannot be written");
            case Value::Kind::boolean:
                return scalar(Tag::boolean, *value.asBool() ? 1 : 0, &value, nullptr);
            case Value::Kind::integer:
                return scalar(Tag::integer, static_cast<std::uint64_t>(*value.asInteger()), &value, nullptr);
            case Value::Kind::real:
                return scalar(Tag::real, realBits(*value.asReal()), &value, nullptr);
            case Value::Kind::date: {
                const double seconds = value.asDate()->timeIntervalSinceReferenceDate;
                if (!std::isfinite(seconds)) fail("a date must be finite");
                return scalar(Tag::date, realBits(seconds), &value, nullptr);
            }
            case Value::Kind::text: {
                const std::string& text = *value.asText();
                checkText(text, "text");
                size_ += text.size() * 2;
                return scalar(Tag::text, 0, &value, &text);
            }
            case Value::Kind::data: {
                size_ += value.asData()->size();
                objects_.push_back(Object{Tag::data, 0, 0, &value});
                return objects_.size() - 1;
            }
            case Value::Kind::array: {
                const Array& array = *value.asArray();
                const std::uint64_t index = container(Tag::array, value, array.size());
                const std::uint64_t first = objects_[index].bits;
                for (std::size_t i = 0; i < array.size(); ++i) {
                    const std::uint64_t ref = add(array[i], depth + 1);
                    refs_[first + i] = ref;
                }
                return index;
            }
            case Value::Kind::dictionary: {
                const Dictionary& dictionary = *value.asDictionary();
                const std::size_t count = dictionary.size();
                const std::uint64_t index = container(Tag::dictionary, value, count);
                const std::uint64_t first = objects_[index].bits;
                std::size_t i = 0;
                for (const auto& [key, item] : dictionary) {
                    const std::uint64_t keyRef = addKey(key);
                    refs_[first + i] = keyRef;
                    const std::uint64_t valueRef = add(item, depth + 1);
                    refs_[first + count + i] = valueRef;
                    ++i;
                }
                return index;
            }
        }
        fail("unknown value kind");
    }

    // References and offsets may take 3 bytes; integers never do.
    static int neededBytes(std::uint64_t value) {
        if (value <= 0xff) return 1;
        if (value <= 0xffff) return 2;
        if (value <= 0xffffff) return 3;
        if (value <= 0xffffffffull) return 4;
        return 8;
    }

    static int log2Of(int bytes) { return bytes == 8 ? 3 : bytes == 4 ? 2 : bytes == 2 ? 1 : 0; }

    // libplist writes a real as a float when converting it there and back
    // gives the same double (infinities too, never NaN).
    static bool fitsFloat(double value) {
        if (std::isnan(value)) return false;
        if (std::isinf(value)) return true;
        if (std::fabs(value) > std::numeric_limits<float>::max()) return false;
        return static_cast<double>(static_cast<float>(value)) == value;
    }

    void bigEndian(std::uint64_t value, int bytes) {
        for (int i = bytes - 1; i >= 0; --i) out_.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }

    void integer(std::uint64_t value) {
        const int bytes = neededBytes(value) == 3 ? 4 : neededBytes(value);
        out_.push_back(static_cast<std::uint8_t>(0x10 | log2Of(bytes)));
        bigEndian(value, bytes);
    }

    // A marker with a count: in its low nibble below 15, else in an integer after it.
    void marker(std::uint8_t type, std::uint64_t count) {
        out_.push_back(static_cast<std::uint8_t>(type | (count < 15 ? count : 0x0f)));
        if (count >= 15) integer(count);
    }

    void text(const std::string& text) {
        const bool ascii =
            std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
        if (ascii) {
            marker(0x50, text.size());
            out_.insert(out_.end(), text.begin(), text.end());
            return;
        }
        // UTF-16 units, big-endian (the text is checked UTF-8).
        units_.clear();
        const auto* p = reinterpret_cast<const unsigned char*>(text.data());
        for (std::size_t i = 0; i < text.size();) {
            std::uint32_t cp;
            if (p[i] < 0x80) {
                cp = p[i++];
            } else if (p[i] < 0xe0) {
                cp = ((p[i] & 0x1fu) << 6) | (p[i + 1] & 0x3fu);
                i += 2;
            } else if (p[i] < 0xf0) {
                cp = ((p[i] & 0x0fu) << 12) | ((p[i + 1] & 0x3fu) << 6) | (p[i + 2] & 0x3fu);
                i += 3;
            } else {
                cp = ((p[i] & 0x07u) << 18) | ((p[i + 1] & 0x3fu) << 12) | ((p[i + 2] & 0x3fu) << 6) |
                     (p[i + 3] & 0x3fu);
                i += 4;
            }
            if (cp >= 0x10000) {
                cp -= 0x10000;
                units_.push_back(static_cast<std::uint16_t>(0xd800 + (cp >> 10)));
                units_.push_back(static_cast<std::uint16_t>(0xdc00 + (cp & 0x3ff)));
            } else {
                units_.push_back(static_cast<std::uint16_t>(cp));
            }
        }
        marker(0x60, units_.size());
        for (std::uint16_t unit : units_) bigEndian(unit, 2);
    }

    void real(double value, std::uint8_t type) {
        if (type == 0x20 && fitsFloat(value)) {
            const float single = static_cast<float>(value);
            std::uint32_t bits;
            std::memcpy(&bits, &single, sizeof bits);
            out_.push_back(0x22);
            bigEndian(bits, 4);
        } else {
            out_.push_back(static_cast<std::uint8_t>(type | 3));
            bigEndian(realBits(value), 8);
        }
    }

    Data emit() {
        const std::uint64_t count = objects_.size();
        const int refBytes = neededBytes(count);
        out_.reserve(size_ + count * 8 + 48);
        out_.insert(out_.end(), kBinaryMagic, kBinaryMagic + 8);
        for (Object& object : objects_) {
            object.offset = out_.size();
            switch (object.tag) {
                case Tag::boolean:
                    out_.push_back(object.bits ? 0x09 : 0x08);
                    break;
                case Tag::integer:
                    integer(object.bits);
                    break;
                case Tag::real:
                    real(*static_cast<const Value*>(object.item)->asReal(), 0x20);
                    break;
                case Tag::date:
                    real(static_cast<const Value*>(object.item)->asDate()->timeIntervalSinceReferenceDate, 0x30);
                    break;
                case Tag::text:
                case Tag::key:
                    text(textOf(object));
                    break;
                case Tag::data: {
                    const Data& data = *static_cast<const Value*>(object.item)->asData();
                    marker(0x40, data.size());
                    out_.insert(out_.end(), data.begin(), data.end());
                    break;
                }
                case Tag::array:
                case Tag::dictionary: {
                    const bool dictionary = object.tag == Tag::dictionary;
                    marker(dictionary ? 0xd0 : 0xa0, object.count);
                    const std::uint64_t refs = object.count * (dictionary ? 2u : 1u);
                    for (std::uint64_t k = 0; k < refs; ++k) bigEndian(refs_[object.bits + k], refBytes);
                    break;
                }
            }
        }
        const std::uint64_t table = out_.size();
        const int offsetBytes = neededBytes(table);
        // Longer documents cannot be read (libplist's sizes are 32 bits).
        if (table + count * offsetBytes + 32 > kMaxDocumentSize) fail("document too large");
        for (const Object& object : objects_) bigEndian(object.offset, offsetBytes);
        out_.insert(out_.end(), 6, 0);
        out_.push_back(static_cast<std::uint8_t>(offsetBytes));
        out_.push_back(static_cast<std::uint8_t>(refBytes));
        bigEndian(count, 8);
        bigEndian(0, 8);  // the top object
        bigEndian(table, 8);
        return std::move(out_);
    }

    std::vector<Object> objects_;
    std::vector<std::uint64_t> refs_;
    std::vector<std::uint32_t> slots_;  // open addressing: object index + 1, 0 when free
    std::vector<std::uint16_t> units_;
    std::size_t size_ = 0;  // what the objects will take, about
    Data out_;
};

std::uint64_t readBigEndian(const unsigned char* p, std::size_t bytes) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < bytes; ++i) value = (value << 8) | p[i];
    return value;
}

// ---- checks before libplist reads a document ----

// libplist follows a binary document's references recursively and copies
// every shared object once per reference, and it aborts on some malformed
// dictionary keys. So the whole object graph is checked first, without
// recursion: every reachable object lies between the header and the offset
// table, containers refer only to existing objects and never to themselves,
// dictionary keys are text without NUL characters (as all text must be),
// nesting stays within kMaxDepth, and the tree the graph reads as has a
// bounded number of values and of text and data bytes.
class BinaryCheck {
public:
    explicit BinaryCheck(std::string_view doc)
        : p_(reinterpret_cast<const unsigned char*>(doc.data())), size_(doc.size()) {}

    void run() {
        constexpr std::size_t kHeader = 8, kTrailer = 32;
        if (size_ < kHeader + kTrailer) fail("malformed binary document");
        const unsigned char* trailer = p_ + size_ - kTrailer;
        offsetSize_ = trailer[6];
        refSize_ = trailer[7];
        count_ = readBigEndian(trailer + 8, 8);
        const std::uint64_t top = readBigEndian(trailer + 16, 8);
        table_ = readBigEndian(trailer + 24, 8);
        if (offsetSize_ < 1 || offsetSize_ > 8 || refSize_ < 1 || refSize_ > 8) fail("malformed binary trailer");
        if (table_ <= kHeader || table_ > size_ - kTrailer) fail("offset table out of place");
        if (count_ == 0 || count_ > (size_ - kTrailer - table_) / offsetSize_) fail("object count out of range");
        if (top >= count_) fail("top object out of range");
        // Documents without shared containers read as at most one value per
        // reference; the bound leaves room for modest sharing on top of that.
        maxNodes_ = std::max<std::uint64_t>(std::uint64_t{1} << 16, std::uint64_t{8} * size_);
        // A few values may still each repeat a long text: bound the bytes too.
        maxBytes_ = std::max<std::uint64_t>(std::uint64_t{1} << 20, std::uint64_t{64} * size_);
        walk(top);
    }

private:
    enum : std::uint8_t { unseen, open, done };

    struct Object {
        unsigned type;
        std::uint64_t refs = 0;  // references that follow at `start`
        std::uint64_t start = 0;
        std::uint64_t bytes = 0;  // text or data bytes of its own
        bool dictionary = false;
    };

    struct Frame {
        std::uint64_t index;
        Object object;
        std::uint64_t next = 0;  // next reference to follow
    };

    std::uint64_t offsetOf(std::uint64_t index) const {
        const std::uint64_t at = readBigEndian(p_ + table_ + index * offsetSize_, offsetSize_);
        if (at < 8 || at >= table_) fail("object offset out of place");
        return at;
    }

    // Bytes [at, at + length) must lie before the offset table.
    void need(std::uint64_t at, std::uint64_t length) const {
        if (length > table_ - at) fail("object runs past the object area");
    }

    // The object's count: the low nibble, or an integer object after the marker.
    std::uint64_t lengthAt(std::uint64_t at, std::uint64_t& start) const {
        std::uint64_t count = p_[at] & 0x0f;
        start = at + 1;
        if (count != 0x0f) return count;
        need(start, 1);
        const unsigned marker = p_[start];
        if ((marker >> 4) != 0x1 || (marker & 0x0f) > 3) fail("malformed object length");
        const std::size_t width = std::size_t{1} << (marker & 0x03);
        need(start + 1, width);
        count = readBigEndian(p_ + start + 1, width);
        start += 1 + width;
        return count;
    }

    void checkText(std::uint64_t start, std::uint64_t count, std::uint64_t unit) const {
        if (count > (table_ - start) / unit) fail("object runs past the object area");
        for (std::uint64_t k = 0; k < count; ++k) {
            const unsigned char* c = p_ + start + k * unit;
            if (c[0] == 0 && (unit == 1 || c[1] == 0)) fail("text contains a NUL character");
        }
    }

    // Checks the object's own bytes; answers what it refers to.
    Object inspect(std::uint64_t index) const {
        const std::uint64_t at = offsetOf(index);
        Object object{static_cast<unsigned>(p_[at] >> 4)};
        const unsigned low = p_[at] & 0x0f;
        std::uint64_t start = 0;
        switch (object.type) {
            case 0x0:  // null, false, true, fill
                if (low != 0x0 && low != 0x8 && low != 0x9 && low != 0xf) fail("unknown object type");
                break;
            case 0x1:  // integers of 1, 2, 4, 8 or 16 bytes
                if (low > 4) fail("malformed integer");
                need(at + 1, std::uint64_t{1} << low);
                if (low == 4) {
                    // 128 bits: must still fit 64 signed bits.
                    const std::uint64_t high = readBigEndian(p_ + at + 1, 8);
                    const std::uint64_t lowBits = readBigEndian(p_ + at + 9, 8);
                    if (high != ((lowBits >> 63) ? ~std::uint64_t{0} : 0)) fail("integer out of range");
                }
                break;
            case 0x2:  // reals of 4 or 8 bytes
                if (low != 2 && low != 3) fail("malformed real");
                need(at + 1, std::uint64_t{1} << low);
                break;
            case 0x3:
                if (low != 3) fail("malformed date");
                need(at + 1, 8);
                break;
            case 0x4: {
                const std::uint64_t length = lengthAt(at, start);
                need(start, length);
                object.bytes = length;
                break;
            }
            case 0x5:
            case 0x6: {
                const std::uint64_t length = lengthAt(at, start);
                checkText(start, length, object.type == 0x6 ? 2 : 1);
                object.bytes = length * (object.type == 0x6 ? 2 : 1);
                break;
            }
            case 0x8:  // keyed-archive reference of 1 to 16 bytes
                need(at + 1, low + 1);
                break;
            case 0xA:  // arrays, and sets (read as arrays)
            case 0xC:
            case 0xD: {
                object.dictionary = object.type == 0xD;
                const std::uint64_t count = lengthAt(at, start);
                const std::uint64_t perEntry = object.dictionary ? 2 : 1;
                if (count > (table_ - start) / refSize_ / perEntry) fail("object runs past the object area");
                object.refs = count * perEntry;
                object.start = start;
                break;
            }
            default:
                fail("unknown object type");
        }
        return object;
    }

    std::uint64_t reference(const Object& object, std::uint64_t k) const {
        const std::uint64_t ref = readBigEndian(p_ + object.start + k * refSize_, refSize_);
        if (ref >= count_) fail("object reference out of range");
        return ref;
    }

    // Depth-first over the graph with an explicit stack. Each object is
    // inspected once; what it reads as (its height and number of values) is
    // kept for every further reference to it.
    void walk(std::uint64_t top) {
        std::vector<std::uint8_t> state(count_, unseen);
        std::vector<std::uint16_t> height(count_, 0);
        std::vector<std::uint64_t> nodes(count_, 0);
        std::vector<std::uint64_t> bytes(count_, 0);
        std::vector<Frame> stack;
        auto enter = [&](std::uint64_t index) {
            state[index] = open;
            stack.push_back(Frame{index, inspect(index)});
            if (stack.size() > kMaxDepth + 1) fail("nested too deeply");
        };
        enter(top);
        while (!stack.empty()) {
            Frame& frame = stack.back();
            if (frame.next < frame.object.refs) {
                const std::uint64_t k = frame.next++;
                const std::uint64_t child = reference(frame.object, k);
                const bool key = frame.object.dictionary && k < frame.object.refs / 2;
                if (key) {
                    const unsigned type = p_[offsetOf(child)] >> 4;
                    if (type != 0x5 && type != 0x6) fail("dictionary key is not text");
                }
                if (state[child] == open) fail("object refers to itself");
                if (state[child] == unseen) enter(child);
                continue;
            }
            // Every reference followed: sum up.
            std::uint64_t total = 1;
            std::uint64_t totalBytes = frame.object.bytes;
            std::uint16_t tallest = 0;
            for (std::uint64_t k = 0; k < frame.object.refs; ++k) {
                const std::uint64_t child = reference(frame.object, k);
                total += nodes[child];
                if (total > maxNodes_) fail("too many values once shared objects are expanded");
                totalBytes += bytes[child];
                if (totalBytes > maxBytes_) fail("too much text and data once shared objects are expanded");
                tallest = std::max<std::uint16_t>(tallest, static_cast<std::uint16_t>(height[child] + 1));
            }
            if (tallest > kMaxDepth) fail("nested too deeply");
            nodes[frame.index] = total;
            bytes[frame.index] = totalBytes;
            height[frame.index] = tallest;
            state[frame.index] = done;
            stack.pop_back();
        }
    }

    const unsigned char* p_;
    std::size_t size_;
    std::size_t offsetSize_ = 0, refSize_ = 0;
    std::uint64_t count_ = 0, table_ = 0, maxNodes_ = 0, maxBytes_ = 0;
};

// The value of an XML integer's text as libplist reads it: optional
// whitespace and sign, then digits (0x for hexadecimal, a leading 0 for
// octal) up to the first other character. Values outside 64 signed bits are
// refused; libplist would wrap them.
void checkXmlInteger(std::string_view text) {
    std::size_t i = 0;
    auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (i < text.size() && isSpace(text[i])) ++i;
    if (i == text.size()) return;
    bool negative = false;
    if (text[i] == '+' || text[i] == '-') negative = text[i++] == '-';
    unsigned base = 10;
    if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        base = 16;
        i += 2;
    } else if (i < text.size() && text[i] == '0') {
        base = 8;
    }
    auto digit = [&](char c) -> int {
        int d = -1;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
        return d >= 0 && static_cast<unsigned>(d) < base ? d : -1;
    };
    if (i == text.size() || digit(text[i]) < 0) fail("malformed integer");
    // The magnitude may reach 2^63 for negative values only.
    const std::uint64_t limit = negative ? std::uint64_t{1} << 63 : (std::uint64_t{1} << 63) - 1;
    std::uint64_t magnitude = 0;
    for (int d; i < text.size() && (d = digit(text[i])) >= 0; ++i) {
        if (magnitude > (limit - static_cast<std::uint64_t>(d)) / base) fail("integer out of range");
        magnitude = magnitude * base + static_cast<std::uint64_t>(d);
    }
}

// libplist's XML reader recurses once per open element and wraps integers
// outside 64 bits: documents nested deeper than we would read anyway, or with
// such integers, are refused before it sees them. Comments, CDATA sections,
// processing instructions and declarations hold no elements.
void checkXml(std::string_view text) {
    int depth = 0;
    // Skips the markup that starts at `i` if it is not an element; answers
    // where scanning resumes, or npos for an element tag.
    auto skipNonElement = [&](std::size_t i) -> std::size_t {
        const std::string_view rest = text.substr(i);
        auto past = [&](std::string_view close) {
            const std::size_t end = text.find(close, i);
            return end == std::string_view::npos ? text.size() : end + close.size();
        };
        if (rest.starts_with("<!--")) return past("-->");
        if (rest.starts_with("<![CDATA[")) return past("]]>");
        if (rest.starts_with("<?")) return past("?>");
        if (rest.starts_with("<!")) return past(">");
        return std::string_view::npos;
    };
    for (std::size_t i = text.find('<'); i != std::string_view::npos; i = text.find('<', i)) {
        if (const std::size_t resume = skipNonElement(i); resume != std::string_view::npos) {
            i = resume;
            continue;
        }
        const std::string_view rest = text.substr(i + 1);
        ++i;
        const bool closing = !rest.empty() && rest.front() == '/';
        const std::string_view name = closing ? rest.substr(1) : rest;
        const std::size_t end = rest.find('>');
        const bool empty = end != std::string_view::npos && end > 0 && rest[end - 1] == '/';  // <array/>
        if (closing || empty) {
            if (closing && (name.starts_with("array") || name.starts_with("dict") || name.starts_with("plist")))
                --depth;
            continue;
        }
        if (name.starts_with("array") || name.starts_with("dict") || name.starts_with("plist")) {
            if (++depth > kMaxDepth + 1) fail("nested too deeply");
        } else if (name.starts_with("integer") && end != std::string_view::npos &&
                   (name.size() == 7 || name[7] == '>' || name[7] == ' ' || name[7] == '\t' || name[7] == '\n' ||
                    name[7] == '\r')) {
            // The element's text, across comments and CDATA sections.
            std::string content;
            std::size_t at = i + end + 1;
            for (;;) {
                const std::size_t open = text.find('<', at);
                content.append(text.substr(at, open == std::string_view::npos ? std::string_view::npos : open - at));
                if (open == std::string_view::npos) break;
                const std::string_view markup = text.substr(open);
                if (markup.starts_with("<![CDATA[")) {
                    const std::size_t close = text.find("]]>", open);
                    if (close == std::string_view::npos) break;
                    content.append(text.substr(open + 9, close - open - 9));
                    at = close + 3;
                } else if (markup.starts_with("<!--")) {
                    const std::size_t close = text.find("-->", open);
                    if (close == std::string_view::npos) break;
                    at = close + 3;
                } else {
                    break;
                }
            }
            checkXmlInteger(content);
        }
    }
}

}  // namespace

Value parse(std::string_view bytes) {
    if (bytes.empty()) fail("empty document");
    if (bytes.size() > kMaxDocumentSize) fail("document too large");
    const auto length = static_cast<std::uint32_t>(bytes.size());
    const bool binary = plist_is_binary(bytes.data(), length) != 0;
    if (binary)
        BinaryCheck(bytes).run();
    else
        checkXml(bytes);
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
    if (format == Format::binary) return BinaryWriter().write(value);
    Node root = toNode(value, 0);
    char* bytes = nullptr;
    std::uint32_t length = 0;
    plist_to_xml(root.get(), &bytes, &length);
    std::unique_ptr<char, decltype(&plist_to_xml_free)> owned(bytes, &plist_to_xml_free);
    if (!bytes) fail("cannot write XML document");
    return Data(bytes, bytes + length);
}

}  // namespace bedrock::plist
