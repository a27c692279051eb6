#pragma once
// Hand-assembled binary property lists for tests of the readers: well-formed
// ones with shapes writers never produce, and hostile ones.
//
//   BinaryPlist doc;
//   doc.add(array({1}));
//   doc.add(ascii("x"));
//   std::string bytes = doc.bytes();

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace vitrine::testing::bplist {

inline std::string bigEndian(std::uint64_t value, unsigned width) {
    std::string out;
    for (unsigned i = width; i-- > 0;) out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
    return out;
}

// A marker byte with its count: in the low nibble, or as a following integer.
inline std::string marker(unsigned type, std::uint64_t count) {
    if (count < 15) return std::string(1, static_cast<char>((type << 4) | count));
    std::string out(1, static_cast<char>((type << 4) | 0x0f));
    out += '\x13';
    out += bigEndian(count, 8);
    return out;
}

inline std::string ascii(const std::string& text) {
    return marker(0x5, text.size()) + text;
}

// UTF-16 text from code units.
inline std::string utf16(std::initializer_list<std::uint16_t> units) {
    std::string out = marker(0x6, units.size());
    for (std::uint16_t unit : units) out += bigEndian(unit, 2);
    return out;
}

inline std::string integer(std::int64_t value) {
    return "\x13" + bigEndian(static_cast<std::uint64_t>(value), 8);
}

// An array or dictionary (keys first, then values) of object references.
inline std::string references(unsigned type, std::uint64_t count, const std::vector<std::uint64_t>& refs,
                              unsigned refSize) {
    std::string out = marker(type, count);
    for (std::uint64_t ref : refs) out += bigEndian(ref, refSize);
    return out;
}

class BinaryPlist {
public:
    explicit BinaryPlist(unsigned refSize = 1) : refSize_(refSize) {}

    unsigned refSize() const { return refSize_; }

    // Appends an object; answers its index.
    std::uint64_t add(const std::string& object) {
        offsets_.push_back(kHeader + body_.size());
        body_ += object;
        return offsets_.size() - 1;
    }
    std::uint64_t addArray(const std::vector<std::uint64_t>& items) {
        return add(references(0xA, items.size(), items, refSize_));
    }
    std::uint64_t addDictionary(const std::vector<std::uint64_t>& keys, const std::vector<std::uint64_t>& values) {
        std::vector<std::uint64_t> refs = keys;
        refs.insert(refs.end(), values.begin(), values.end());
        return add(references(0xD, keys.size(), refs, refSize_));
    }

    // Overrides what the trailer and offset table would otherwise say.
    std::vector<std::uint64_t>& offsets() { return offsets_; }
    std::uint64_t top = 0;
    std::uint64_t* objectCount = nullptr;
    std::uint64_t* tableOffset = nullptr;
    unsigned offsetSize = 0;  // 0: the smallest that fits

    std::string bytes() const {
        const std::uint64_t table = kHeader + body_.size();
        unsigned width = offsetSize;
        if (width == 0) {
            width = 1;
            while (width < 8 && table >> (8 * width) != 0) width *= 2;
        }
        std::string out = "bplist00" + body_;
        for (std::uint64_t offset : offsets_) out += bigEndian(offset, width);
        out += std::string(6, '\0');
        out.push_back(static_cast<char>(width));
        out.push_back(static_cast<char>(refSize_));
        out += bigEndian(objectCount ? *objectCount : offsets_.size(), 8);
        out += bigEndian(top, 8);
        out += bigEndian(tableOffset ? *tableOffset : table, 8);
        return out;
    }

private:
    static constexpr std::uint64_t kHeader = 8;
    unsigned refSize_;
    std::string body_;
    std::vector<std::uint64_t> offsets_;
};

// A dictionary whose only key object lies inside the header (57 bytes).
inline std::string keyInsideHeader() {
    BinaryPlist doc;
    doc.addDictionary({1}, {2});
    doc.add(ascii("x"));
    doc.add(ascii("greeting"));
    doc.offsets()[1] = 0;
    return doc.bytes();
}

// `depth` arrays, each holding the next; the innermost is empty.
inline std::string nestedArrays(std::uint64_t depth) {
    BinaryPlist doc(4);
    for (std::uint64_t i = 0; i + 1 < depth; ++i) doc.addArray({i + 1});
    doc.addArray({});
    return doc.bytes();
}

// `levels` arrays, each referring twice to the next, over one text: read as a
// tree it holds 2^(levels + 1) - 1 values. 32 levels make 594 bytes.
inline std::string doublyReferencingChain(std::uint64_t levels = 32) {
    BinaryPlist doc;
    for (std::uint64_t i = 0; i < levels; ++i) doc.addArray({i + 1, i + 1});
    doc.add(ascii(std::string(382, 'x')));
    return doc.bytes();
}

// `levels` arrays, each referring twice to the next, over one text of
// `textLength` characters: 2^(levels + 1) - 1 values and 2^levels copies of
// the text when read as a tree. Data no object refers to pads the document
// to `size` bytes.
inline std::string paddedDoublyReferencingChain(std::uint64_t levels, std::size_t textLength, std::size_t size) {
    const auto build = [&](std::size_t padding) {
        BinaryPlist doc;
        for (std::uint64_t i = 0; i < levels; ++i) doc.addArray({i + 1, i + 1});
        doc.add(ascii(std::string(textLength, 'x')));
        doc.add(marker(0x4, padding) + std::string(padding, 'p'));
        return doc.bytes();
    };
    const std::size_t padding = size - build(0).size();
    // Less the padding object's marker and offset.
    return build(padding - (build(padding).size() - size));
}

}  // namespace vitrine::testing::bplist
