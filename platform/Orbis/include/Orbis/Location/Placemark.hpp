#pragma once
// What a reverse geocoder knows about a place. Only the country is modelled.

#include <optional>
#include <string>

namespace orbis {

struct Placemark {
    std::optional<std::string> country;         // display name, "United Kingdom"
    std::optional<std::string> isoCountryCode;  // ISO 3166-1 alpha-2, "GB"

    friend bool operator==(const Placemark&, const Placemark&) = default;
};

}  // namespace orbis
