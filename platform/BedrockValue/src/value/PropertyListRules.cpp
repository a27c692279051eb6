/*
 * Raises the property-list FormatError and checks text by decoding it one UTF-8 sequence at a
 * time. The first bad byte ends the check through fail, which never returns, so the decoder needs
 * no error path of its own.
 */
#include "PropertyListRules.hpp"

#include "BedrockValue/TextFormats.hpp"

namespace bedrock::plist::detail {

void fail(const std::string& what) {
    throw FormatError("property list: " + what);
}

void checkText(const std::string& text, const char* what) {
    // NUL is valid UTF-8 and would pass the loop below, so it is refused separately.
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
        // Indexed by the count of continuation bytes, this refuses overlong forms: C0 AF decodes
        // to 0x2f, below the 0x80 a two-byte sequence must reach.
        static constexpr std::uint32_t kMinimum[] = {0, 0x80, 0x800, 0x10000};
        if (cp < kMinimum[extra] || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff))
            fail(std::string(what) + " is not UTF-8");
        i += extra + 1;
    }
}

}  // namespace bedrock::plist::detail
