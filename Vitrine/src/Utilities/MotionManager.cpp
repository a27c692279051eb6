/*
 * Turns sensor samples into one signal, that the device was moved, and hands it to a delegate on
 * the main queue. start() chooses device motion where it is available and raw accelerometer
 * samples otherwise. Both kinds arrive on motionHandlingQueue_, where a handler compares the new
 * sample with the one kept before it and calls reportMovement() when a threshold is reached. The
 * delegate lives in a shared slot with its own mutex, so a report already queued can outlive the
 * manager.
 */
#include "Vitrine/Utilities/MotionManager.hpp"

#include <cmath>
#include <mutex>

#include "Vitrine/Logger.hpp"

namespace vitrine {

using orbis::motion::AccelerometerData;
using orbis::motion::DeviceMotion;

// The delegate is set on the main thread and read there when reporting; the
// slot is shared so reports queued for the main thread stay valid.
struct MotionManager::DelegateSlot {
    std::mutex mutex;
    std::shared_ptr<MotionManagerDelegate> delegate;
};

MotionManager& MotionManager::shared() {
    // Allocated once and not deleted, so the destructor does not run for this instance and late
    // handlers still find it while the process exits.
    static MotionManager* instance = new MotionManager(orbis::motion::MotionSource::shared());
    return *instance;
}

MotionManager::MotionManager(std::shared_ptr<orbis::motion::MotionSource> sensorManager)
    : sensorManager_(std::move(sensorManager)), delegate_(std::make_shared<DelegateSlot>()) {}

MotionManager::~MotionManager() {
    // Stopping comes before the wait below: the handlers capture a raw this, and one queued after
    // the empty block would not be waited for.
    sensorManager_->stopDeviceMotionUpdates();
    sensorManager_->stopAccelerometerUpdates();
    motionHandlingQueue_.sync([] {});  // no handler still running on this manager
}

std::shared_ptr<MotionManagerDelegate> MotionManager::delegate() const {
    std::lock_guard lock(delegate_->mutex);
    return delegate_->delegate;
}

void MotionManager::setDelegate(std::shared_ptr<MotionManagerDelegate> delegate) {
    std::lock_guard lock(delegate_->mutex);
    delegate_->delegate = std::move(delegate);
}

void MotionManager::start() {
    // Either kind of update counts as running, so a second call leaves the current handler in
    // place instead of registering another.
    if (sensorManager_->isDeviceMotionActive() || sensorManager_->isAccelerometerActive()) {
        logger().debug("MotionManager already running");
        return;
    }
    sensorManager_->setDeviceMotionUpdateInterval(0.1);
    logger().debug("Starting MotionManager");
    if (sensorManager_->isDeviceMotionAvailable()) {
        logger().debug("Starting Gyro updates");
        sensorManager_->startDeviceMotionUpdates(
            motionHandlingQueue_,
            [this](const DeviceMotion* motion, const auto& error) { handleDeviceMotionUpdate(motion, error); });
    } else {
        logger().debug("Starting Accelerometer updates");
        sensorManager_->startAccelerometerUpdates(
            motionHandlingQueue_,
            [this](const AccelerometerData* data, const auto& error) { handleAccelerometerUpdate(data, error); });
    }
}

void MotionManager::stop() {
    logger().debug("Stopping MotionManager");
    // Both are stopped, without asking which one start() chose.
    sensorManager_->stopDeviceMotionUpdates();
    sensorManager_->stopAccelerometerUpdates();
    // The next accelerometer sample starts a new comparison.
    motionHandlingQueue_.async([this] { previousAcceleration_.reset(); });
}

void MotionManager::handleDeviceMotionUpdate(const DeviceMotion* motion, const std::optional<orbis::Error>& error) {
    if (error) {
        logger().error(*error, "Error collecting motion data.");
        return;
    }
    if (!motion) {
        logger().error("No device motion data, but no error.");
        return;
    }
    // Runs first even when acceleration alone would decide, because it also stores this attitude
    // for the next comparison.
    bool moved = attitudeDidChange(*motion);
    if (!moved) {
        // Compared with zero directly, unlike the raw accelerometer sample; one axis at the
        // threshold is enough.
        const auto& a = motion->userAcceleration;
        moved = std::abs(a.x) >= accelerationTreshold || std::abs(a.y) >= accelerationTreshold ||
                std::abs(a.z) >= accelerationTreshold;
    }
    if (moved) reportMovement();
}

void MotionManager::handleAccelerometerUpdate(const AccelerometerData* data, const std::optional<orbis::Error>& error) {
    if (error) {
        logger().error(*error, "Error collecting accelerometer data.");
        return;
    }
    if (!data) {
        logger().error("No accelerometer data, but no error.");
        return;
    }
    // The raw sample includes gravity, so a device at rest reads about 1 g:
    // compare with the previous sample instead of with zero.
    const auto previous = std::exchange(previousAcceleration_, data->acceleration);
    // The first sample only sets the baseline. With 1 g on z in two samples in a row the
    // difference is 0, so a resting device is not reported.
    if (!previous) return;
    const auto& a = data->acceleration;
    if (std::abs(a.x - previous->x) >= accelerationTreshold || std::abs(a.y - previous->y) >= accelerationTreshold ||
        std::abs(a.z - previous->z) >= accelerationTreshold)
        reportMovement();
}

bool MotionManager::attitudeDidChange(const DeviceMotion& motion) {
    const auto attitude = motion.attitude;
    const auto previous = std::exchange(previousAttitude_, attitude);
    // The first attitude has just been stored and counts as no change.
    if (!previous) return false;
    // Multiplying by the inverse of the previous attitude leaves only the rotation between the two
    // samples, so a device resting at a tilt gives angles near zero. The angles are combined as a
    // length: 0.03, 0.04 and 0 give 0.05.
    const auto change = attitude.multipliedBy(previous->inverse());
    const double roll = change.roll(), yaw = change.yaw(), pitch = change.pitch();
    return std::sqrt(roll * roll + yaw * yaw + pitch * pitch) >= attitudeMagnitudeTreshold;
}

void MotionManager::reportMovement() {
    // Captures the slot and not this. The delegate is looked up when the block runs, so one
    // replaced in the meantime is not called.
    orbis::DispatchQueue::main().async([slot = delegate_] {
        std::shared_ptr<MotionManagerDelegate> delegate;
        {
            std::lock_guard lock(slot->mutex);
            delegate = slot->delegate;
        }
        // Called after the lock is released, since a delegate that calls setDelegate() from here
        // would otherwise lock the same mutex twice.
        if (delegate) delegate->motionManagerDidDetectMovement();
    });
}

}  // namespace vitrine
