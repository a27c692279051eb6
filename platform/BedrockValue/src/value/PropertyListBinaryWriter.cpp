/*
 * Serializes a value tree into a binary property list in two passes. add() walks the tree and
 * gives values and keys an index in objects_, with each container's members as indexes in refs_;
 * emit() then writes the objects in index order, followed by the offset table and the trailer. The
 * passes are separate because the width of a reference depends on the final object count. Objects
 * point into the tree instead of copying it, so the tree must stay unchanged until emit() returns.
 * A writer serves one document, as its tables are not cleared.
 */
#include "PropertyListBinaryWriter.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "PropertyListRules.hpp"

namespace bedrock::plist::detail {
namespace {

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
        // The root goes in first and so gets index 0, which emit() names as the top object.
        add(root, 0);
        return emit();
    }

private:
    // Keys and texts are written alike, but their tags differ because item points to a std::string
    // for a key and to a Value for a text.
    enum class Tag : std::uint8_t { boolean, integer, real, date, text, key, data, array, dictionary };

    struct Object {
        Tag tag;
        std::uint32_t count = 0;     // containers: members
        // Stays 0 for keys, texts and data; keys and texts are compared by their characters
        // instead.
        std::uint64_t bits = 0;      // scalars: the value's bits; containers: the first reference
        const void* item = nullptr;  // the Value, or a key's std::string
        // Set by emit() just before the object is written, then read for the offset table.
        std::uint64_t offset = 0;
    };

    static bool shared(Tag tag) { return tag < Tag::data; }

