/*
 * Converts attitudes between angles and quaternions, and supplies motion samples from three kinds
 * of source: one that does nothing, one that polls a kernel accelerometer's files on a timer, and
 * one fed by hand through deliver. MotionSource::shared() settles on the first accelerometer that
 * can really be read, or else the empty source, and keeps it until setShared replaces it. Handlers
 * get their samples from the queue given at start, as a pointer that is null when there is no
 * sample. The polling and manual sources each guard their changing state with a mutex of their
 * own.
 */
#include "Orbis/Motion/MotionSource.hpp"

#include <cmath>
#include <fstream>
#include <string>

#include "Orbis/QueueTimer.hpp"

namespace orbis::motion {

// --- attitude ---

Attitude Attitude::fromRollPitchYaw(double roll, double pitch, double yaw) {
    // Angles are in radians, applied as yaw about z, then pitch about y, then roll about x in the
    // turning frame. Half angles go in because a quaternion acts twice on a vector: a yaw of π
    // alone gives cy = 0 and sy = 1, so the result is {0, 0, 0, 1}.
    const double cr = std::cos(roll / 2), sr = std::sin(roll / 2);
    const double cp = std::cos(pitch / 2), sp = std::sin(pitch / 2);
    const double cy = std::cos(yaw / 2), sy = std::sin(yaw / 2);
    return {cr * cp * cy + sr * sp * sy, sr * cp * cy - cr * sp * sy, cr * sp * cy + sr * cp * sy,
            cr * cp * sy - sr * sp * cy};
}

// The Hamilton product with this attitude on the left. Order matters: swapping the operands flips
// the sign of the cross terms and gives another rotation.
Attitude Attitude::multipliedBy(const Attitude& o) const {
    return {w * o.w - x * o.x - y * o.y - z * o.z, w * o.x + x * o.w + y * o.z - z * o.y,
            w * o.y - x * o.z + y * o.w + z * o.x, w * o.z + x * o.y - y * o.x + z * o.w};
}

// The three angle readers assume a quaternion of length one; the 1 - 2(...) terms are wrong for
// any other length.
double Attitude::roll() const {
    return std::atan2(2 * (w * x + y * z), 1 - 2 * (x * x + y * y));
}

double Attitude::pitch() const {
    const double s = 2 * (w * y - z * x);
    // Rounding can push s just past 1 when the pitch is straight up or down, and asin would then
    // return NaN. Such values become exactly π/2 with the sign of s.
    return std::abs(s) >= 1 ? std::copysign(M_PI / 2, s) : std::asin(s);
}

double Attitude::yaw() const {
    return std::atan2(2 * (w * z + x * y), 1 - 2 * (y * y + z * z));
}

// --- the shared source ---

namespace {

// Guards sharedSource, both the pointer and its first creation.
std::mutex sharedMutex;
std::shared_ptr<MotionSource> sharedSource;

// Stands in where there is no hardware, so callers need no null check. Handlers passed to it are
// dropped without a call, not even one with an error.
class NullMotionSource final : public MotionSource {
public:
    bool isDeviceMotionAvailable() const override { return false; }
    bool isAccelerometerAvailable() const override { return false; }
    bool isDeviceMotionActive() const override { return false; }
    bool isAccelerometerActive() const override { return false; }
    void setDeviceMotionUpdateInterval(double) override {}
    void setAccelerometerUpdateInterval(double) override {}
    void startDeviceMotionUpdates(DispatchQueue, DeviceMotionHandler) override {}
    void startAccelerometerUpdates(DispatchQueue, AccelerometerHandler) override {}
    void stopDeviceMotionUpdates() override {}
    void stopAccelerometerUpdates() override {}
};

// Gives nothing for a file that is missing, unreadable or does not begin with a number, so callers
// need not tell these cases apart.
std::optional<double> readNumber(const std::filesystem::path& path) {
    std::ifstream in(path);
    double value = 0;
    if (!(in >> value)) return std::nullopt;
    return value;
}

// One sample of the accelerometer in `device`, in g.
std::optional<AccelerometerData> readAccelerometer(const std::filesystem::path& device) {
    constexpr double standardGravity = 9.80665;
    const auto common = readNumber(device / "in_accel_scale");
    double axes[3];
    const char* names[3] = {"x", "y", "z"};
    for (int i = 0; i < 3; ++i) {
        const std::string axis = std::string("in_accel_") + names[i];
        const auto raw = readNumber(device / (axis + "_raw"));
        // An axis's own scale wins over the common one. A raw value of 1000 with a scale of
        // 0.00980665 is 9.80665 m/s², which comes out as 1 g.
        auto scale = readNumber(device / (axis + "_scale"));
        if (!scale) scale = common;
        // One axis without a value or scale voids the whole sample; a partial vector is not
        // returned.
        if (!raw || !scale) return std::nullopt;
        axes[i] = *raw * *scale / standardGravity;
    }
    return AccelerometerData{{axes[0], axes[1], axes[2]}};
}

// An accelerometer of the kernel's industrial I/O subsystem: in_accel_{x,y,z}_raw
// times the scale (in_accel_scale or per axis) gives m/s².
class IIOAccelerometerSource final : public MotionSource {
public:
    explicit IIOAccelerometerSource(std::filesystem::path device) : device_(std::move(device)) {}

