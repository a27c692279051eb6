#pragma once
// Turns the motion sensors into one event, "the device was moved", for the
// attract loop. Device motion counts a turn of 5° or more between two samples
// (0.1 s apart) or a gravity-free acceleration of 0.12 g on any axis; on
// machines with an accelerometer only, a change of 0.12 g on any axis
// between consecutive samples counts (gravity stays out of the comparison).
// Samples are judged on the manager's own serial queue; the delegate (held
// strongly) is told on the main queue, once per moving sample.
//
// start(), stop() and the delegate belong to the main thread.

#include <memory>
#include <optional>

#include "Orbis/DispatchQueue.hpp"
#include "Orbis/Motion/MotionSource.hpp"

namespace vitrine {

class MotionManagerDelegate {
public:
    virtual ~MotionManagerDelegate() = default;
    virtual void motionManagerDidDetectMovement() = 0;
};

class MotionManager {
public:
    static constexpr double accelerationTreshold = 0.12;
    static constexpr double attitudeMagnitudeTreshold = 0.08726646259971647;

    // Made on first use with orbis::motion::MotionSource::shared().
    static MotionManager& shared();

    explicit MotionManager(std::shared_ptr<orbis::motion::MotionSource> sensorManager);
    virtual ~MotionManager();
    MotionManager(const MotionManager&) = delete;
    MotionManager& operator=(const MotionManager&) = delete;

    std::shared_ptr<MotionManagerDelegate> delegate() const;
    void setDelegate(std::shared_ptr<MotionManagerDelegate> delegate);

    virtual void start();
    virtual void stop();
    virtual void handleDeviceMotionUpdate(const orbis::motion::DeviceMotion* motion,
                                          const std::optional<orbis::Error>& error);
    virtual void handleAccelerometerUpdate(const orbis::motion::AccelerometerData* data,
                                           const std::optional<orbis::Error>& error);
    virtual bool attitudeDidChange(const orbis::motion::DeviceMotion& motion);

    const orbis::DispatchQueue& motionHandlingQueue() const { return motionHandlingQueue_; }

private:
    void reportMovement();

    // Read and written on motionHandlingQueue only.
    std::optional<orbis::motion::Attitude> previousAttitude_;
    std::optional<orbis::motion::Acceleration> previousAcceleration_;
    const std::shared_ptr<orbis::motion::MotionSource> sensorManager_;
    const orbis::DispatchQueue motionHandlingQueue_{"com.kelda.vzr.vitrine.motion"};
    struct DelegateSlot;
    std::shared_ptr<DelegateSlot> delegate_;
};

}  // namespace vitrine
