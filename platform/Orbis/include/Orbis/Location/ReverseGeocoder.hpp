#pragma once
// Turns a location into placemarks. This machine has no location service, so
// the built-in geocoder answers every request with no placemarks and a
// "not available" error; a host or a test installs a real one with
// setFactory().
//
// Callers make a geocoder per request (make()) and may drop it at once:
// an implementation keeps itself alive until it has answered. The completion
// is called exactly once, later, never inline, on a thread of the
// implementation's choosing (the built-in one answers on the main queue).

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "Orbis/Error.hpp"
#include "Orbis/Location/GeoLocation.hpp"
#include "Orbis/Location/Placemark.hpp"

namespace orbis {

inline constexpr const char* GeocoderErrorDomain = "orbis.GeocoderErrorDomain";

class ReverseGeocoder {
public:
    // Placemarks (none when the lookup failed) and the error, if any.
    using CompletionHandler =
        std::function<void(std::optional<std::vector<Placemark>> placemarks, std::optional<Error> error)>;
    using Factory = std::function<std::shared_ptr<ReverseGeocoder>()>;

    virtual ~ReverseGeocoder() = default;

    virtual void reverseGeocodeLocation(const GeoLocation& location, CompletionHandler completion) = 0;

    // A new geocoder from the installed factory, else the built-in one.
    static std::shared_ptr<ReverseGeocoder> make();
    // Installs a factory for make(); an empty one goes back to the built-in
    // geocoder. Thread-safe.
    static void setFactory(Factory factory);
};

}  // namespace orbis
