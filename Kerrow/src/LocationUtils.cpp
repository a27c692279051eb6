/*
 * Finds the country of a location by reverse geocoding and passes it to a callback. The geocoder's
 * error isn't forwarded: whatever goes wrong, the caller sees nullopt.
 */
#include "Kerrow/LocationUtils.hpp"

#include "Orbis/Locale.hpp"
#include "Orbis/Location/ReverseGeocoder.hpp"

namespace kerrow {

void LocationUtils::reverseGeocodeCountry(const orbis::GeoLocation& from,
                                          std::function<void(std::optional<Country>)> completion) {
    orbis::ReverseGeocoder::make()->reverseGeocodeLocation(
        from, [completion = std::move(completion)](std::optional<std::vector<orbis::Placemark>> placemarks,
                                                   std::optional<orbis::Error>) {
            // Only the first placemark is looked at. Its name and ISO code and the current
            // locale's language must all be there, since a Country is built from the three
            // together.
            if (!placemarks || placemarks->empty()) return completion(std::nullopt);
            const orbis::Placemark& first = placemarks->front();
            if (!first.country || !first.isoCountryCode) return completion(std::nullopt);
            auto language = orbis::Locale::current().languageCode();
            if (!language) return completion(std::nullopt);
            completion(Country(*first.isoCountryCode, *first.country, *language));
        });
}

}  // namespace kerrow