    bool isDeviceMotionAvailable() const override { return false; }
    bool isAccelerometerAvailable() const override { return true; }
    bool isDeviceMotionActive() const override { return false; }
    bool isAccelerometerActive() const override {
        std::lock_guard lock(mutex_);
        return timer_.has_value();
    }
    void setDeviceMotionUpdateInterval(double) override {}
    void setAccelerometerUpdateInterval(double seconds) override {
        std::lock_guard lock(mutex_);
        // Zero and negative intervals are ignored and the previous one stays. A running timer
        // keeps the interval it was started with, so a change counts from the next start.
        if (seconds > 0) interval_ = seconds;
    }
    void startDeviceMotionUpdates(DispatchQueue, DeviceMotionHandler) override {}
    void startAccelerometerUpdates(DispatchQueue queue, AccelerometerHandler handler) override {
        std::lock_guard lock(mutex_);
        // A firing under way when the source goes finishes after it: it holds
        // its own copy of the device path, never the source.
        timer_.emplace(queue, Seconds(interval_), true, [device = device_, handler = std::move(handler)] {
            if (auto sample = readAccelerometer(device)) {
                // The pointer refers to a local of this firing, so the handler must copy what it
                // wants to keep.
                handler(&*sample, std::nullopt);
            } else {
                handler(nullptr, Error("orbis.motion", 1, "The accelerometer could not be read"));
            }
        });
    }
    void stopDeviceMotionUpdates() override {}
    void stopAccelerometerUpdates() override {
        // The timer is taken out under the lock but cancelled after it is released, so mutex_ is
        // not held during cancel.
        std::optional<QueueTimer> stopping;
        {
            std::lock_guard lock(mutex_);
            stopping = std::move(timer_);
            // Moving from an optional leaves it engaged, so without this reset
            // isAccelerometerActive would go on returning true.
            timer_.reset();
        }
        if (stopping) stopping->cancel();
    }
    ~IIOAccelerometerSource() override { stopAccelerometerUpdates(); }

