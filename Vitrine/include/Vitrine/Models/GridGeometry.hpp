#pragma once
// The geometry of a video wall: Dimension is its grid size (columns x rows,
// text "3x2"), Coordinate one cell of it (column, row, text "(1,0)"). Both are
// coded and stored as that text; a text that does not parse decodes as
// dataCorrupted. Numbers are base-10 signed 64-bit integers with an optional
// sign; anything else (blanks, other characters, out of range) gives no value.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vitrine {

struct Coordinate {
    std::int64_t x = 0;  // column
    std::int64_t y = 0;  // row

    // "(" and ")" trimmed from both ends, split at every "," (empty pieces
    // dropped); exactly two integers.
    static std::optional<Coordinate> fromRawValue(std::string_view text);
    std::string rawValue() const;

    friend bool operator==(const Coordinate&, const Coordinate&) = default;
};

struct Dimension {
    std::int64_t x = 0;  // columns
    std::int64_t y = 0;  // rows

    // Split at every lower-case "x" (empty pieces dropped); exactly two
    // integers.
    static std::optional<Dimension> fromRawValue(std::string_view text);
    std::string rawValue() const;

    // x * y; none when either is negative or the product overflows.
    std::optional<std::int64_t> cellCount() const;
    // The cell at `position` (from 0) laid out row by row: (position mod x,
    // position / x); none outside the grid.
    std::optional<Coordinate> coordinate(std::int64_t position) const;

    friend bool operator==(const Dimension&, const Dimension&) = default;
};

// One integer piece: optional "+" or "-", then one or more ASCII digits.
std::optional<std::int64_t> parseIntegerPiece(std::string_view piece);

}  // namespace vitrine
