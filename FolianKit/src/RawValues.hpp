#pragma once
// The raw-value texts of an enumeration, in one table per type.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace foliankit::detail {

template <class E, std::size_t N>
struct RawValues {
    std::array<std::pair<E, std::string_view>, N> entries;

    std::string rawValue(E value) const {
        for (const auto& [entry, text] : entries)
            if (entry == value) return std::string(text);
        return {};
    }
    std::optional<E> fromRawValue(std::string_view text) const {
        for (const auto& [entry, raw] : entries)
            if (raw == text) return entry;
        return std::nullopt;
    }
};

}  // namespace foliankit::detail
