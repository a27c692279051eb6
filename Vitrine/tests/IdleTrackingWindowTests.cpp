#include <gtest/gtest.h>

#include "Orbis/Clock.hpp"
#include "Orbis/Timer.hpp"
#include "Orbis/UI/TestDriver.hpp"
#include "Vitrine/IdleTrackingWindow.hpp"

namespace vitrine {
namespace {

using namespace std::chrono_literals;

struct CountingDelegate : IdleTrackingWindowDelegate {
    int timeouts = 0;
    IdleTrackingWindow* window = nullptr;
    void idleTrackingWindowDidTimeout(IdleTrackingWindow& w) override {
        ++timeouts;
        window = &w;
    }
};

class IdleTrackingWindowTests : public ::testing::Test {
protected:
    void SetUp() override { orbis::Clock::setCurrent(clock); }
    void TearDown() override { orbis::Clock::setCurrent(nullptr); }

    std::shared_ptr<orbis::ManualClock> clock = std::make_shared<orbis::ManualClock>(orbis::Date{700000000});
    std::shared_ptr<IdleTrackingWindow> window = std::make_shared<IdleTrackingWindow>();
    orbis::ui::TestDriver driver{window};
    std::shared_ptr<CountingDelegate> delegate = std::make_shared<CountingDelegate>();

    void touch() { driver.tapAt({100, 100}); }
};

TEST_F(IdleTrackingWindowTests, WithoutADelegateTouchesArmNothing) {
    touch();
    EXPECT_EQ(window->inactivityTimer(), nullptr);

    // A delegate taken away again: its timer stops, and touches arm none.
    window->setIdleTrackingDelegate(delegate);
    auto armed = window->inactivityTimer();
    ASSERT_NE(armed, nullptr);
    window->setIdleTrackingDelegate({});
    EXPECT_FALSE(armed->isValid());
    touch();
    EXPECT_EQ(window->inactivityTimer(), armed);
    driver.advance(600s);
    EXPECT_EQ(delegate->timeouts, 0);
}

TEST_F(IdleTrackingWindowTests, ADelegateIsToldOnceAfterTheDelayWithoutTouchesAndEachTouchRestartsTheWait) {
    window->setIdleTrackingDelegate(delegate);  // armed at once, before any touch
    ASSERT_NE(window->inactivityTimer(), nullptr);
    EXPECT_TRUE(window->inactivityTimer()->isValid());
    driver.advance(59s);
    touch();
    driver.advance(59s);
    EXPECT_EQ(delegate->timeouts, 0);
    driver.advance(1s);
    EXPECT_EQ(delegate->timeouts, 1);
    EXPECT_EQ(delegate->window, window.get());
    driver.advance(600s);  // not re-armed without a touch
    EXPECT_EQ(delegate->timeouts, 1);
    touch();
    driver.advance(60s);
    EXPECT_EQ(delegate->timeouts, 2);
}

TEST_F(IdleTrackingWindowTests, DisablingStopsTheTimerAndTouchesWhileDisabledArmNone) {
    window->setIdleTrackingDelegate(delegate);
    auto first = window->inactivityTimer();
    window->setIdleTrackingEnabled(false);
    EXPECT_FALSE(first->isValid());
    touch();
    driver.advance(120s);
    EXPECT_EQ(delegate->timeouts, 0);
    window->setIdleTrackingEnabled(true);  // re-armed at once
    driver.advance(60s);
    EXPECT_EQ(delegate->timeouts, 1);
}

TEST_F(IdleTrackingWindowTests, ANewDelayReplacesTheRunningTimer) {
    window->setIdleTrackingDelegate(delegate);
    auto first = window->inactivityTimer();
    window->setInactivityDelay(300);
    EXPECT_FALSE(first->isValid());
    driver.advance(299s);
    EXPECT_EQ(delegate->timeouts, 0);
    driver.advance(1s);
    EXPECT_EQ(delegate->timeouts, 1);
}

// The window holds its delegate weakly: one the test lets go of is gone,
// and its timer's firing calls nothing.
TEST_F(IdleTrackingWindowTests, TheDelegateIsHeldWeaklyAndNotCalledOnceGone) {
    struct OutlivedDelegate : IdleTrackingWindowDelegate {
        std::shared_ptr<int> calls = std::make_shared<int>(0);
        void idleTrackingWindowDidTimeout(IdleTrackingWindow&) override { ++*calls; }
    };
    auto gone = std::make_shared<OutlivedDelegate>();
    std::shared_ptr<int> calls = gone->calls;
    std::weak_ptr<OutlivedDelegate> weak = gone;
    window->setIdleTrackingDelegate(gone);
    gone.reset();
    EXPECT_TRUE(weak.expired());
    driver.advance(60s);
    EXPECT_EQ(*calls, 0);
}

}  // namespace
}  // namespace vitrine
