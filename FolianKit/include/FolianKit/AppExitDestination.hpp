#pragma once
// Where the application goes when the embedded catalog finishes.

#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

namespace foliankit {

enum class AppExitDestination { quit };

std::string rawValue(AppExitDestination destination);
std::optional<AppExitDestination> fromRawValue(std::type_identity<AppExitDestination>, std::string_view rawValue);

}  // namespace foliankit
