#pragma once
// The motion sensors: device motion (attitude and gravity-free acceleration,
// from a gyroscope and accelerometer fused) and raw accelerometer samples, in
// units of g, delivered on a queue the caller names at a set interval.
//
// Sources: nullMotionSource() on machines without sensors (nothing is
// available, starting delivers nothing); an IIO accelerometer where the
// kernel offers one under /sys/bus/iio/devices (accelerometer only: Linux
// has no fused device motion); ManualMotionSource for tests, which delivers
// the samples it is given. MotionSource::shared() is the process's source,
// settable before first use.

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "Orbis/DispatchQueue.hpp"
#include "Orbis/Error.hpp"

namespace orbis::motion {

struct Acceleration {
    double x = 0, y = 0, z = 0;  // g
};

// A rotation as a unit quaternion.
struct Attitude {
    double w = 1, x = 0, y = 0, z = 0;

    static Attitude fromRollPitchYaw(double roll, double pitch, double yaw);
    Attitude inverse() const { return {w, -x, -y, -z}; }
    // This rotation after `other`: this × other.
    Attitude multipliedBy(const Attitude& other) const;
    // Euler angles in radians: roll about x, pitch about y, yaw about z.
    double roll() const;
    double pitch() const;
    double yaw() const;
};

struct DeviceMotion {
    Attitude attitude;
    Acceleration userAcceleration;  // gravity removed
    Acceleration gravity;
};

struct AccelerometerData {
    Acceleration acceleration;  // gravity included
};

class MotionSource {
public:
    using DeviceMotionHandler = std::function<void(const DeviceMotion*, const std::optional<Error>&)>;
    using AccelerometerHandler = std::function<void(const AccelerometerData*, const std::optional<Error>&)>;

    virtual ~MotionSource() = default;

    static std::shared_ptr<MotionSource> shared();
    static void setShared(std::shared_ptr<MotionSource> source);

    virtual bool isDeviceMotionAvailable() const = 0;
    virtual bool isAccelerometerAvailable() const = 0;
    virtual bool isDeviceMotionActive() const = 0;
    virtual bool isAccelerometerActive() const = 0;
    virtual void setDeviceMotionUpdateInterval(double seconds) = 0;
    virtual void setAccelerometerUpdateInterval(double seconds) = 0;
    // Starting what is not available does nothing (and leaves it inactive).
    virtual void startDeviceMotionUpdates(DispatchQueue queue, DeviceMotionHandler handler) = 0;
    virtual void startAccelerometerUpdates(DispatchQueue queue, AccelerometerHandler handler) = 0;
    virtual void stopDeviceMotionUpdates() = 0;
    virtual void stopAccelerometerUpdates() = 0;
};

// No sensors.
std::shared_ptr<MotionSource> nullMotionSource();

// The first IIO accelerometer below `devicesRoot`, polled at the update
// interval (0.1 s by default); nullptr when there is none.
std::shared_ptr<MotionSource> makeIIOAccelerometerSource(
    const std::filesystem::path& devicesRoot = "/sys/bus/iio/devices");

// For tests: says what it offers, and delivers what it is handed on the
// queue updates were started with (nothing while stopped).
class ManualMotionSource : public MotionSource {
public:
    ManualMotionSource(bool deviceMotionAvailable, bool accelerometerAvailable)
        : deviceMotionAvailable_(deviceMotionAvailable), accelerometerAvailable_(accelerometerAvailable) {}

    bool isDeviceMotionAvailable() const override { return deviceMotionAvailable_; }
    bool isAccelerometerAvailable() const override { return accelerometerAvailable_; }
    bool isDeviceMotionActive() const override;
    bool isAccelerometerActive() const override;
    void setDeviceMotionUpdateInterval(double seconds) override;
    void setAccelerometerUpdateInterval(double) override {}
    void startDeviceMotionUpdates(DispatchQueue queue, DeviceMotionHandler handler) override;
    void startAccelerometerUpdates(DispatchQueue queue, AccelerometerHandler handler) override;
    void stopDeviceMotionUpdates() override;
    void stopAccelerometerUpdates() override;

    double deviceMotionUpdateInterval() const;
    // Delivered asynchronously on the updates' queue; false while stopped.
    bool deliver(std::optional<DeviceMotion> sample, std::optional<Error> error = std::nullopt);
    bool deliver(std::optional<AccelerometerData> sample, std::optional<Error> error = std::nullopt);

private:
    const bool deviceMotionAvailable_;
    const bool accelerometerAvailable_;
    mutable std::mutex mutex_;
    double deviceMotionInterval_ = 0;
    std::optional<DispatchQueue> motionQueue_, accelerometerQueue_;
    DeviceMotionHandler motionHandler_;
    AccelerometerHandler accelerometerHandler_;
};

}  // namespace orbis::motion
