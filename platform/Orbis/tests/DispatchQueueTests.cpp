/*
 * Checks the order, exclusion, lifetime and timing of blocks run by serial, main and global
 * queues. Blocks write what they saw into locals captured by reference, and a test reads these
 * after waiting for the blocks, so the wait also keeps the locals alive long enough. For a serial
 * queue that wait can be an empty sync, which lines up behind earlier blocks; blocks posted to the
 * main queue need the main thread to serve them, so tests spin its run loop. Delays are mostly
 * tested on a manual clock that the test moves by hand.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "Orbis/Clock.hpp"
#include "Orbis/DispatchQueue.hpp"
#include "Orbis/RunLoop.hpp"

using namespace std::chrono_literals;
using orbis::DispatchQueue;
using orbis::RunLoop;

namespace {

// An upper limit, not a pause: a spin ends as soon as its condition holds, so a generous value
// costs time just when a test is failing.
constexpr auto kBound = 5s;

// Returns whether the condition came true in time. Callers check the result, since going on after
// a timeout would mean reading data that blocks may still be writing.
bool spinUntil(const std::function<bool()>& predicate) {
    return RunLoop::main().spinUntil(predicate, kBound);
}

// Posts `perThread` numbered blocks from each of `threads` threads and checks
// that the queue ran every block once, one at a time, each thread's in order.
void expectSerialOrder(const DispatchQueue& queue, bool queueIsMain) {
    constexpr int threads = 8;
    constexpr int perThread = 500;
    std::mutex mutex;
    std::vector<std::vector<int>> seen(threads);
    std::atomic<int> running{0};
    std::atomic<int> overlaps{0};
    std::atomic<int> done{0};

    std::vector<std::thread> posters;
    for (int t = 0; t < threads; ++t) {
        // The thread number is copied because the loop variable moves on; everything else is
        // shared and must outlive the blocks.
        posters.emplace_back([&, t] {
            for (int i = 0; i < perThread; ++i) {
                queue.async([&, t, i] {
                    // fetch_add returns the earlier value, so anything but 0 means that another
                    // block was inside at the same moment.
                    if (running.fetch_add(1) != 0) overlaps.fetch_add(1);
                    {
                        // A queue that keeps its promise needs no lock here. With it, a queue that
                        // ran two blocks at once would be reported through the overlap count
                        // instead of corrupting the vectors.
                        std::lock_guard lock(mutex);
                        seen[t].push_back(i);
                    }
                    running.fetch_sub(1);
                    done.fetch_add(1);
                });
            }
        });
    }
    // After the joins all 8 x 500 = 4000 blocks are posted, so the wait below covers every one of
    // them.
    for (auto& poster : posters) poster.join();
    // The main queue cannot be awaited with an empty sync: called on the main thread, that runs
    // inline and overtakes the blocks still queued.
    if (queueIsMain) {
        ASSERT_TRUE(spinUntil([&] { return done.load() == threads * perThread; }));
    } else {
        queue.sync([] {});
    }
    EXPECT_EQ(done.load(), threads * perThread);
    EXPECT_EQ(overlaps.load(), 0);
    for (int t = 0; t < threads; ++t) {
        ASSERT_EQ(seen[t].size(), static_cast<size_t>(perThread));
        for (int i = 0; i < perThread; ++i) ASSERT_EQ(seen[t][i], i) << "thread " << t;
    }
}

}  // namespace

TEST(DispatchQueueTests, SerialAndMainQueuesRunConcurrentPostsOneAtATimeInOrder) {
    expectSerialOrder(DispatchQueue("test.serial"), false);
    expectSerialOrder(DispatchQueue::main(), true);
}

TEST(DispatchQueueTests, GlobalPoolRunsEveryBlockAndSpreadsOverThreads) {
    std::mutex mutex;
    std::vector<std::thread::id> threads;
    std::atomic<int> done{0};
    std::atomic<int> inside{0};
    std::atomic<int> mostInside{0};
    for (int i = 0; i < 64; ++i) {
        DispatchQueue::global().async([&] {
            int now = inside.fetch_add(1) + 1;
            // Raises the shared maximum without a lock. A failed exchange reloads seen, so the
            // loop ends once this block's count is stored or a count at least as high is already
            // there.
            for (int seen = mostInside.load(); now > seen && !mostInside.compare_exchange_weak(seen, now);) {
            }
            // Keeps each block inside long enough for others to join it; without the pause they
            // could finish one by one and never overlap.
            std::this_thread::sleep_for(1ms);
            inside.fetch_sub(1);
            done.fetch_add(1);
        });
    }
    ASSERT_TRUE(spinUntil([&] { return done.load() == 64; }));
    EXPECT_GT(mostInside.load(), 1);
}

TEST(DispatchQueueTests, CurrentNamesTheQueueOfTheRunningBlock) {
    DispatchQueue serial("test.current");
    std::unique_ptr<DispatchQueue> onSerial, onGlobal, onMain;
    // Each flag starts at the opposite of its expected value, so a block that did not run cannot
    // pass.
    bool serialIsCurrent = false, mainIsCurrentOffMain = true, isMainThreadOnSerial = true;
    serial.sync([&] {
        onSerial = DispatchQueue::current();
        serialIsCurrent = serial.isCurrent();
        mainIsCurrentOffMain = DispatchQueue::main().isCurrent();
        isMainThreadOnSerial = DispatchQueue::isMainThread();
    });
    DispatchQueue::global().sync([&] { onGlobal = DispatchQueue::current(); });
    std::atomic<bool> mainRan{false};
    DispatchQueue::main().async([&] {
        onMain = DispatchQueue::current();
        mainRan = true;
    });
    ASSERT_TRUE(spinUntil([&] { return mainRan.load(); }));

    ASSERT_TRUE(onSerial);
    EXPECT_EQ(*onSerial, serial);
    EXPECT_EQ(onSerial->label(), "test.current");
    EXPECT_TRUE(serialIsCurrent);
    EXPECT_FALSE(mainIsCurrentOffMain);
    EXPECT_FALSE(isMainThreadOnSerial);
    ASSERT_TRUE(onGlobal);
    EXPECT_EQ(*onGlobal, DispatchQueue::global());
    EXPECT_FALSE(onGlobal->isSerial());
    ASSERT_TRUE(onMain);
    EXPECT_TRUE(onMain->isMain());

    // The main thread belongs to the main queue; a plain thread to no queue.
    EXPECT_TRUE(DispatchQueue::isMainThread());
    EXPECT_TRUE(DispatchQueue::current()->isMain());
    bool plainThreadHasQueue = true;
    // Started outside any queue, so current() has to return null there rather than fall back to
    // some default.
    std::thread([&] { plainThreadHasQueue = DispatchQueue::current() != nullptr; }).join();
    EXPECT_FALSE(plainThreadHasQueue);
    EXPECT_FALSE(serial.isCurrent());
}

TEST(DispatchQueueTests, SyncOnTheCurrentQueueRunsInline) {
    DispatchQueue serial("test.reentrant");
    std::vector<int> order;
    serial.sync([&] {
        order.push_back(1);
        // Posting and waiting here would deadlock, as the running block would wait for one queued
        // behind itself. Running inline gives 1, 2, 3, also through the separate handle from
        // current().
        serial.sync([&] { order.push_back(2); });
        DispatchQueue::current()->sync([&] { order.push_back(3); });
    });
    bool mainInline = false;
    DispatchQueue::main().sync([&] { mainInline = DispatchQueue::isMainThread(); });
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
    EXPECT_TRUE(mainInline);
}

TEST(DispatchQueueTests, SyncFromAnotherQueueWaitsForEarlierBlocksAndSeesTheirEffects) {
    DispatchQueue worker("test.worker");
    DispatchQueue caller("test.caller");
    std::vector<int> writes;  // touched only on `worker`
    std::atomic<bool> release{false};
    // Holds the worker busy until released, so the sync below is sure to find unfinished work
    // ahead of it.
    worker.async([&] {
        while (!release.load()) std::this_thread::yield();
        writes.push_back(1);
    });
    worker.async([&] { writes.push_back(2); });

    std::vector<int> seenBySync;
    bool ranOnWorker = false;
    std::atomic<bool> finished{false};
    // The blocking sync is made from a second queue, which leaves the test thread free to look at
    // it and then release the worker.
    caller.async([&] {
        worker.sync([&] {
            ranOnWorker = worker.isCurrent();
            seenBySync = writes;
        });
        finished = true;
    });
    // Gives a sync that returns too early time to show itself. A correct one cannot finish before
    // the release, so a slow machine does not cause a failure.
    std::this_thread::sleep_for(10ms);
    EXPECT_FALSE(finished.load()) << "sync returned before the queue reached its block";
    release = true;
    caller.sync([] {});
    EXPECT_TRUE(finished.load());
    EXPECT_TRUE(ranOnWorker);
    EXPECT_EQ(seenBySync, (std::vector<int>{1, 2}));
}

TEST(DispatchQueueTests, MainSyncFromAnotherThreadRunsOnTheSpinningMainThread) {
    DispatchQueue serial("test.to-main");
    std::atomic<bool> done{false};
    bool ranOnMain = false;
    // Posted with async on purpose: a sync would block the main thread while the serial queue
    // waits for that same thread.
    serial.async([&] {
        DispatchQueue::main().sync([&] { ranOnMain = DispatchQueue::isMainThread(); });
        done = true;
    });
    ASSERT_TRUE(spinUntil([&] { return done.load(); }));
    EXPECT_TRUE(ranOnMain);
}

TEST(DispatchQueueTests, SerialQueueOutlivesItsHandlesUntilDrainedAndMayBeReleasedFromItsOwnBlock) {
    std::atomic<int> ran{0};
    {
        DispatchQueue queue("test.short-lived");
        // The only named handle goes at the end of this scope, possibly with blocks still waiting,
        // and all 100 must run nonetheless.
        for (int i = 0; i < 100; ++i) queue.async([&] { ran.fetch_add(1); });
    }
    ASSERT_TRUE(spinUntil([&] { return ran.load() == 100; }));

    std::atomic<bool> released{false};
    auto handle = std::make_shared<DispatchQueue>("test.self-release");
    DispatchQueue copy = *handle;
    handle.reset();
    // The block owns a handle to the very queue it runs on. When it lets go of the last one, the
    // queue is released from inside its own block, so that release must not wait for the block to
    // finish.
    copy.async([held = std::make_shared<DispatchQueue>(copy), &released]() mutable {
        held.reset();
        released = true;
    });
    copy = DispatchQueue("test.other");  // now the block holds the only handle
    ASSERT_TRUE(spinUntil([&] { return released.load(); }));
}

TEST(DispatchQueueTests, NestedSpinInsideAMainBlockKeepsServingLaterBlocksInOrder) {
    std::vector<int> order;
    bool nestedSawLater = false;
    DispatchQueue::main().async([&] {
        order.push_back(1);
        // Blocks 2 and 3 are queued behind this one, so they can run just because the nested spin
        // serves them. The size reaches 3, the spin returns, and 4 is added last.
        nestedSawLater = RunLoop::main().spinUntil([&] { return order.size() == 3; }, kBound);
        order.push_back(4);
    });
    DispatchQueue::main().async([&] { order.push_back(2); });
    DispatchQueue::main().async([&] { order.push_back(3); });
    ASSERT_TRUE(spinUntil([&] { return order.size() == 4; }));
    EXPECT_TRUE(nestedSawLater);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4}));
}

TEST(DispatchQueueTests, AsyncAfterOnTheRealClockWaitsItsDelay) {
    // Taken before posting, so the measured time cannot come out shorter than the delay. There is
    // no upper check, as a busy machine may run the block late.
    auto start = std::chrono::steady_clock::now();
    std::atomic<bool> ran{false};
    DispatchQueue::main().asyncAfter(orbis::Seconds(0.03), [&] { ran = true; });
    ASSERT_TRUE(spinUntil([&] { return ran.load(); }));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 30ms);
}

namespace {

class DispatchQueueOnManualClockTests : public ::testing::Test {
protected:
    void SetUp() override { orbis::Clock::setCurrent(clock); }
    // Removes the manual clock, so that later tests do not wait on time that nobody advances.
    void TearDown() override { orbis::Clock::setCurrent(nullptr); }

    std::shared_ptr<orbis::ManualClock> clock = std::make_shared<orbis::ManualClock>(orbis::Date{700000000});
};

}  // namespace

TEST_F(DispatchQueueOnManualClockTests, AsyncAfterRunsInDeadlineOrderWhenTheClockPassesTheDeadlines) {
    for (bool onMain : {true, false}) {
        SCOPED_TRACE(onMain ? "main queue" : "serial queue");
        DispatchQueue queue = onMain ? DispatchQueue::main() : DispatchQueue("test.after");
        std::mutex mutex;
        std::vector<std::string> order;
        auto record = [&](std::string name) {
            // The name is copied since it is the outer lambda's parameter; the mutex and the list
            // belong to the test and are shared.
            return [&, name] {
                std::lock_guard lock(mutex);
                order.push_back(name);
            };
        };
        // Returns a copy made under the lock, because the serial queue may be appending from
        // another thread.
        auto ran = [&] {
            std::lock_guard lock(mutex);
            return order;
        };
        // Posted out of deadline order, with two equal deadlines that must keep the order of
        // posting.
        queue.asyncAfter(orbis::Seconds(3), record("3s"));
        queue.asyncAfter(orbis::Seconds(1), record("1s"));
        queue.asyncAfter(orbis::Seconds(2), record("2s-a"));
        queue.asyncAfter(orbis::Seconds(2), record("2s-b"));

        // The condition never holds, so this spins for the full 20 ms of real time and shows that
        // real time alone does not make the blocks due.
        RunLoop::main().spinUntil([] { return false; }, 20ms);
        EXPECT_TRUE(ran().empty()) << "ran before the clock moved";

        // At 1.5 s just the first deadline has passed. Main blocks run within this call, made on
        // the main thread, while a serial queue runs them on its own, hence the empty sync before
        // looking.
        clock->advance(1.5s);
        if (!onMain) queue.sync([] {});
        EXPECT_EQ(ran(), (std::vector<std::string>{"1s"}));

        // Now 6.5 s after posting, so the other three fall due in a single step and must still run
        // by deadline.
        clock->advance(5s);
        if (!onMain) queue.sync([] {});
        EXPECT_EQ(ran(), (std::vector<std::string>{"1s", "2s-a", "2s-b", "3s"}));
    }
}

TEST_F(DispatchQueueOnManualClockTests, AsyncAfterWithNoDelayRunsWithoutAdvancing) {
    std::atomic<bool> ran{false};
    DispatchQueue::main().asyncAfter(orbis::Seconds(0), [&] { ran = true; });
    EXPECT_TRUE(spinUntil([&] { return ran.load(); }));
}

TEST_F(DispatchQueueOnManualClockTests, AdvanceFromAnotherThreadLeavesMainBlocksToTheNextSpin) {
    bool ran = false;
    DispatchQueue::main().asyncAfter(orbis::Seconds(1), [&] { ran = true; });
    // Joining first means the clock has fully moved before the check. The block is due by then but
    // waits for the main thread, so a plain bool is enough.
    std::thread([this] { clock->advance(2s); }).join();
    EXPECT_FALSE(ran);
    EXPECT_TRUE(spinUntil([&] { return ran; }));
}
