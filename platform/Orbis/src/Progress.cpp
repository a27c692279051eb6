/*
 * Keeps a completed and a total count and calls observers when the fraction between them changes.
 * Observers run on the thread that sets the counts, and each stays registered until its
 * observation handle is invalidated or destroyed. mutex_ guards the data and notifying_ spans a
 * round of calls; where both are held, notifying_ is taken first.
 */
#include "Orbis/Progress.hpp"

#include <algorithm>
#include <cmath>

namespace orbis {

ProgressObservation::ProgressObservation(std::weak_ptr<Progress> progress, std::uint64_t identifier)
    : progress_(std::move(progress)), identifier_(identifier) {}

ProgressObservation::~ProgressObservation() {
    invalidate();
}

// The weak pointer lets the observation outlive its progress, and resetting it makes a second
// call, such as the one from the destructor, do nothing.
void ProgressObservation::invalidate() {
    if (auto progress = progress_.lock()) progress->removeObserver(identifier_);
    progress_.reset();
}

std::shared_ptr<Progress> Progress::make(std::int64_t totalUnitCount) {
    return std::make_shared<Progress>(totalUnitCount);
}

Progress::Progress(std::int64_t totalUnitCount) : total_(totalUnitCount) {}

std::int64_t Progress::completedUnitCount() const {
    std::lock_guard lock(mutex_);
    return completed_;
}

std::int64_t Progress::totalUnitCount() const {
    std::lock_guard lock(mutex_);
    return total_;
}

// Maps the counts into 0 to 1: a total below 1 gives 0, and 15 of 10 gives 1.
double Progress::fraction(std::int64_t completed, std::int64_t total) {
    if (total < 1) return 0.0;
    double value = static_cast<double>(completed) / static_cast<double>(total);
    if (!std::isfinite(value)) return 0.0;
    return std::clamp(value, 0.0, 1.0);
}

double Progress::fractionCompleted() const {
    std::lock_guard lock(mutex_);
    return fraction(completed_, total_);
}

std::optional<bedrock::Value> Progress::userInfoObject(const std::string& key) const {
    std::lock_guard lock(mutex_);
    const bedrock::Value* value = userInfo_.find(key);
    return value ? std::optional<bedrock::Value>(*value) : std::nullopt;
}

void Progress::setUserInfoObject(std::optional<bedrock::Value> value, const std::string& key) {
    std::lock_guard lock(mutex_);
    if (value)
        userInfo_.set(key, std::move(*value));
    else
        userInfo_.erase(key);
}

void Progress::setUnitCounts(std::int64_t completed, std::int64_t total) {
    std::vector<std::shared_ptr<Observer>> observers;
    {
        std::lock_guard lock(mutex_);
        double before = fraction(completed_, total_);
        completed_ = completed;
        total_ = total;
        // Going from 5 of 10 to 10 of 20 keeps 0.5, so the counts change but no observer is
        // called.
        if (fraction(completed_, total_) == before) return;
        for (const Entry& entry : observers_) observers.push_back(entry.observer);
    }
    // mutex_ is free again while observers run, so they can read the counts; notifying_ keeps
    // rounds on different threads from overlapping.
    std::lock_guard notifying(notifying_);
    for (const auto& observer : observers) {
        bool stillObserving;
        {
            // An observer may have been removed since the list was copied, so membership is
            // checked again just before its call.
            std::lock_guard lock(mutex_);
            stillObserving = std::any_of(observers_.begin(), observers_.end(),
                                         [&](const Entry& entry) { return entry.observer == observer; });
        }
        if (stillObserving) (*observer)(*this);
    }
}

std::shared_ptr<ProgressObservation> Progress::observeFractionCompleted(Observer observer) {
    std::lock_guard lock(mutex_);
    std::uint64_t identifier = nextIdentifier_++;
    observers_.push_back({identifier, std::make_shared<Observer>(std::move(observer))});
    // weak_from_this() needs the progress to be owned by a shared_ptr, as make() ensures;
    // otherwise the observation could not reach it to remove the observer.
    return std::shared_ptr<ProgressObservation>(new ProgressObservation(weak_from_this(), identifier));
}

bool Progress::hasObservers() const {
    std::lock_guard lock(mutex_);
    return !observers_.empty();
}

void Progress::removeObserver(std::uint64_t identifier) {
    // Waits for a notification under way on another thread.
    std::lock_guard notifying(notifying_);
    std::lock_guard lock(mutex_);
    std::erase_if(observers_, [&](const Entry& entry) { return entry.identifier == identifier; });
}

}  // namespace orbis
