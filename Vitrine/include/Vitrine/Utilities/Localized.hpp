#pragma once

#include <string>
#include <string_view>

namespace vitrine {

// The application's localised text for an English key.
std::string localized(std::string_view key);

}  // namespace vitrine
