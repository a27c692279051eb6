// JSON text for the value tree: a SAX reader that builds Values directly (so
// keys keep document order and no intermediate tree is made) and a writer.

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "BedrockValue/TextFormats.hpp"

namespace bedrock::json {
namespace {

// Deeper documents are refused: the value tree and its users recurse.
constexpr std::size_t kMaxDepth = 512;

// Receives nlohmann's SAX events and assembles the tree on a stack of open containers. The reader
// finds these methods by name and signature, so they must keep both; returning false from one
// stops the parse.
class ValueBuilder {
public:
    using Json = nlohmann::json;

    bool null() { return add(Value()); }
    bool boolean(bool value) { return add(Value(value)); }
    bool number_integer(Json::number_integer_t value) { return add(Value(static_cast<long long>(value))); }
    // The reader sends non-negative integers here and negative ones to number_integer(). Up to
    // 9223372036854775807 the value stays an integer; from 9223372036854775808 on it becomes a
    // real and may lose low digits.
    bool number_unsigned(Json::number_unsigned_t value) {
        if (value <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return add(Value(static_cast<long long>(value)));
        return add(Value(static_cast<double>(value)));
    }
    bool number_float(Json::number_float_t value, const std::string& text) {
        if (!std::isfinite(value)) return fail("number out of range: " + text);
        return add(Value(static_cast<double>(value)));
    }
    bool string(std::string& value) { return add(Value(std::move(value))); }
    bool binary(Json::binary_t&) { return fail("binary values are not JSON"); }

    bool start_object(std::size_t) { return open(Value(Dictionary())); }
    // The name waits in the object's own frame until its value is complete. For a nested container
    // that is when it closes, with the parent's frame on top again.
    bool key(std::string& key) {
        frames_.back().key = std::move(key);
        return true;
    }
    bool end_object() { return close(); }
    bool start_array(std::size_t) { return open(Value(Array())); }
    bool end_array() { return close(); }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) {
        return fail(error.what());
    }

    // Moves the tree out, so call it once, after a successful parse.
    Value result() { return std::move(root_); }
    const std::string& error() const { return error_; }

private:
    struct Frame {
        Value container;
        std::string key;  // pending member name while inside an object
    };

    // With no open container the value is the document itself, as for the text 5. Otherwise it
    // goes into the innermost container, under the pending key or at the array's end.
    bool add(Value value) {
        if (frames_.empty()) {
            root_ = std::move(value);
            return true;
        }
        Frame& top = frames_.back();
        if (Dictionary* dict = top.container.asDictionary())
            dict->set(std::move(top.key), std::move(value));  // a repeated key: the last one wins
        else
            top.container.asArray()->push_back(std::move(value));
        return true;
    }

    bool open(Value container) {
        // The size counts containers already open, so 512 levels pass and the 513th is refused.
        if (frames_.size() >= kMaxDepth) return fail("nesting deeper than " + std::to_string(kMaxDepth) + " levels");
        frames_.push_back(Frame{std::move(container), {}});
        return true;
    }

    bool close() {
        // The container is moved out before its frame is popped, and add() runs after the pop so
        // that it lands in the parent.
        Value done = std::move(frames_.back().container);
        frames_.pop_back();
        return add(std::move(done));
    }

    bool fail(std::string message) {
        // The first message wins, so a later report cannot hide the cause.
        if (error_.empty()) error_ = std::move(message);
        return false;
    }

    std::vector<Frame> frames_;
    Value root_;
    std::string error_;
};

// Appends the text of one tree to out_, recursing through write(). It keeps a reference to the
// options, which must outlive it.
class Writer {
public:
    explicit Writer(const WriteOptions& options) : options_(options) {}

    void write(const Value& value, int depth) {
        switch (value.kind()) {
            case Value::Kind::null:
                out_ += "null";
                break;
            case Value::Kind::boolean:
                out_ += *value.asBool() ? "true" : "false";
                break;
            case Value::Kind::integer:
                writeInteger(*value.asInteger());
                break;
            case Value::Kind::real:
                writeReal(*value.asReal());
                break;
            case Value::Kind::text:
                writeString(*value.asText());
                break;
            case Value::Kind::data:
                // detail::encodeTree turns data and dates into other kinds for JSON; a tree that
                // skips that step ends in these errors.
                throw FormatError("JSON cannot hold data values");
            case Value::Kind::date:
                throw FormatError("JSON cannot hold date values");
            case Value::Kind::array:
                writeArray(*value.asArray(), depth);
                break;
            case Value::Kind::dictionary:
                writeDictionary(*value.asDictionary(), depth);
                break;
        }
    }

    std::string take() { return std::move(out_); }

private:
    void writeInteger(std::int64_t value) {
        char buffer[32];
        auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
        out_.append(buffer, result.ptr);
    }

    // Shortest text that reads back as the same double; whole numbers keep a
    // ".0" so they read back as reals, not integers.
    void writeReal(double value) {
        if (!std::isfinite(value)) throw FormatError("JSON cannot hold non-finite numbers");
        char buffer[64];
        auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
        std::string_view text(buffer, static_cast<std::size_t>(result.ptr - buffer));
        out_ += text;
        // 3.0 prints as "3" and gains the suffix; "1e+30" already reads back as a real, and ".0"
        // after an exponent would not be valid JSON.
        if (text.find_first_of(".e") == std::string_view::npos) out_ += ".0";
    }

