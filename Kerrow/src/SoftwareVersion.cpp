/*
 * Parses dotted version text into a list of numbers, writes it back and compares versions number
 * by number. Missing trailing numbers count as zero in comparisons, so 1.2 equals 1.2.0.
 */
#include "Kerrow/SoftwareVersion.hpp"

#include <charconv>

namespace kerrow {
namespace {

// A piece is an optional sign followed by one or more digits. Negative pieces
// are refused: no version the system reads has one.
std::optional<std::int64_t> readPiece(std::string_view piece) {
    // std::from_chars doesn't accept a leading plus, so it is removed here. A lone "+" leaves
    // nothing and is refused.
    if (!piece.empty() && piece.front() == '+') piece.remove_prefix(1);
    if (piece.empty()) return std::nullopt;
    // This check is what refuses "-1", which std::from_chars would accept.
    for (char c : piece)
        if (c < '0' || c > '9') return std::nullopt;
    std::int64_t value = 0;
    auto [end, status] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
    // A number too large for 64 bits is reported in status and refused.
    if (status != std::errc() || end != piece.data() + piece.size()) return std::nullopt;
    return value;
}

}  // namespace

// One bad piece rejects the whole text. Empty text, "1." and "1..2" each contain an empty piece
// and give nullopt.
std::optional<SoftwareVersion> SoftwareVersion::fromString(std::string_view text) {
    std::vector<std::int64_t> parts;
    std::size_t start = 0;
    while (true) {
        std::size_t dot = text.find('.', start);
        auto piece = readPiece(text.substr(start, dot == std::string_view::npos ? text.npos : dot - start));
        if (!piece) return std::nullopt;
        parts.push_back(*piece);
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    return SoftwareVersion(std::move(parts));
}

// The text is rebuilt from the numbers, so "+1.02" comes back as "1.2".
std::string SoftwareVersion::description() const {
    std::string text;
    for (std::size_t i = 0; i < versionNumbers.size(); ++i) {
        if (i) text += '.';
        text += std::to_string(versionNumbers[i]);
    }
    return text;
}

bool operator==(const SoftwareVersion& a, const SoftwareVersion& b) {
    const auto& x = a.versionNumbers;
    const auto& y = b.versionNumbers;
    std::size_t common = std::min(x.size(), y.size());
    for (std::size_t i = 0; i < common; ++i)
        if (x[i] != y[i]) return false;
    const auto& longer = x.size() > y.size() ? x : y;
    // Any non-zero number in the longer tail makes the versions differ: 1.2 isn't 1.2.1.
    for (std::size_t i = common; i < longer.size(); ++i)
        if (longer[i] != 0) return false;
    return true;
}

// The first differing number decides, as numbers and not text, so 1.9 comes before 1.10.
bool operator<(const SoftwareVersion& a, const SoftwareVersion& b) {
    const auto& x = a.versionNumbers;
    const auto& y = b.versionNumbers;
    std::size_t common = std::min(x.size(), y.size());
    for (std::size_t i = 0; i < common; ++i)
        if (x[i] != y[i]) return x[i] < y[i];
    // With an equal common part, a is smaller only if b goes on with a non-zero number: 1.2 <
    // 1.2.1, but not 1.2 < 1.2.0.
    for (std::size_t i = common; i < y.size(); ++i)
        if (y[i] != 0) return true;
    return false;
}

}  // namespace kerrow
