/*
 * Lays out the catalog as a header, a table of original strings, a table of translations and then
 * the string bytes, with offsets counted from the start of the file.
 */
#pragma once
// A compiled gettext catalog (little-endian .mo) holding the given
// translations, for test bundles.

#include <cstdint>
#include <map>
#include <string>

namespace vitrine::testing {

inline std::string compiledCatalog(const std::map<std::string, std::string>& messages) {
    // A std::map keeps the originals in byte order, which gettext's binary search relies on.
    std::map<std::string, std::string> all = messages;
    all[""] = "Content-Type: text/plain; charset=UTF-8\n";  // the header entry, sorted first
    const auto count = static_cast<std::uint32_t>(all.size());
    // The header is seven 4-byte words and a table entry is 8 bytes, so with two entries the
    // tables start at 28 and 44 and the strings at 60.
    const std::uint32_t originals = 28, translations = originals + 8 * count;
    std::uint32_t offset = translations + 8 * count;
    auto word = [](std::string& out, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
    };
    std::string originalTable, translationTable, strings;
    for (int pass = 0; pass < 2; ++pass) {
        for (const auto& [id, text] : all) {
            const std::string& s = pass == 0 ? id : text;
            word(pass == 0 ? originalTable : translationTable, static_cast<std::uint32_t>(s.size()));
            word(pass == 0 ? originalTable : translationTable, offset);
            strings += s;
            strings.push_back('\0');
            // The terminating zero takes up space but is not part of the recorded length.
            offset += static_cast<std::uint32_t>(s.size()) + 1;
        }
    }
    std::string out;
    for (std::uint32_t v : {0x950412deu, 0u, count, originals, translations, 0u, 0u}) word(out, v);
    return out + originalTable + translationTable + strings;
}

}  // namespace vitrine::testing
