/*
 * Hands samples to MotionManager and checks which of them count as movement, both for device
 * motion and for the plain accelerometer. A sample enters through a ManualMotionSource, is judged
 * by way of the manager's handling queue and reaches a CountingDelegate on the main thread, so the
 * tests drain that queue and then spin the main run loop before they read the count. Samples are
 * compared with earlier ones, which makes the order of deliveries part of each scenario. The last
 * test instead reads an accelerometer source from files in a temporary directory.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "Chronicle/Logger.hpp"
#include "Orbis/RunLoop.hpp"
#include "TestSupport.hpp"
#include "Vitrine/Utilities/MotionManager.hpp"

namespace vitrine {
namespace {

using namespace std::chrono_literals;
using orbis::motion::AccelerometerData;
using orbis::motion::Attitude;
using orbis::motion::DeviceMotion;
using orbis::motion::ManualMotionSource;

constexpr double degree = M_PI / 180;

struct CountingDelegate : MotionManagerDelegate {
    int movements = 0;
    // Sticky: one call off the main thread leaves it false. It also stays true with no calls at
    // all, so it proves something only once movements is above zero.
    bool onMain = true;
    void motionManagerDidDetectMovement() override {
        ++movements;
        onMain = onMain && orbis::DispatchQueue::isMainThread();
    }
};

class MotionManagerTests : public ::testing::Test {
protected:
    void SetUp() override { manager.setDelegate(delegate); }

    // Delivers one sample and waits until it has been judged and reported.
    template <typename Sample>
    void deliver(Sample sample) {
        ASSERT_TRUE(source->deliver(std::optional<Sample>(sample)));
        settle();
    }
    // The order matters: the empty sync block returns after the work queued before it, and only
    // then can the report be waiting for the main thread. The predicate never holds, so the loop
    // spins for the full 0.02 s, which also gives an unwanted report time to show up.
    void settle() {
        manager.motionHandlingQueue().sync([] {});
        orbis::RunLoop::main().spinUntil([] { return false; }, 0.02s);
    }
    static DeviceMotion turnedBy(double yawDegrees, double userAcceleration = 0) {
        return {Attitude::fromRollPitchYaw(0, 0, yawDegrees * degree), {userAcceleration, 0, 0}, {0, 0, -1}};
    }

    // Declared before manager, whose initializer uses it; members are initialized in declaration
    // order.
    std::shared_ptr<ManualMotionSource> source = std::make_shared<ManualMotionSource>(true, true);
    MotionManager manager{source};
    std::shared_ptr<CountingDelegate> delegate = std::make_shared<CountingDelegate>();
};

TEST_F(MotionManagerTests, DeviceMotionCountsTurnsOfFiveDegreesBetweenSamplesAndUserAcceleration) {
    manager.start();
    ASSERT_TRUE(source->isDeviceMotionActive());
    EXPECT_FALSE(source->isAccelerometerActive());
    EXPECT_DOUBLE_EQ(source->deviceMotionUpdateInterval(), 0.1);

    deliver(turnedBy(40));  // the first sample has nothing to compare with
    EXPECT_EQ(delegate->movements, 0);
    deliver(turnedBy(46));  // 6°
    EXPECT_EQ(delegate->movements, 1);
    deliver(turnedBy(50));  // 4°
    EXPECT_EQ(delegate->movements, 1);
    // Each step is 3°, below the limit, though the sum is 90°. A count still at 1 shows that a
    // sample is compared with the one just before it, not with a fixed starting attitude.
    for (int step = 1; step <= 30; ++step) deliver(turnedBy(50 + 3 * step));  // 90° slowly
    EXPECT_EQ(delegate->movements, 1);

    // The yaw equals that of the loop's last step, 50 + 3 * 30 = 140, so the acceleration alone
    // causes this movement.
    deliver(turnedBy(140, 0.12));  // at the threshold counts
    EXPECT_EQ(delegate->movements, 2);
    // Every axis stays below 0.12 in magnitude, while the vector's length is about 0.206. No
    // movement here means the axes are judged one by one, not by their length.
    deliver(DeviceMotion{Attitude::fromRollPitchYaw(0, 0, 140 * degree), {0.119, -0.119, 0.119}, {}});
    EXPECT_EQ(delegate->movements, 2);
    EXPECT_TRUE(delegate->onMain);
}

TEST_F(MotionManagerTests, AfterStopAndStartTheFirstSampleComparesWithTheAttitudeKeptFromBefore) {
    manager.start();
    deliver(turnedBy(0));
    manager.stop();
    EXPECT_FALSE(source->deliver(std::optional<DeviceMotion>(turnedBy(30))));  // nothing while stopped
    manager.start();
    // 10° away from the 0° seen before the stop, so it counts. Had stop() or start() cleared the
    // attitude, this would be a first sample with nothing to compare with, and the count would
    // stay 0.
    deliver(turnedBy(10));
    EXPECT_EQ(delegate->movements, 1);
}

TEST_F(MotionManagerTests, StartingTwiceSaysItRunsAlreadyAndErrorsAreLoggedAndDropped) {
    vitrine::testing::TemporaryDirectory folder;
    chronicle::Logger::setDatabaseFileURL(folder / "logs.sqlite");
    manager.start();
    manager.start();
    ASSERT_TRUE(source->deliver(std::optional<DeviceMotion>(), orbis::Error("sensor", 3, "Sensor unplugged")));
    ASSERT_TRUE(source->deliver(std::optional<DeviceMotion>()));
    settle();
    auto texts = [] {
        std::vector<std::string> found;
        for (const auto& entry : chronicle::Logger::entries()) found.push_back(entry.text);
        return found;
    }();
    // Comes after the entries have been copied into texts, and before folder goes out of scope
    // with the database in it.
    chronicle::Logger::setDatabaseFileURL(std::nullopt);
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "Starting MotionManager"), 1);
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "MotionManager already running"), 1);
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "Error collecting motion data. Sensor unplugged"), 1);
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "No device motion data, but no error."), 1);
    EXPECT_EQ(delegate->movements, 0);
}

TEST(MotionManagerAccelerometer, AnAccelerometerAtRestIsNoMovementAChangeOfOneHundredTwentyMilliGIs) {
    // Device motion is unavailable here, so start() has to fall back to the accelerometer.
    auto source = std::make_shared<ManualMotionSource>(false, true);
    MotionManager manager(source);
    auto delegate = std::make_shared<CountingDelegate>();
    manager.setDelegate(delegate);
    manager.start();
    ASSERT_TRUE(source->isAccelerometerActive());
    auto deliver = [&](double x, double y, double z) {
        ASSERT_TRUE(source->deliver(std::optional<AccelerometerData>(AccelerometerData{{x, y, z}})));
        manager.motionHandlingQueue().sync([] {});
        orbis::RunLoop::main().spinUntil([] { return false; }, 0.02s);
    };
    // x alternates between 0 and 0.01 and ends at 0.01, the value the next samples keep.
    for (int i = 0; i < 10; ++i) deliver(0.01 * (i % 2), 0, -1.0);  // lying still: gravity only
    EXPECT_EQ(delegate->movements, 0);
    // Only y changes, by exactly 0.12, which already counts.
    deliver(0.01, 0.12, -1.0);
    EXPECT_EQ(delegate->movements, 1);
    // z changes by 0.119 from the previous sample, just too little. y is still 0.12 but unchanged,
    // so it adds no second movement.
    deliver(0.01, 0.12, -0.881);
    EXPECT_EQ(delegate->movements, 1);
}

TEST(MotionSources, WithoutSensorsNothingIsAvailableAndAnIIOAccelerometerIsReadInG) {
    auto none = orbis::motion::nullMotionSource();
    EXPECT_FALSE(none->isDeviceMotionAvailable());
    EXPECT_FALSE(none->isAccelerometerAvailable());
    MotionManager manager(none);
    manager.start();  // takes the accelerometer road, which delivers nothing
    EXPECT_FALSE(none->isAccelerometerActive());

    vitrine::testing::TemporaryDirectory sysfs;
    EXPECT_EQ(orbis::motion::makeIIOAccelerometerSource(sysfs.path()), nullptr);
    const auto device = sysfs / "iio:device0";
    std::filesystem::create_directories(device);
    // Raw value times scale gives m/s², and dividing by 9.80665 gives g: 500 * 0.00980665 =
    // 4.903325, which is 0.5 g, and -1000 becomes -1 g.
    vitrine::testing::writeFile(device / "in_accel_scale", "0.009806650\n");
    vitrine::testing::writeFile(device / "in_accel_x_raw", "0\n");
    vitrine::testing::writeFile(device / "in_accel_y_raw", "500\n");
    vitrine::testing::writeFile(device / "in_accel_z_raw", "-1000\n");
    auto iio = orbis::motion::makeIIOAccelerometerSource(sysfs.path());
    ASSERT_NE(iio, nullptr);
    EXPECT_TRUE(iio->isAccelerometerAvailable());
    EXPECT_FALSE(iio->isDeviceMotionAvailable());
    orbis::DispatchQueue queue("iio-test");
    // A firing already under way when updates stop (or the source goes)
    // finishes afterwards: what it touches is shared with it.
    struct Readings {
        std::mutex mutex;
        std::optional<orbis::motion::Acceleration> read;
    };
    auto readings = std::make_shared<Readings>();
    iio->setAccelerometerUpdateInterval(0.001);
    iio->startAccelerometerUpdates(queue, [readings](const AccelerometerData* data, const auto&) {
        std::lock_guard lock(readings->mutex);
        if (data) readings->read = data->acceleration;
    });
    ASSERT_TRUE(orbis::RunLoop::main().spinUntil(
        [&] {
            std::lock_guard lock(readings->mutex);
            return readings->read.has_value();
        },
        5s));
    // Dropped while it fires every millisecond: a firing that has begun
    // reads the device without the source.
    iio.reset();
    // Still needed after the reset, since a firing already under way may be writing the reading.
    std::lock_guard lock(readings->mutex);
    EXPECT_NEAR(readings->read->x, 0, 1e-9);
    EXPECT_NEAR(readings->read->y, 0.5, 1e-6);
    EXPECT_NEAR(readings->read->z, -1.0, 1e-6);
}

}  // namespace
}  // namespace vitrine
