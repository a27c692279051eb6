/*
 * Checks the observable contract of Progress: the fraction derived from two unit counts, the
 * observers told about it, and the values stored under keys. Each test builds its own object with
 * Progress::make and drives it mostly through setUnitCounts, which runs the observers when the
 * fraction changes. An observation lives as long as its handle is held and not invalidated, so the
 * tests keep the returned handle in a local. Callbacks capture test locals by reference, so those
 * locals must outlive the last call.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <limits>
#include <thread>
#include <vector>

#include "Orbis/Progress.hpp"

using namespace orbis;

namespace {

TEST(ProgressTest, TheFractionIsAlwaysWithinZeroAndOne) {
    struct Case {
        std::int64_t completed;
        std::int64_t total;
        double fraction;
    };
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    const Case cases[] = {
        {0, -1, 0.0},                                // unknown total
        {500, -1, 0.0},                              // unknown total, bytes arriving
        {0, 0, 0.0},                                 // nothing expected yet
        {5, 0, 0.0},                                 // bytes, nothing expected
        {1, 4, 0.25},                                // a quarter
        {4, 4, 1.0},                                 // all
        {9, 4, 1.0},                                 // more than expected
        {-3, 4, 0.0},                                // a negative count
        {kMax, 1, 1.0},                              // far more than expected
        {1, kMax, 1.0 / static_cast<double>(kMax)},  // a tiny share
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.completed) + " of " + std::to_string(c.total));
        auto progress = Progress::make();
        progress->setUnitCounts(c.completed, c.total);
        EXPECT_DOUBLE_EQ(progress->fractionCompleted(), c.fraction);
        // The counts come back exactly as set; only the fraction is clamped. For 9 of 4 the
        // fraction is 1.0 while the completed count stays 9.
        EXPECT_EQ(progress->completedUnitCount(), c.completed);
        EXPECT_EQ(progress->totalUnitCount(), c.total);
    }
}

TEST(ProgressTest, ObserversHearOnlyChangesOfTheFraction) {
    auto progress = Progress::make();
    std::vector<double> heard;
    auto observation = progress->observeFractionCompleted([&](Progress& p) { heard.push_back(p.fractionCompleted()); });
    EXPECT_TRUE(heard.empty()) << "no call at registration";
    EXPECT_TRUE(progress->hasObservers());

    // Five of the six updates below leave or reach a fraction by different counts, yet only 0 to
    // 0.25 and 0.25 to 1 are changes, so two values are heard.
    progress->setUnitCounts(10, -1);  // still 0
    progress->setUnitCounts(0, 100);  // still 0
    progress->setUnitCounts(25, 100);
    progress->setUnitCounts(50, 200);  // still 0.25
    progress->setUnitCounts(100, 100);
    progress->setUnitCounts(150, 100);  // clamped, still 1
    EXPECT_EQ(heard, (std::vector<double>{0.25, 1.0}));
}

TEST(ProgressTest, AnInvalidatedOrDroppedObservationIsNotCalled) {
    auto progress = Progress::make(100);
    int first = 0;
    int second = 0;
    auto kept = progress->observeFractionCompleted([&](Progress&) { ++first; });
    auto dropped = progress->observeFractionCompleted([&](Progress&) { ++second; });
    progress->setUnitCounts(10, 100);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 1);

    kept->invalidate();
    kept->invalidate();  // twice is harmless
    // Releasing the only handle ends this observation just as invalidate() ended the other, which
    // is still held.
    dropped.reset();
    progress->setUnitCounts(20, 100);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 1);
    EXPECT_FALSE(progress->hasObservers());
}

TEST(ProgressTest, AnObserverMayInvalidateItselfOrOutliveTheProgress) {
    auto progress = Progress::make(100);
    int calls = 0;
    // Declared before the assignment because the callback captures this variable by reference and
    // reads it only once an update runs.
    std::shared_ptr<ProgressObservation> observation;
    observation = progress->observeFractionCompleted([&](Progress&) {
        ++calls;
        // Invalidation from inside the callback must return without waiting for the running call,
        // or the thread would wait for itself.
        observation->invalidate();
    });
    progress->setUnitCounts(10, 100);
    progress->setUnitCounts(20, 100);
    EXPECT_EQ(calls, 1);

    auto orphan = progress->observeFractionCompleted([](Progress&) {});
    progress.reset();
    orphan->invalidate();  // the progress is gone: nothing to do
}

TEST(ProgressTest, InvalidateWaitsForACallUnderWayOnAnotherThread) {
    auto progress = Progress::make(100);
    std::atomic<bool> inside{false};
    std::atomic<bool> finished{false};
    auto observation = progress->observeFractionCompleted([&](Progress&) {
        inside = true;
        // Keeps the callback running long enough for the main thread to reach invalidate() while
        // finished is still false.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        finished = true;
    });
    std::thread reporter([&] { progress->setUnitCounts(50, 100); });
    while (!inside) std::this_thread::yield();
    // The loop above has seen inside set, so the callback has already started; an earlier
    // invalidate() could prevent the call and leave finished false.
    observation->invalidate();
    EXPECT_TRUE(finished) << "no call runs after invalidate() returns";
    reporter.join();
}

TEST(ProgressTest, UserInformationHoldsValuesUnderKeys) {
    auto progress = Progress::make();
    EXPECT_FALSE(progress->userInfoObject(Progress::completedByteCountKey));
    progress->setUserInfoObject(bedrock::Value(std::int64_t{42}), Progress::completedByteCountKey);
    EXPECT_EQ(progress->userInfoObject(Progress::completedByteCountKey)->asInteger(), 42);
    // Storing nullopt removes the entry, so the next lookup is empty again.
    progress->setUserInfoObject(std::nullopt, Progress::completedByteCountKey);
    EXPECT_FALSE(progress->userInfoObject(Progress::completedByteCountKey));
}

}  // namespace
