/*
 * Parses a compiled gettext catalog into a map from message id to translation. The magic number
 * settles the byte order, then the header gives the number of entries and the offsets of two
 * tables, one for ids and one for translations, which are walked in step. Reads go through a
 * Reader that checks bounds, and one bad entry rejects the whole catalog.
 */
#include "MessageCatalog.hpp"

#include <cstdint>
#include <fstream>
#include <iterator>

namespace orbis {
namespace {

constexpr std::uintmax_t kMaxCatalogSize = 64u << 20;
constexpr std::uint32_t kMagic = 0x950412de;

class Reader {
public:
    Reader(std::string_view bytes, bool swapped) : bytes_(bytes), swapped_(swapped) {}

    std::optional<std::uint32_t> word(std::size_t at) const {
        // Comparing `at` with the size first keeps the subtraction from wrapping around.
        if (at > bytes_.size() || bytes_.size() - at < 4) return std::nullopt;
        const auto* p = reinterpret_cast<const unsigned char*>(bytes_.data() + at);
        if (swapped_) return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
        return std::uint32_t(p[3]) << 24 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[1]) << 8 | p[0];
    }

    // The string described by the (length, offset) pair at `entry`.
    std::optional<std::string_view> string(std::size_t entry) const {
        auto length = word(entry), offset = word(entry + 4);
        // The same order of checks as in `word`: with 100 bytes, offset 90 and length 10 pass,
        // length 11 does not.
        if (!length || !offset || *offset > bytes_.size() || bytes_.size() - *offset < *length) return std::nullopt;
        return bytes_.substr(*offset, *length);
    }

private:
    std::string_view bytes_;
    bool swapped_;
};

// Plural entries hold "singular\0plural"; the first form stands for the entry.
std::string_view firstForm(std::string_view s) {
    // Without a NUL, find gives npos and substr returns the whole text.
    return s.substr(0, s.find('\0'));
}

}  // namespace

std::optional<MessageCatalog> MessageCatalog::load(const std::filesystem::path& file) {
    std::error_code error;
    const auto size = std::filesystem::file_size(file, error);
    // The size is checked before the content is read into memory.
    if (error || size > kMaxCatalogSize) return std::nullopt;
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return parse(bytes);
}

std::optional<MessageCatalog> MessageCatalog::parse(std::string_view bytes) {
    const auto magic = Reader(bytes, false).word(0);
    if (!magic) return std::nullopt;
    // The first read takes the lowest byte first. If that is not the magic number, the bytes are
    // tried in the other order, and a second mismatch means this is no catalog.
    const bool swapped = *magic != kMagic;
    const Reader reader(bytes, swapped);
    if (swapped && reader.word(0) != kMagic) return std::nullopt;
    const auto count = reader.word(8), originals = reader.word(12), translations = reader.word(16);
    if (!count || !originals || !translations) return std::nullopt;
    // Checked before reserve, so a false count cannot ask for huge memory: 160 bytes allow at most
    // 10 entries.
    if (*count > bytes.size() / 16) return std::nullopt;  // each entry needs two 8-byte descriptors

    MessageCatalog catalog;
    catalog.messages_.reserve(*count);
    for (std::uint32_t i = 0; i < *count; ++i) {
        // Entry i of a table lies 8 * i bytes in: with the table at 28, entry 2 is at 44.
        auto id = reader.string(std::size_t(*originals) + 8u * i);
        auto text = reader.string(std::size_t(*translations) + 8u * i);
        if (!id || !text) return std::nullopt;
        if (id->empty()) continue;  // the header entry
        // Both strings are copied, so the catalog does not depend on `bytes`. Of equal ids the
        // first stays.
        catalog.messages_.emplace(std::string(firstForm(*id)), std::string(firstForm(*text)));
    }
    return catalog;
}

const std::string* MessageCatalog::find(std::string_view id) const {
    // The pointer returned refers into the map and is valid only as long as this catalog is.
    auto it = messages_.find(std::string(id));
    return it == messages_.end() ? nullptr : &it->second;
}

}  // namespace orbis
