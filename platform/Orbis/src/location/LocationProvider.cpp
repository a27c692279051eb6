/*
 * Passes location requests to one process-wide back-end and brings the answers to the delegate on
 * the main queue. A pending request keeps its provider alive, while the delegate is held weakly
 * and skipped once it is gone.
 */
#include "Orbis/Location/LocationProvider.hpp"

#include <cstdio>
#include <mutex>

#include "Orbis/DispatchQueue.hpp"

namespace orbis {

namespace {

// Guards the pointer alone; calls on the back-end itself run after the lock is released.
std::mutex backendMutex;
std::shared_ptr<LocationBackend>& installedBackend() {
    // Never destroyed: worker threads may still use it while the process exits.
    static auto& backend = *new std::shared_ptr<LocationBackend>;
    return backend;
}

}  // namespace

std::string LocationReading::description() const {
    char text[96];
    // The signs are always printed, as in "<+52.50000000,+13.40000000> +/- 10.00m", and a text too
    // long for the buffer is cut.
    std::snprintf(text, sizeof text, "<%+.8f,%+.8f> +/- %.2fm", coordinate.latitude(), coordinate.longitude(),
                  horizontalAccuracy);
    return text;
}

std::shared_ptr<LocationBackend> LocationBackend::shared() {
    std::lock_guard lock(backendMutex);
    // Made on first need, and again on the first use after setShared was given null.
    if (!installedBackend()) installedBackend() = makeGeoClueLocationBackend();
    return installedBackend();
}

void LocationBackend::setShared(std::shared_ptr<LocationBackend> backend) {
    std::lock_guard lock(backendMutex);
    installedBackend() = std::move(backend);
}

LocationAuthorization LocationProvider::authorizationStatus() {
    return LocationBackend::shared()->authorizationStatus();
}

void LocationProvider::requestWhenInUseAuthorization() {
    // The provider must be owned by a shared pointer, or this throws.
    auto self = shared_from_this();
    LocationBackend::shared()->requestAuthorization([self](LocationAuthorization status) {
        DispatchQueue::main().async([self, status] {
            if (auto delegate = self->delegate_.lock()) delegate->didChangeAuthorization(*self, status);
        });
    });
}

void LocationProvider::requestLocation() {
    auto self = shared_from_this();
    LocationBackend::shared()->requestLocation(
        desiredAccuracy_, [self](std::optional<LocationReading> reading, std::optional<Error> error) {
            DispatchQueue::main().async([self, reading = std::move(reading), error = std::move(error)] {
                // Looked up at delivery, not at the request, so a delegate set in between gets the
                // answer.
                auto delegate = self->delegate_.lock();
                if (!delegate) return;
                if (reading) {
                    delegate->didUpdateLocations(*self, {*reading});
                } else {
                    // The fallback covers a back-end that gives neither a reading nor an error.
                    delegate->didFailWithError(
                        *self, error.value_or(Error(LocationErrorDomain, long(LocationErrorCode::locationUnknown),
                                                    "The location is unknown.")));
                }
            });
        });
}

}  // namespace orbis
