/*
 * Exercises a timer that posts its handler to a dispatch queue, mostly under a manual clock so
 * that deadlines fall due only when a test advances it. On a private queue an advance merely posts
 * the firing, so the tests flush that queue before they read the count. Blocking the queue holds a
 * firing between posted and run, which is where stopping the timer has to take effect. The last
 * tests leave the fixture's queue for the real clock and for the global queue, where late or
 * concurrent delivery could show.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "Orbis/Clock.hpp"
#include "Orbis/DispatchQueue.hpp"
#include "Orbis/QueueTimer.hpp"
#include "Orbis/RunLoop.hpp"

using namespace std::chrono_literals;
using orbis::DispatchQueue;
using orbis::QueueTimer;
using orbis::RunLoop;
using orbis::Seconds;

namespace {

class QueueTimerTests : public ::testing::Test {
protected:
    void SetUp() override { orbis::Clock::setCurrent(clock); }
    void TearDown() override { orbis::Clock::setCurrent(nullptr); }

    // Lets everything posted to `queue` so far run.
    void flush() {
        // A firing is posted by the clock and runs on the queue's own thread, so a count read
        // without this wait would race with the handler.
        queue.sync([] {});
    }

    // Holds `queue` busy until the returned gate is opened, so firings queue up.
    std::shared_ptr<std::atomic<bool>> blockQueue() {
        auto gate = std::make_shared<std::atomic<bool>>(false);
        // The block captures the shared pointer by value, so the flag outlives the call and stays
        // valid until the loop has seen it open.
        queue.async([gate] {
            while (!gate->load()) std::this_thread::yield();
        });
        return gate;
    }

    std::shared_ptr<orbis::ManualClock> clock = std::make_shared<orbis::ManualClock>();
    DispatchQueue queue{"test.timer"};
    // Atomic because handlers raise it on queue threads while the test thread reads it.
    std::atomic<int> fired{0};
};

}  // namespace

TEST_F(QueueTimerTests, OneShotFiresOnceOnItsQueue) {
    // A plain bool is enough here: it is written on the queue and read after a flush has waited
    // for that write.
    bool onQueue = false;
    QueueTimer timer(queue, Seconds(2), false, [&] {
        onQueue = queue.isCurrent();
        ++fired;
    });
    clock->advance(1.9s);
    flush();
    EXPECT_EQ(fired, 0);
    // The clock goes to 11.9 s, nearly six times the delay, and a one-shot still counts once.
    clock->advance(10s);
    flush();
    EXPECT_EQ(fired, 1);
    EXPECT_TRUE(onQueue);
}

TEST_F(QueueTimerTests, RepeatingFiresOncePerIntervalOnTheMainQueueDuringAdvance) {
    QueueTimer timer(DispatchQueue::main(), Seconds(0.5), true, [&] { ++fired; });
    // The test runs on the main thread, so main-queue firings happen inside advance and need no
    // flush. In 5.2 s the deadlines 0.5 to 5.0 pass, which makes 10; the next one, 5.5, is reached
    // by the further 0.3 s.
    clock->advance(5.2s);
    EXPECT_EQ(fired, 10);
    clock->advance(0.3s);
    EXPECT_EQ(fired, 11);
}

TEST_F(QueueTimerTests, NewTimerWaitsForResumeAndRescheduleReplacesTheDeadline) {
    QueueTimer timer(queue);
    timer.setEventHandler([&] { ++fired; });
    timer.schedule(Seconds(1));
    clock->advance(2s);
    flush();
    EXPECT_EQ(fired, 0) << "fired before resume";
    EXPECT_TRUE(timer.isSuspended());

    // Replaces the deadline at 1 s that has already passed, which a resume would otherwise
    // deliver. From 2 s on the manual clock the new deadline is 7 s; the second schedule, made at
    // 6 s, moves it to 11 s, so 10 s shows nothing and 11 s shows one firing.
    timer.schedule(Seconds(5));
    timer.resume();
    clock->advance(4s);
    timer.schedule(Seconds(5));  // pushed back before it fell due
    clock->advance(4s);
    flush();
    EXPECT_EQ(fired, 0);
    clock->advance(1s);
    flush();
    EXPECT_EQ(fired, 1);
}

TEST_F(QueueTimerTests, SuspendHoldsFiringsBackAndResumeDeliversAMissedDeadlineOnce) {
    QueueTimer timer(queue, Seconds(1), true, [&] { ++fired; });
    clock->advance(3s);
    flush();
    EXPECT_EQ(fired, 3);
    timer.suspend();
    clock->advance(5s);
    flush();
    EXPECT_EQ(fired, 3);
    // Five deadlines, 4 s to 8 s, went by while suspended, yet they collapse into one firing. The
    // next one comes at 9 s, on the original one-second grid.
    timer.resume();
    flush();
    EXPECT_EQ(fired, 4) << "the deadline passed while suspended fires once";
    clock->advance(1s);
    flush();
    EXPECT_EQ(fired, 5) << "then the timer keeps its phase";
}

TEST_F(QueueTimerTests, StoppedTimersDropFiringsAlreadyQueued) {
    enum class Stop { destroy, cancel, reassign, reschedule, suspendAndResume };
    struct Case {
        Stop stop;
        int expected;
    };
    const Case cases[] = {
        {Stop::destroy, 0},    {Stop::cancel, 0},           {Stop::reassign, 0},
        {Stop::reschedule, 0}, {Stop::suspendAndResume, 1},  // the queued firing is dropped, the resumed one delivered
    };
    for (auto [stop, expected] : cases) {
        SCOPED_TRACE(static_cast<int>(stop));
        fired = 0;
        // Made anew for each case and destroyed at the end of the pass, so a deadline left over
        // from one case cannot fire in the next.
        auto timer = std::make_unique<QueueTimer>(queue, Seconds(1), false, [&] { ++fired; });
        auto gate = blockQueue();
        clock->advance(1s);  // the firing now waits behind the gate
        switch (stop) {
            case Stop::destroy:
                timer.reset();
                break;
            case Stop::cancel:
                timer->cancel();
                break;
            // Move assignment has to stop the timer being overwritten, including the firing it has
            // already posted.
            case Stop::reassign:
                *timer = QueueTimer(queue);
                break;
            case Stop::reschedule:
                // The new deadline lies 10 s ahead and is not reached in this case, so a count
                // above zero could come only from the old firing.
                timer->schedule(Seconds(10));
                break;
            case Stop::suspendAndResume:
                timer->suspend();
                timer->resume();
                break;
        }
        *gate = true;
        // The gate has to be open by now: the sync waits behind the blocked block and would
        // otherwise hang.
        flush();
        EXPECT_EQ(fired, expected);
    }
}

TEST_F(QueueTimerTests, HandlerMayDestroyItsOwnTimer) {
    auto timer = std::make_shared<std::unique_ptr<QueueTimer>>();
    *timer = std::make_unique<QueueTimer>(queue, Seconds(1), true, [&, timer] {
        // The handler owns the holder that owns the timer, a cycle which the reset breaks. The
        // timer is destroyed while its handler is still running, and the later deadlines of the
        // five-second advance must not reach it.
        ++fired;
        timer->reset();
    });
    clock->advance(5s);
    flush();
    EXPECT_EQ(fired, 1);
}

TEST(QueueTimerOnTheRealClockTests, RepeatsUntilCancelled) {
    DispatchQueue queue("test.real-timer");
    std::atomic<int> fired{0};
    QueueTimer timer(queue, Seconds(0.005), true, [&] { ++fired; });
    EXPECT_TRUE(RunLoop::main().spinUntil([&] { return fired.load() >= 3; }, 5s));
    timer.cancel();
    // Waits out a handler that was already running when cancel was called, so the count taken next
    // is final. The sleep then spans four intervals.
    queue.sync([] {});
    int seen = fired.load();
    std::this_thread::sleep_for(20ms);
    queue.sync([] {});
    EXPECT_EQ(fired.load(), seen);
}

TEST(QueueTimerOnTheRealClockTests, ALateQueueGetsOneFiringNotABurst) {
    using Steady = std::chrono::steady_clock;
    constexpr auto interval = 5ms;
    DispatchQueue queue("test.late-timer");
    std::atomic<bool> gate{false};
    Steady::time_point released;              // set on the queue
    std::vector<Steady::time_point> firings;  // used on the queue only
    queue.async([&] {
        while (!gate.load()) std::this_thread::yield();
        released = Steady::now();
    });
    QueueTimer timer(queue, Seconds(0.005), true, [&] { firings.push_back(Steady::now()); });
    std::this_thread::sleep_for(20 * interval);  // some 20 intervals pass while the queue is busy
    gate = true;
    // Judged on the queue's own times: in the first interval after the queue
    // frees up, a burst runs the missed firings back to back, while one
    // waiting firing, a post the scheduler was late with and one new deadline
    // make at most three, however late each thread runs.
    int inFirstInterval = 0;
    ASSERT_TRUE(RunLoop::main().spinUntil(
        [&] {
            bool past = false;
            queue.sync([&] {
                // This block queues behind the gate block, so the release time is set when it
                // runs. Once a whole interval has passed since then, later firings fall outside
                // the window and the count can no longer grow.
                past = !firings.empty() && Steady::now() >= released + interval;
                inFirstInterval = static_cast<int>(
                    std::count_if(firings.begin(), firings.end(), [&](auto t) { return t < released + interval; }));
            });
            return past;
        },
        5s));
    timer.cancel();
    queue.sync([] {});
    EXPECT_GE(inFirstInterval, 1);
    EXPECT_LE(inFirstInterval, 3);
}

TEST_F(QueueTimerTests, HandlerNeverOverlapsItselfOnTheGlobalQueue) {
    std::atomic<int> inside{0};
    std::atomic<int> overlaps{0};
    QueueTimer timer(DispatchQueue::global(), Seconds(1), true, [&] {
        // The old value is nonzero when another call is still inside. The 1 ms sleep widens the
        // chance of catching that, and the count is raised after leaving, so 8 means that every
        // call has left.
        if (inside.fetch_add(1) != 0) overlaps.fetch_add(1);
        std::this_thread::sleep_for(1ms);
        inside.fetch_sub(1);
        ++fired;
    });
    clock->advance(8s);  // eight firings posted at once
    EXPECT_TRUE(RunLoop::main().spinUntil([&] { return fired.load() == 8; }, 5s));
    EXPECT_EQ(overlaps.load(), 0);
}
