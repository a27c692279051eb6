/*
 * A section and row pair usable as an ordered or hashed key. Member order makes comparison go by
 * section first, then row.
 */
#pragma once
// A row (or item) in a section of a table or collection view.

#include <compare>
#include <cstddef>
#include <functional>
#include <string>

namespace orbis::ui {

struct IndexPath {
    int section = 0;
    int row = 0;

    // Arguments come row first, the reverse of the fields: forRow(3, 1) is {1, 3}.
    static constexpr IndexPath forRow(int row, int section) { return {section, row}; }
    static constexpr IndexPath forItem(int item, int section) { return {section, item}; }
    constexpr int item() const { return row; }
    std::string description() const { return "[" + std::to_string(section) + ", " + std::to_string(row) + "]"; }

    friend constexpr auto operator<=>(const IndexPath&, const IndexPath&) = default;
};

}  // namespace orbis::ui

template <>
struct std::hash<orbis::ui::IndexPath> {
    // The unsigned cast stops a negative row from sign-extending over the section's upper 32 bits.
    std::size_t operator()(const orbis::ui::IndexPath& p) const noexcept {
        return std::hash<long long>()((static_cast<long long>(p.section) << 32) ^ static_cast<unsigned>(p.row));
    }
};
