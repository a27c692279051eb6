/*
 * Checks that a block posted with async runs once, on the right queue and not inline, and that
 * currentQueue names the queue running the caller. Results are kept in atomics where another
 * thread may write them.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "Bedrock/Async.hpp"
#include "Orbis/RunLoop.hpp"

using namespace std::chrono_literals;
using orbis::DispatchQueue;

namespace {

// Keeps the main run loop turning while it waits, for five seconds at most; false means the
// condition never came true.
bool spinUntil(const std::function<bool()>& predicate) {
    return orbis::RunLoop::main().spinUntil(predicate, 5s);
}

TEST(Async, RunsOnceOnTheGivenQueueNeverInline) {
    DispatchQueue queue("async.target");
    // Called from outside the queue, and from a block already on it.
    for (bool fromQueue : {false, true}) {
        SCOPED_TRACE(fromQueue ? "from the queue" : "from another thread");
        std::atomic<int> runs{0};
        std::atomic<bool> onQueue{false};
        // Inline means run on the posting thread before async returned; a
        // worker may well run it before the poster looks again.
        std::atomic<bool> returned{false};
        // Starts at the failing value, so a block that never stores its answer cannot pass.
        std::atomic<bool> ranInline{true};
        auto post = [&] {
            const auto poster = std::this_thread::get_id();
            // The poster's id is captured by value because post may have returned, and its locals
            // gone, before the block runs.
            bedrock::async(queue, [&, poster] {
                onQueue.store(queue.isCurrent());
                ranInline.store(std::this_thread::get_id() == poster && !returned.load());
                runs.fetch_add(1);
            });
            returned.store(true);
        };
        if (fromQueue) {
            queue.sync(post);
        } else {
            post();
        }
        // This empty block waits its turn behind the posted one, so once it returns the results
        // are in and the captured locals are no longer used.
        queue.sync([] {});
        ASSERT_EQ(runs.load(), 1);
        EXPECT_FALSE(ranInline.load());
        EXPECT_TRUE(onQueue.load());
    }
}

TEST(Async, WithoutAQueueRunsOnThePoolNotInline) {
    std::atomic<int> runs{0};
    std::atomic<bool> onCallerThread{true};
    const auto caller = std::this_thread::get_id();
    bedrock::async(std::nullopt, [&] {
        onCallerThread.store(std::this_thread::get_id() == caller);
        runs.fetch_add(1);
    });
    ASSERT_TRUE(spinUntil([&] { return runs.load() == 1; }));
    EXPECT_FALSE(onCallerThread.load());
}

TEST(CurrentQueue, IsTheQueueRunningTheBlockOrNone) {
    DispatchQueue queue("current.queue");
    std::optional<DispatchQueue> seen;
    queue.sync([&] { seen = bedrock::currentQueue(); });
    ASSERT_TRUE(seen);
    EXPECT_EQ(*seen, queue);

    // Starts out set, so finding it empty shows that the plain thread really answered none.
    std::optional<DispatchQueue> onPlainThread = DispatchQueue::main();
    std::thread([&] { onPlainThread = bedrock::currentQueue(); }).join();
    EXPECT_FALSE(onPlainThread);

    auto onMain = bedrock::currentQueue();
    ASSERT_TRUE(onMain);
    EXPECT_TRUE(onMain->isMain());
}

}  // namespace
