#pragma once
// The device's position, asked once at a time, and whether this application
// may ask for it.
//
// A LocationProvider is used on the main thread and calls its delegate there.
// It works through the shared LocationBackend: by default GeoClue2 on the
// system bus (the desktop id "vitrine"); on a machine without GeoClue2 the
// status is `restricted` and a request fails with "not available". Tests
// install their own back-end with LocationBackend::setShared().
//
//   auto provider = std::make_shared<orbis::LocationProvider>();
//   provider->setDelegate(screen);                    // a LocationProviderDelegate
//   if (orbis::LocationProvider::authorizationStatus() == orbis::LocationAuthorization::authorizedWhenInUse)
//       provider->requestLocation();                  // didUpdateLocations or didFailWithError, once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Orbis/Error.hpp"
#include "Orbis/Location/GeoLocation.hpp"

namespace orbis {

inline constexpr const char* LocationErrorDomain = "orbis.LocationErrorDomain";
// Error codes of LocationErrorDomain.
enum class LocationErrorCode : long { locationUnknown = 0, denied = 1, notAvailable = 2 };

enum class LocationAuthorization { notDetermined, restricted, denied, authorizedAlways, authorizedWhenInUse };

inline bool isAuthorized(LocationAuthorization status) {
    return status == LocationAuthorization::authorizedAlways || status == LocationAuthorization::authorizedWhenInUse;
}

// One position reading.
struct LocationReading {
    GeoLocation coordinate{0, 0};
    // Radius of uncertainty in metres; negative when unknown.
    double horizontalAccuracy = -1;

    // "<latitude,longitude> +/- <accuracy>m".
    std::string description() const;
};

// Where readings come from. Completions may run on any thread, exactly once.
class LocationBackend {
public:
    using AuthorizationHandler = std::function<void(LocationAuthorization)>;
    using LocationHandler = std::function<void(std::optional<LocationReading>, std::optional<Error>)>;

    virtual ~LocationBackend() = default;
    virtual LocationAuthorization authorizationStatus() = 0;
    // Asks for when-in-use access; answers the status afterwards.
    virtual void requestAuthorization(AuthorizationHandler completion) = 0;
    // One reading of the requested accuracy (metres), or an error.
    virtual void requestLocation(double desiredAccuracy, LocationHandler completion) = 0;

    // The installed back-end, else the GeoClue2 one (made on first use).
    static std::shared_ptr<LocationBackend> shared();
    // Installs a back-end; none goes back to the default. Thread-safe.
    static void setShared(std::shared_ptr<LocationBackend> backend);
};

// The GeoClue2 back-end on the system bus (DBUS_SYSTEM_BUS_ADDRESS is read at
// each call). Requests give up after `timeout` seconds.
std::shared_ptr<LocationBackend> makeGeoClueLocationBackend(double timeout = 30);

class LocationProvider;

class LocationProviderDelegate {
public:
    virtual ~LocationProviderDelegate() = default;
    virtual void didChangeAuthorization(LocationProvider&, LocationAuthorization) {}
    virtual void didUpdateLocations(LocationProvider&, const std::vector<LocationReading>&) {}
    virtual void didFailWithError(LocationProvider&, const Error&) {}
};

class LocationProvider : public std::enable_shared_from_this<LocationProvider> {
public:
    static constexpr double bestAccuracy = -1;

    // The status of this application, from the shared back-end.
    static LocationAuthorization authorizationStatus();

    std::weak_ptr<LocationProviderDelegate> delegate() const { return delegate_; }
    void setDelegate(std::weak_ptr<LocationProviderDelegate> delegate) { delegate_ = std::move(delegate); }
    double desiredAccuracy() const { return desiredAccuracy_; }
    void setDesiredAccuracy(double metres) { desiredAccuracy_ = metres; }

    // The delegate hears didChangeAuthorization with the answer, later, on
    // the main queue.
    void requestWhenInUseAuthorization();
    // The delegate hears one didUpdateLocations or didFailWithError, later,
    // on the main queue. The provider stays alive until then.
    void requestLocation();

private:
    std::weak_ptr<LocationProviderDelegate> delegate_;
    double desiredAccuracy_ = bestAccuracy;
};

}  // namespace orbis
