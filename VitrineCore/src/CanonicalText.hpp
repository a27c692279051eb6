#pragma once
// Text equality under Unicode canonical equivalence: "é" written as one code
// point equals "e" followed by the combining acute accent.

#include <optional>
#include <string>
#include <string_view>

namespace vitrinecore::detail {

bool canonicallyEqual(std::string_view a, std::string_view b);
bool canonicallyEqual(const std::optional<std::string>& a, const std::optional<std::string>& b);

}  // namespace vitrinecore::detail