    void writeString(const std::string& text) {
        // Checked up front, so the loop can copy bytes from 0x80 up unchanged.
        if (!isValidUTF8(text)) throw FormatError("text is not valid UTF-8");
        out_ += '"';
        for (char c : text) {
            switch (c) {
                case '"':
                    out_ += "\\\"";
                    break;
                case '\\':
                    out_ += "\\\\";
                    break;
                case '\b':
                    out_ += "\\b";
                    break;
                case '\f':
                    out_ += "\\f";
                    break;
                case '\n':
                    out_ += "\\n";
                    break;
                case '\r':
                    out_ += "\\r";
                    break;
                case '\t':
                    out_ += "\\t";
                    break;
                case '/':
                    if (options_.escapeSlashes) out_ += '\\';
                    out_ += '/';
                    break;
                default:
                    if (static_cast<unsigned char>(c) < 0x20) {
                        char buffer[8];
                        std::snprintf(buffer, sizeof buffer, "\\u%04x", static_cast<unsigned>(c));
                        out_ += buffer;
                    } else {
                        out_ += c;
                    }
            }
        }
        out_ += '"';
    }

    void writeArray(const Array& array, int depth) {
        // Empty containers stay on one line even in pretty output.
        if (array.empty()) {
            out_ += "[]";
            return;
        }
        out_ += '[';
        bool first = true;
        for (const Value& element : array) {
            if (!first) out_ += ',';
            first = false;
            newline(depth + 1);
            write(element, depth + 1);
        }
        newline(depth);
        out_ += ']';
    }

    void writeDictionary(const Dictionary& dict, int depth) {
        if (dict.empty()) {
            out_ += "{}";
            return;
        }
        // Pointers are sorted instead of entries, so the dictionary keeps its own order. The
        // comparison is by bytes: "B" comes before "a", and "10" before "9".
        std::vector<const Dictionary::Entry*> entries;
        entries.reserve(dict.size());
        for (const auto& entry : dict) entries.push_back(&entry);
        if (options_.sortedKeys)
            std::sort(entries.begin(), entries.end(), [](auto* a, auto* b) { return a->first < b->first; });
        out_ += '{';
        bool first = true;
        for (const auto* entry : entries) {
            if (!first) out_ += ',';
            first = false;
            newline(depth + 1);
            writeString(entry->first);
            out_ += options_.pretty ? " : " : ":";
            write(entry->second, depth + 1);
        }
        newline(depth);
        out_ += '}';
    }

    // Does nothing in compact output. Pretty output indents by two spaces a level, so a member of
    // the outermost object starts after two spaces and the closing brace, written at depth 0,
    // after none.
    void newline(int depth) {
        if (!options_.pretty) return;
        out_ += '\n';
        out_.append(static_cast<std::size_t>(depth) * 2, ' ');
    }

    // Decodes each sequence to check its code point. For C3 A9 the lead byte gives 3, and 3 * 64 +
    // 0x29 is 0xE9.
    static bool isValidUTF8(const std::string& text) {
        const auto* p = reinterpret_cast<const unsigned char*>(text.data());
        const auto* end = p + text.size();
        while (p < end) {
            unsigned char c = *p;
            if (c < 0x80) {
                ++p;
                continue;
            }
            int length;
            std::uint32_t codePoint;
            if ((c & 0xE0) == 0xC0)
                length = 2, codePoint = c & 0x1F;
            else if ((c & 0xF0) == 0xE0)
                length = 3, codePoint = c & 0x0F;
            else if ((c & 0xF8) == 0xF0)
                length = 4, codePoint = c & 0x07;
            else
                return false;
            // Tested before the continuation bytes are read, so a sequence cut off at the end is
            // refused without reading past it.
            if (end - p < length) return false;
            for (int i = 1; i < length; ++i) {
                if ((p[i] & 0xC0) != 0x80) return false;
                codePoint = (codePoint << 6) | (p[i] & 0x3F);
            }
            // Smallest code point for each length, indexed by length; entries 0 and 1 are unused.
            // C0 AF decodes to 0x2F, below 0x80, and is refused as overlong.
            static constexpr std::uint32_t kMinimum[] = {0, 0, 0x80, 0x800, 0x10000};
            if (codePoint < kMinimum[length] || codePoint > 0x10FFFF) return false;
            // UTF-16 surrogates are not characters on their own.
            if (codePoint >= 0xD800 && codePoint <= 0xDFFF) return false;
            p += length;
        }
        return true;
    }

    const WriteOptions& options_;
    std::string out_;
};

}  // namespace

Value parse(std::string_view text) {
    // No JSON text holds a NUL byte (in a string it is written escaped);
    // the reader would take one after a value for the text's end.
    if (const std::size_t nul = text.find('\0'); nul != std::string_view::npos)
        throw FormatError("not valid JSON: a NUL byte at offset " + std::to_string(nul));
    ValueBuilder builder;
    bool ok = false;
    try {
        // The reader must use up the whole text: further content after the first value counts as
        // an error.
        ok = nlohmann::json::sax_parse(text.begin(), text.end(), &builder);
    } catch (const std::exception& error) {
        throw FormatError(std::string("not valid JSON: ") + error.what());
    }
    // A false result follows a handler that called fail(), so the builder holds the reason.
    if (!ok) throw FormatError("not valid JSON: " + builder.error());
    return builder.result();
}

// Starts at depth 0. A value the Writer refuses leaves as FormatError, with no partial text
// returned.
std::string serialize(const Value& value, const WriteOptions& options) {
    Writer writer(options);
    writer.write(value, 0);
    return writer.take();
}

}  // namespace bedrock::json
