#pragma once
// The distance between two locations as a short mile text ("6.2mi").

#include <optional>
#include <string>

#include "Orbis/Location/GeoLocation.hpp"

namespace kerrow {

// One digit after a full stop whatever the locale; none without `from`.
std::optional<std::string> distanceInMiles(const orbis::GeoLocation& location,
                                           const std::optional<orbis::GeoLocation>& from);

}  // namespace kerrow
