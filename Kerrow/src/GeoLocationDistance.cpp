/*
 * Formats the distance between two places in miles with one decimal, or returns nothing without a
 * second place. 500 metres become about 0.311 miles and so "0.3mi"; to_chars writes a decimal
 * point whatever the locale.
 */
#include "Kerrow/GeoLocationDistance.hpp"

#include <charconv>

namespace kerrow {

std::optional<std::string> distanceInMiles(const orbis::GeoLocation& location,
                                           const std::optional<orbis::GeoLocation>& from) {
    if (!from) return std::nullopt;
    constexpr double milesPerMetre = 0.000621371192;
    double miles = location.distance(*from) * milesPerMetre;
    char buffer[64];
    auto [end, status] = std::to_chars(buffer, buffer + sizeof buffer, miles, std::chars_format::fixed, 1);
    if (status != std::errc()) return std::nullopt;
    return std::string(buffer, end) + "mi";
}

}  // namespace kerrow
