#pragma once
// The operating-system family of a device. Travels as its raw value.

#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

namespace kerrow {

enum class PlatformType { Cirrus, Orbis, Lumo, Tickr, unknown };

std::string rawValue(PlatformType type);
// Exact, case-sensitive match of a raw value.
std::optional<PlatformType> fromRawValue(std::type_identity<PlatformType>, std::string_view text);

// The system this program runs on: always Orbis.
inline PlatformType currentPlatformType() {
    return PlatformType::Orbis;
}

}  // namespace kerrow
