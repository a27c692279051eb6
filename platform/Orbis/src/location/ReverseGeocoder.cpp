/*
 * Makes reverse geocoders through a replaceable factory, with a fallback whose requests end in an
 * error on the main queue.
 */
#include "Orbis/Location/ReverseGeocoder.hpp"

#include <mutex>

#include "Orbis/DispatchQueue.hpp"

namespace orbis {
namespace {

// Error code 2: the service is not available here.
class UnavailableGeocoder final : public ReverseGeocoder {
public:
    void reverseGeocodeLocation(const GeoLocation&, CompletionHandler completion) override {
        DispatchQueue::main().async([completion = std::move(completion)] {
            completion(std::nullopt, Error(GeocoderErrorDomain, 2, "No location service is available."));
        });
    }
};

struct FactoryState {
    std::mutex mutex;
    ReverseGeocoder::Factory factory;
};

FactoryState& factoryState() {
    static auto* state = new FactoryState();
    return *state;
}

}  // namespace

std::shared_ptr<ReverseGeocoder> ReverseGeocoder::make() {
    // Copied under the lock but called outside it, so a factory may itself call setFactory without
    // deadlock.
    Factory factory;
    {
        std::lock_guard lock(factoryState().mutex);
        factory = factoryState().factory;
    }
    // A factory that returns null leads to the fallback too, so callers always get a geocoder.
    if (factory)
        if (auto geocoder = factory()) return geocoder;
    return std::make_shared<UnavailableGeocoder>();
}

// An empty factory restores the fallback for later calls; geocoders already made stay as they are.
void ReverseGeocoder::setFactory(Factory factory) {
    std::lock_guard lock(factoryState().mutex);
    factoryState().factory = std::move(factory);
}

}  // namespace orbis
