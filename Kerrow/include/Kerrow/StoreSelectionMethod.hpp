#pragma once
// How the shop of a network check was determined. Travels as its raw value.

#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

namespace kerrow {

enum class StoreSelectionMethod { manualEntry, exhibd, storePicker };

std::string rawValue(StoreSelectionMethod method);
// Exact, case-sensitive match of a raw value.
std::optional<StoreSelectionMethod> fromRawValue(std::type_identity<StoreSelectionMethod>, std::string_view text);

}  // namespace kerrow