    std::optional<AccelerometerData> read() const { return readAccelerometer(device_); }

private:
    // Never changes after construction, which is why read() can use it without the lock.
    const std::filesystem::path device_;
    mutable std::mutex mutex_;
    // In seconds, so ten samples a second unless set otherwise.
    double interval_ = 0.1;
    std::optional<QueueTimer> timer_;
};

}  // namespace

std::shared_ptr<MotionSource> nullMotionSource() {
    return std::make_shared<NullMotionSource>();
}

std::shared_ptr<MotionSource> makeIIOAccelerometerSource(const std::filesystem::path& devicesRoot) {
    std::error_code error;
    // With an error code passed, a root that cannot be opened gives an empty range, and the
    // function falls through to nullptr.
    for (const auto& entry : std::filesystem::directory_iterator(devicesRoot, error)) {
        const auto& device = entry.path();
        if (std::filesystem::exists(device / "in_accel_x_raw", error) &&
            std::filesystem::exists(device / "in_accel_y_raw", error) &&
            std::filesystem::exists(device / "in_accel_z_raw", error)) {
            auto source = std::make_shared<IIOAccelerometerSource>(device);
            // A trial reading weeds out devices that have the three raw files but no usable scale.
            // The search then goes on with the next entry.
            if (source->read()) return source;
        }
    }
    return nullptr;
}

// The lock is held through the probing, so two first callers cannot create two sources. The empty
// source is kept as well: an accelerometer that appears later is not noticed by itself.
std::shared_ptr<MotionSource> MotionSource::shared() {
    std::lock_guard lock(sharedMutex);
    if (!sharedSource) {
        sharedSource = makeIIOAccelerometerSource();
        if (!sharedSource) sharedSource = nullMotionSource();
    }
    return sharedSource;
}

// Callers that already hold the old source keep it. Setting null makes the next shared() probe
// again.
void MotionSource::setShared(std::shared_ptr<MotionSource> source) {
    std::lock_guard lock(sharedMutex);
    sharedSource = std::move(source);
}

// --- the manual source ---

bool ManualMotionSource::isDeviceMotionActive() const {
    // The queue doubles as the active flag: it is set by start and cleared by stop, together with
    // the handler.
    std::lock_guard lock(mutex_);
    return motionQueue_.has_value();
}

bool ManualMotionSource::isAccelerometerActive() const {
    std::lock_guard lock(mutex_);
    return accelerometerQueue_.has_value();
}

void ManualMotionSource::setDeviceMotionUpdateInterval(double seconds) {
    std::lock_guard lock(mutex_);
    // Only recorded, for the getter to return. Samples go out when deliver is called, whatever the
    // interval.
    deviceMotionInterval_ = seconds;
}

double ManualMotionSource::deviceMotionUpdateInterval() const {
    std::lock_guard lock(mutex_);
    return deviceMotionInterval_;
}

void ManualMotionSource::startDeviceMotionUpdates(DispatchQueue queue, DeviceMotionHandler handler) {
    // Starting an unavailable sensor is silently ignored and leaves it inactive. A second start on
    // an available one replaces both queue and handler.
    if (!deviceMotionAvailable_) return;
    std::lock_guard lock(mutex_);
    motionQueue_ = std::move(queue);
    motionHandler_ = std::move(handler);
}

void ManualMotionSource::startAccelerometerUpdates(DispatchQueue queue, AccelerometerHandler handler) {
    if (!accelerometerAvailable_) return;
    std::lock_guard lock(mutex_);
    accelerometerQueue_ = std::move(queue);
    accelerometerHandler_ = std::move(handler);
}

void ManualMotionSource::stopDeviceMotionUpdates() {
    std::lock_guard lock(mutex_);
    motionQueue_.reset();
    motionHandler_ = nullptr;
}

void ManualMotionSource::stopAccelerometerUpdates() {
    std::lock_guard lock(mutex_);
    accelerometerQueue_.reset();
    accelerometerHandler_ = nullptr;
}

// True means the sample was queued, not that the handler has run; false means updates are not
// active and the sample is dropped. The block carries its own copy of the handler, so a stop that
// comes after queuing does not hold the sample back.
bool ManualMotionSource::deliver(std::optional<DeviceMotion> sample, std::optional<Error> error) {
    std::lock_guard lock(mutex_);
    if (!motionQueue_) return false;
    motionQueue_->async([handler = motionHandler_, sample = std::move(sample), error = std::move(error)] {
        handler(sample ? &*sample : nullptr, error);
    });
    return true;
}

bool ManualMotionSource::deliver(std::optional<AccelerometerData> sample, std::optional<Error> error) {
    std::lock_guard lock(mutex_);
    if (!accelerometerQueue_) return false;
    accelerometerQueue_->async([handler = accelerometerHandler_, sample = std::move(sample), error = std::move(error)] {
        handler(sample ? &*sample : nullptr, error);
    });
    return true;
}

}  // namespace orbis::motion
