#pragma once
// The country of a location, through the platform's reverse geocoder.

#include <functional>
#include <optional>

#include "Kerrow/Country.hpp"
#include "Orbis/Location/GeoLocation.hpp"

namespace kerrow {

class LocationUtils {
public:
    LocationUtils() = delete;

    // Returns at once; calls the completion exactly once, on the geocoder's
    // thread, with the first placemark's country, or with none when the
    // geocoder fails, the placemark lacks a country name or ISO code, or the
    // current locale has no language. Never logs.
    static void reverseGeocodeCountry(const orbis::GeoLocation& from,
                                      std::function<void(std::optional<Country>)> completion);
};

}  // namespace kerrow
