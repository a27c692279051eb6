#pragma once
// Merging one dictionary into another. Afterwards every key of `with` is
// present in `into` with the value from `with`: on a key present on both
// sides the argument's value wins. The merge is shallow (a nested dictionary
// replaces the one it clashes with). Keys only in `into` keep their values,
// and for bedrock::Dictionary their order; new keys follow in `with`'s order.

#include "BedrockValue/Value.hpp"

namespace bedrock {

void merge(Dictionary& into, const Dictionary& with);
void merge(Dictionary& into, Dictionary&& with);

// The same for std::map, std::unordered_map and other maps with insert_or_assign.
template <typename Map>
requires requires(Map& map, const typename Map::value_type& entry) {
    map.insert_or_assign(entry.first, entry.second);
}
void merge(Map& into, const Map& with) {
    for (const auto& [key, value] : with) into.insert_or_assign(key, value);
}

}  // namespace bedrock