    // Comparing bits instead of numbers keeps 0.0 and -0.0 apart and lets a NaN match another with
    // the same bits.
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
        // The tag takes part so that, for instance, the integer 1 and the boolean true start at
        // different slots. grow() hashes again from the stored object, so the result may depend on
        // nothing but tag, bits and text.
        return static_cast<std::size_t>((h ^ (h >> 29)) * 31 + static_cast<unsigned>(tag));
    }

    bool same(const Object& object, Tag tag, std::uint64_t bits, const std::string* text) const {
        // The tag test comes first: textOf() is valid for keys and texts alone.
        if (object.tag != tag) return false;
        return text ? textOf(object) == *text : object.bits == bits;
    }

    // The index of the scalar's object: an equal one written before, or a new one.
    std::uint64_t scalar(Tag tag, std::uint64_t bits, const void* item, const std::string* text) {
        // Keeps at least half the slots free, which the probe loop below relies on to end. The
        // first call finds 0 slots, fewer than 2, and makes 32; these last until 16 objects exist,
        // when 34 are wanted and the table doubles to 64.
        if (slots_.size() < 2 * (objects_.size() + 1)) grow();
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t i = hashOf(tag, bits, text) & mask;; i = (i + 1) & mask) {
            if (slots_[i] == 0) {
                // Records the index the object will get from the push_back below, plus one.
                // Nothing may be added to objects_ in between.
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
        // Sizes run 32, 64, 128 and so on; they must stay powers of two because the mask replaces
        // a division.
        slots_.assign(std::max<std::size_t>(32, old.size() * 2), 0);
        const std::size_t mask = slots_.size() - 1;
        for (std::uint32_t slot : old) {
            if (slot == 0) continue;
            const Object& object = objects_[slot - 1];
            const bool text = object.tag == Tag::text || object.tag == Tag::key;
            // Entries are known to differ from one another, so a free slot is all that is looked
            // for, without calling same().
            std::size_t i = hashOf(object.tag, object.bits, text ? &textOf(object) : nullptr) & mask;
            while (slots_[i] != 0) i = (i + 1) & mask;
            slots_[i] = slot;
        }
    }

    std::uint64_t addKey(const std::string& key) {
        checkText(key, "key");
        // Two bytes for each UTF-8 byte is the most a text takes, as an ASCII character among
        // others becomes one 2-byte unit. The 10 leaves room for the marker and a long count.
        size_ += key.size() * 2 + 10;
        return scalar(Tag::key, 0, &key, &key);
    }

    std::uint64_t container(Tag tag, const Value& value, std::size_t count) {
        if (count > std::numeric_limits<std::uint32_t>::max()) fail("too many members");
        const std::uint64_t index = objects_.size();
        const std::size_t perMember = tag == Tag::dictionary ? 2 : 1;
        // The container takes its index and its block in refs_ before its members are added, so
        // nested blocks land behind it. For [[1], 2] the outer array is object 0 with block 0 to
        // 1, the inner one object 1 with block 2, the integers are objects 2 and 3, and refs_ ends
        // as 1, 3, 2.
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
                // Unlike dates, reals may be NaN or infinite.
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
                // Kept as a number, because the recursive add() can reallocate both objects_ and
                // refs_ and would leave a pointer or reference dangling.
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
                    // Key references fill the first half of the block and value references the
                    // second, as the format wants them. {"a": 1, "b": 1} gives objects 0
                    // (dictionary), 1 ("a"), 2 (the integer) and 3 ("b"), and the block 1, 3, 2, 2
                    // with the integer shared.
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
        // Must come before the cast below: converting a double beyond float's range is undefined.
        // After it, 0.5 survives the round trip and 0.1 does not.
        if (std::fabs(value) > std::numeric_limits<float>::max()) return false;
        return static_cast<double>(static_cast<float>(value)) == value;
    }

    void bigEndian(std::uint64_t value, int bytes) {
        for (int i = bytes - 1; i >= 0; --i) out_.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }

    void integer(std::uint64_t value) {
        // The marker stores the width as a power of two, so 3 bytes round up to 4. 300 becomes 11
        // 01 2c in hexadecimal, and 70000 becomes 12 00 01 11 70.
        const int bytes = neededBytes(value) == 3 ? 4 : neededBytes(value);
        out_.push_back(static_cast<std::uint8_t>(0x10 | log2Of(bytes)));
        bigEndian(value, bytes);
    }

    // A marker with a count: in its low nibble below 15, else in an integer after it.
    void marker(std::uint8_t type, std::uint64_t count) {
        // A text of 14 ASCII characters starts with 5e; one of 15 starts with 5f 10 0f, where the
        // nibble f announces the integer.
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
        // The decoder reads continuation bytes without a bounds test, relying on checkText having
        // passed in add() or addKey().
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
                // Characters beyond 16 bits become a surrogate pair: U+1F600 leaves 0xf600, which
                // splits into 0xd83d and 0xde00.
                cp -= 0x10000;
                units_.push_back(static_cast<std::uint16_t>(0xd800 + (cp >> 10)));
                units_.push_back(static_cast<std::uint16_t>(0xdc00 + (cp & 0x3ff)));
            } else {
                units_.push_back(static_cast<std::uint16_t>(cp));
            }
        }
        // The count is in 16-bit units, with a pair counting as two, so the text has to be
        // converted before its marker can be written.
        marker(0x60, units_.size());
        for (std::uint16_t unit : units_) bigEndian(unit, 2);
    }

    void real(double value, std::uint8_t type) {
        // Dates come with type 0x30 and keep 8 bytes even when a float would hold them; the
        // reading check refuses any other width.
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
        // Sized by the count and not by the highest index: 256 objects take 2-byte references
        // although index 255 would fit in one.
        const int refBytes = neededBytes(count);
        // A guess to avoid regrowing; the output is still right if it falls short.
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
        // Every object starts before the table, so the width that holds the table's position holds
        // every offset.
        const int offsetBytes = neededBytes(table);
        // Longer documents cannot be read (libplist's sizes are 32 bits).
        if (table + count * offsetBytes + 32 > kMaxDocumentSize) fail("document too large");
        for (const Object& object : objects_) bigEndian(object.offset, offsetBytes);
        // The trailer is 32 bytes: six zeros, the two widths, then three 8-byte numbers.
        // BinaryCheck finds the widths at bytes 6 and 7 from its start.
        out_.insert(out_.end(), 6, 0);
        out_.push_back(static_cast<std::uint8_t>(offsetBytes));
        out_.push_back(static_cast<std::uint8_t>(refBytes));
        bigEndian(count, 8);
        bigEndian(0, 8);  // the top object
        bigEndian(table, 8);
        // A member is not moved implicitly on return; without std::move the whole document would
        // be copied.
        return std::move(out_);
    }

    std::vector<Object> objects_;
    std::vector<std::uint64_t> refs_;
    std::vector<std::uint32_t> slots_;  // open addressing: object index + 1, 0 when free
    // Scratch space for text(), a member so that its memory is reused from one text to the next.
    std::vector<std::uint16_t> units_;
    std::size_t size_ = 0;  // what the objects will take, about
    Data out_;
};

}  // namespace

Data writeBinary(const Value& root) {
    // A fresh writer for each call, so no objects carry over between documents.
    return BinaryWriter().write(root);
}

}  // namespace bedrock::plist::detail
