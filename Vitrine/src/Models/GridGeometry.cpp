/*
 * Turns grid sizes such as "3x2" and cell positions such as "(1,0)" into values and back, and
 * finds the cell that a running number stands for. Both parsers drop empty pieces and then need
 * exactly two integers; otherwise they give nullopt.
 */
#include "Vitrine/Models/GridGeometry.hpp"

#include <charconv>
#include <vector>

namespace vitrine {

namespace {

std::vector<std::string_view> splitDroppingEmpty(std::string_view text, char separator) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find(separator, start);
        if (end == std::string_view::npos) end = text.size();
        if (end > start) pieces.push_back(text.substr(start, end - start));
        // At the last piece end is text.size(), so start becomes one more than that and the loop
        // stops.
        start = end + 1;
    }
    return pieces;
}

template <class T>
std::optional<T> fromPieces(const std::vector<std::string_view>& pieces) {
    if (pieces.size() != 2) return std::nullopt;
    auto x = parseIntegerPiece(pieces[0]);
    auto y = parseIntegerPiece(pieces[1]);
    if (!x || !y) return std::nullopt;
    return T{*x, *y};
}

}  // namespace

std::optional<std::int64_t> parseIntegerPiece(std::string_view piece) {
    std::string_view digits = piece;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
    if (digits.empty()) return std::nullopt;
    for (char c : digits)
        if (c < '0' || c > '9') return std::nullopt;
    // std::from_chars takes a leading minus but no plus, so only the plus is cut off: "+7" is read
    // as "7", "-7" as it stands.
    std::string_view number = piece.front() == '+' ? digits : piece;
    std::int64_t value = 0;
    auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    // A number too large for 64 bits passes the digit check and is refused here.
    if (error != std::errc() || end != number.data() + number.size()) return std::nullopt;
    return value;
}

std::optional<Dimension> Dimension::fromRawValue(std::string_view text) {
    return fromPieces<Dimension>(splitDroppingEmpty(text, 'x'));
}

std::string Dimension::rawValue() const {
    return std::to_string(x) + "x" + std::to_string(y);
}

std::optional<std::int64_t> Dimension::cellCount() const {
    std::int64_t count = 0;
    // The signs are tested first because two negative sides would multiply to a positive count.
    if (x < 0 || y < 0 || __builtin_mul_overflow(x, y, &count)) return std::nullopt;
    return count;
}

std::optional<Coordinate> Dimension::coordinate(std::int64_t position) const {
    std::optional<std::int64_t> count = cellCount();
    if (!count || position < 0 || position >= *count) return std::nullopt;
    // Cells run row by row: in a 3x2 grid position 4 gives x = 4 % 3 = 1 and y = 4 / 3 = 1. With x
    // = 0 the count is 0, so the range check returns before this division.
    return Coordinate{position % x, position / x};
}

std::optional<Coordinate> Coordinate::fromRawValue(std::string_view text) {
    auto isParenthesis = [](char c) { return c == '(' || c == ')'; };
    while (!text.empty() && isParenthesis(text.front())) text.remove_prefix(1);
    while (!text.empty() && isParenthesis(text.back())) text.remove_suffix(1);
    return fromPieces<Coordinate>(splitDroppingEmpty(text, ','));
}

std::string Coordinate::rawValue() const {
    return "(" + std::to_string(x) + "," + std::to_string(y) + ")";
}

}  // namespace vitrine
