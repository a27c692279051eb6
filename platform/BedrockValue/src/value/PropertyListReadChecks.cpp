#include "PropertyListReadChecks.hpp"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "BedrockValue/TextFormats.hpp"
#include "PropertyListRules.hpp"

namespace bedrock::plist::detail {
namespace {

std::uint64_t readBigEndian(const unsigned char* p, std::size_t bytes) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < bytes; ++i) value = (value << 8) | p[i];
    return value;
}

// libplist follows a binary document's references recursively and copies
// every shared object once per reference, and it aborts on some malformed
// dictionary keys. So the whole object graph is checked first, without
// recursion: every reachable object lies between the header and the offset
// table, containers refer only to existing objects and never to themselves,
// dictionary keys are text without NUL characters (as all text must be),
// nesting stays within kMaxDepth, and the tree the graph reads as stays
// within maximumValueCount values and maximumTextAndDataBytes of text and
// data, however long the document.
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
                if (total > maximumValueCount)
                    fail("more than " + std::to_string(maximumValueCount) + " values once shared objects are expanded");
                totalBytes += bytes[child];
                if (totalBytes > maximumTextAndDataBytes)
                    fail("more than " + std::to_string(maximumTextAndDataBytes >> 20) +
                         " MiB of text and data once shared objects are expanded");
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
    std::uint64_t count_ = 0, table_ = 0;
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
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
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

}  // namespace

void checkBinaryDocument(std::string_view bytes) {
    BinaryCheck(bytes).run();
}

// libplist's XML reader recurses once per open element and wraps integers
// outside 64 bits: documents nested deeper than we would read anyway, or with
// such integers, are refused before it sees them. Comments, CDATA sections,
// processing instructions and declarations hold no elements.
void checkXmlDocument(std::string_view text) {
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

}  // namespace bedrock::plist::detail
