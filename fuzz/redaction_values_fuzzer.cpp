// The log's secret scanner with a secret planted inside a value, in each shape
// the scan knows, behind fuzzed bytes holding every character that does not
// end that shape (a header's value has no line break, a JSON string's bytes
// are escaped at its depth, an element's have no "<", a form field's no "&",
// "#" or blank, ...): raw, or written by the program's own encoders (a query
// value, a URL's user part). The shapes (redaction_shapes.hpp) also write a
// name in another spelling or encoded, a credential after a scheme or a
// private key as a name's value, JSON's white space around a colon, and an
// element with a prefix and attributes (a dotted prefix, white space before
// them), a credential after its scheme in an unquoted JSON value, a secret's
// name before "://" or read as another's value, a field encoded inside a
// value, a name in brackets encoded many levels deep, an element with one
// of its own tag nested in it, and any of these after an element of a
// secret's name opened in a string or after a kept sentence on its line. A value ends only
// where its shape ends, so
// whatever the bytes, the secret never comes out whole (unless the bytes hold
// it), and a second pass changes nothing. With the first byte's top bit set,
// the text is one the logger cut: it ends in the cut note, and the secret (or
// its first 6 to 16 characters) runs to the cut; none of it may show, also
// where the value's bytes before it hold what would end it before the cut
// in a whole text (a tag in an element, a quote in a supplicant's
// passphrase), as its end is past the cut. A text not cut may end in a note
// of a scan that ran out, as any logged text may: it is text, and changes
// nothing of the above.
//
// Input: <shape> <variant> <before>[\0<after>[\0<lead>[\0<tail>]]]
//   shape:   the low six bits pick the shape (60 to 63 shapes 10 to 13, 54
//            to 58 shapes 14 to 18, 48 to 53 shapes 19 to 24, 59 shape 25,
//            47 shape 26, 45 shape 27, 44 shape 28, any other value its
//            remainder by ten),
//            bit 6 an option of it, bit 7 the cut
//   variant: the low four bits pick the name (a supplicant's setting from the
//            low three, SET_CRED with the fourth), the high four how much of
//            the secret a cut text holds (a text not cut: odd ends it in a
//            note of a scan that ran out, of up to 15 digits)
//   before, after: the value's bytes before and after the secret
//   lead:    text before the shape: a member or field before it, or an earlier
//            line; in shapes 14 to 18 and 21 to 24, what chooses the name's
//            spelling, the form of the credential or field, the white space,
//            the attributes or the levels; in shape 25, the shape after the
//            element (its first byte), then that shape's lead; in shape 28,
//            the shape after the kept sentence (its first byte, bit 7 a name
//            in camelCase or upper case), then that shape's lead; in shape 27,
//            the bytes before the nested element (its length's parity puts
//            the secret on the next line)
//   tail:    text on a line after the shape (its length's parity puts shape
//            14's JSON member inside a string; in shape 28 its length picks
//            the kept sentence)
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "Chronicle/LogEntry.hpp"
#include "Chronicle/Redaction.hpp"
#include "redaction_shapes.hpp"

namespace {

using namespace redaction_shapes;

std::size_t occurrences(std::string_view text, std::string_view piece) {
    std::size_t count = 0;
    for (std::size_t at = text.find(piece); at != std::string_view::npos; at = text.find(piece, at + 1)) ++count;
    return count;
}

// Says what failed, on what text, then stops the run.
[[noreturn]] void fail(const char* what, const std::string& text, const std::string& shown) {
    std::fprintf(stderr, "%s\ntext:  %s\nshown: %s\n", what, text.c_str(), shown.c_str());
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const std::string_view bytes(reinterpret_cast<const char*>(data) + 2, size - 2);
    std::vector<std::string_view> fields;
    for (std::size_t start = 0;;) {
        const std::size_t zero = bytes.find('\0', start);
        fields.push_back(bytes.substr(start, zero - start));
        if (zero == std::string_view::npos || fields.size() == 4) break;
        start = zero + 1;
    }
    fields.resize(4);

    const bool cut = (data[0] & 0x80) != 0;
    Parts parts;
    parts.before = fields[0];
    parts.after = fields[1];
    parts.lead = fields[2];
    parts.tail = fields[3];
    parts.hasLead = !fields[2].empty();
    parts.option = (data[0] & 0x40) != 0;
    parts.name = kNames[data[1] & 0x0f];
    parts.setting = kSettings[(data[1] & 0x07) % std::size(kSettings)];
    parts.credential = (data[1] & 0x08) != 0;
    parts.cut = cut;
    const Planted around = planted((data[0] & 0x3f) == 59 ? 25 : shapeOf(data[0]), parts);

    if (!cut) {
        std::string text = around.head + std::string(kSecret) + around.rest;
        if (!parts.tail.empty()) text += "\n" + std::string(parts.tail);
        if ((data[1] & 0x10) != 0) text += "…<unscanned, " + std::string(1 + (data[1] >> 5) * 2, '9') + " bytes>";
        const std::string shown = chronicle::redactingSecrets(text);
        if (chronicle::redactingSecrets(shown) != shown) fail("a second pass changed it", text, shown);
        if (occurrences(text, kSecret) == 1 && shown.find(kSecret) != std::string::npos)
            fail("the secret shows", text, shown);
        return 0;
    }

    // Cut by the logger within the secret or just after it.
    const std::string_view held = kSecret.substr(0, 6 + (data[1] >> 4) % (kSecret.size() - 5));
    chronicle::LogEntry entry;
    entry.text = around.head + std::string(held) + "…<cut, " + std::to_string(1 + (data[1] >> 4)) + " bytes>";
    const std::string text = entry.text;
    chronicle::redactSecrets(entry);
    const std::string shown = entry.text;
    chronicle::redactSecrets(entry);
    if (entry.text != shown) fail("a second pass changed it", text, shown);
    if (occurrences(text, held) == 1 && shown.find(held) != std::string::npos) fail("the secret shows", text, shown);
    return 0;
}
