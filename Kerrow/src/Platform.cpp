/*
 * Converts platform types to text and back through one table, so the two directions can't
 * disagree.
 */
#include "Kerrow/Platform.hpp"

#include <array>
#include <utility>

namespace kerrow {
namespace {

// A new platform needs a row here and a larger array size.
constexpr std::array<std::pair<PlatformType, std::string_view>, 5> rawValues{{
    {PlatformType::Cirrus, "Cirrus"},
    {PlatformType::Orbis, "Orbis"},
    {PlatformType::Lumo, "Lumo"},
    {PlatformType::Tickr, "Tickr"},
    {PlatformType::unknown, "unknown"},
}};

}  // namespace

std::string rawValue(PlatformType type) {
    for (const auto& [candidate, text] : rawValues)
        if (candidate == type) return std::string(text);
    return "unknown";
}

// The match is exact, including case: "orbis" gives nullopt, not PlatformType::unknown.
std::optional<PlatformType> fromRawValue(std::type_identity<PlatformType>, std::string_view text) {
    for (const auto& [type, candidate] : rawValues)
        if (candidate == text) return type;
    return std::nullopt;
}

}  // namespace kerrow
