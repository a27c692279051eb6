/*
 * Checks how a future settles once, hands its result to handlers through an executor, and shares
 * its state between copies. Tests mark a future from the test thread or from others, then wait in
 * the way the executor calls for: not at all for the immediate one, with an empty sync for a named
 * queue, and by spinning the run loop for the main queue. Handler data is guarded by a mutex, by
 * atomics, or by being touched on one queue and read after a flush. Executors are also tested by
 * themselves, with a custom runner and with a queue-bound handler reference.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Bedrock/Future.hpp"
#include "Orbis/RunLoop.hpp"

using namespace std::chrono_literals;
using bedrock::ErrorRef;
using bedrock::Future;
using bedrock::FutureExecutor;
using orbis::DispatchQueue;

namespace {

// Runs the main run loop until the predicate holds, and returns false if it does not within 5s, so
// a lost handler fails the test instead of hanging it.
bool spinUntil(const std::function<bool()>& predicate) {
    return orbis::RunLoop::main().spinUntil(predicate, 5s);
}

// The exception converts implicitly to an ErrorRef, which keeps its message.
ErrorRef failure(const std::string& text) {
    return std::runtime_error(text);
}

struct Outcome {
    std::string text;  // "value:<n>" or "error:<what>"
    bool onQueue = false;
};

// Folds a result into one string, so that a mismatch shows both the outcome and its value, for
// example "value:42" or "error:7". The error is read only on failure, when there is one.
std::string describe(const bedrock::Result<int>& result) {
    return result.isSuccess() ? "value:" + std::to_string(*result.body()) : "error:" + result.error().message();
}

TEST(Future, OnlyTheFirstMarkSettles) {
    struct Case {
        const char* name;
        // A failure uses the number as its message, so {false, 3} ends as "error:3".
        std::vector<std::pair<bool, int>> marks;  // (isCompletion, value)
        std::string expected;
    };
    const Case cases[] = {
        {"completion then failure", {{true, 1}, {false, 2}}, "value:1"},
        {"failure then completion", {{false, 3}, {true, 4}}, "error:3"},
        {"completion twice", {{true, 5}, {true, 6}}, "value:5"},
        {"failure twice", {{false, 7}, {false, 8}}, "error:7"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Future<int> future;
        EXPECT_TRUE(future.isPending());
        EXPECT_FALSE(future.result());
        bool first = true;
        for (auto [isCompletion, value] : c.marks) {
            bool marked =
                isCompletion ? future.markCompletion(value) : future.markFailure(failure(std::to_string(value)));
            // Only the first mark may return true; the later one must be refused even when it is
            // of the same kind.
            EXPECT_EQ(marked, first);
            first = false;
        }
        EXPECT_FALSE(future.isPending());
        ASSERT_TRUE(future.result());
        EXPECT_EQ(describe(*future.result()), c.expected);
    }
}

TEST(Future, CopiesShareOneFuture) {
    Future<int> future;
    Future<int> copy = future;
    EXPECT_EQ(copy, future);
    EXPECT_NE(Future<int>(), future);
    // Settling through the copy must be visible through the original, whose own mark is then
    // refused and leaves the body at 1.
    EXPECT_TRUE(copy.markCompletion(1));
    EXPECT_FALSE(future.markCompletion(2));
    EXPECT_EQ(*future.result()->body(), 1);
}

TEST(Future, HandlersAddedBeforeAndAfterSettlingRunOnceOnTheirQueue) {
    DispatchQueue queue("future.handlers");
    Future<int> future;
    std::mutex mutex;
    std::vector<Outcome> outcomes;
    auto record = [&](const bedrock::Result<int>& result) {
        // The lock is needed because handlers append on `queue` while the test thread polls the
        // size.
        std::lock_guard lock(mutex);
        outcomes.push_back({describe(result), queue.isCurrent()});
    };
    future.onComplete(queue, record);
    future.onComplete(queue, record);
    // Joining makes sure the future is settled before the third handler is added, which covers the
    // late registration. The first two were added while it was pending.
    std::thread([future] { future.markCompletion(42); }).join();
    future.onComplete(queue, record);
    // This mark loses. It must neither change the result nor run the handlers again, which would
    // push the count past 3.
    future.markFailure(failure("late"));

    ASSERT_TRUE(spinUntil([&] {
        std::lock_guard lock(mutex);
        return outcomes.size() >= 3;
    }));
    queue.sync([] {});  // anything still queued has run
    std::lock_guard lock(mutex);
    ASSERT_EQ(outcomes.size(), 3u);
    for (const Outcome& outcome : outcomes) {
        EXPECT_EQ(outcome.text, "value:42");
        EXPECT_TRUE(outcome.onQueue);
    }
}

TEST(Future, HandlersAddedBeforeSettlingRunInTheOrderAdded) {
    DispatchQueue queue("future.order");
    Future<int> future;
    std::vector<int> order;  // touched on `queue` only
    // `i` is captured by value because each handler runs after the loop has moved on.
    for (int i = 0; i < 20; ++i) future.onSuccess(queue, [&order, i](const int&) { order.push_back(i); });
    future.markCompletion(0);
    // The empty block is queued behind the handlers, so the vector is complete and no longer
    // written to when it is read below.
    queue.sync([] {});
    std::vector<int> expected;
    for (int i = 0; i < 20; ++i) expected.push_back(i);
    EXPECT_EQ(order, expected);
}

TEST(Future, ConcurrentMarksLetExactlyOneWin) {
    constexpr int threads = 16;
    for (int round = 0; round < 10; ++round) {
        Future<int> future;
        std::atomic<int> calls{0};
        std::atomic<int> seen{-1};
        // With the immediate executor the handler runs inside the winning mark call, so its
        // effects are in place once the threads are joined. -1 in `seen` would mean it never ran,
        // and -2 stands for a failure.
        future.onComplete(FutureExecutor::immediate(), [&](const bedrock::Result<int>& result) {
            calls.fetch_add(1);
            seen.store(result.isSuccess() ? *result.body() : -2);
        });
        // Holds the threads back until the last one has been created, so that their marks really
        // compete.
        std::atomic<bool> go{false};
        std::atomic<int> winners{0};
        std::atomic<int> winner{-1};
        std::vector<std::thread> markers;
        for (int t = 0; t < threads; ++t) {
            markers.emplace_back([&, t] {
                while (!go.load()) std::this_thread::yield();
                // Odd threads complete and even ones fail. If thread 5 wins, `seen` must be 5; if
                // thread 4 wins, it must be -2.
                bool won = t % 2 ? future.markCompletion(t) : future.markFailure(failure(std::to_string(t)));
                if (won) {
                    winners.fetch_add(1);
                    winner.store(t);
                }
            });
        }
        go.store(true);
        for (auto& marker : markers) marker.join();
        ASSERT_EQ(winners.load(), 1);
        EXPECT_EQ(calls.load(), 1);
        EXPECT_EQ(seen.load(), winner.load() % 2 ? winner.load() : -2);
    }
}

TEST(Future, SuccessAndFailureHandlersRunOnlyForTheirOutcome) {
    for (bool succeed : {true, false}) {
        SCOPED_TRACE(succeed ? "success" : "failure");
        Future<std::string> future;
        std::vector<std::string> calls;
        // An executor of nullopt behaves like the immediate one here, since `calls` is checked
        // right after the mark without any waiting. onSuccess returns something that onFailure can
        // be chained to.
        future.onSuccess(std::nullopt, [&](const std::string& value) { calls.push_back("success " + value); })
            .onFailure(FutureExecutor::immediate(),
                       [&](const ErrorRef& error) { calls.push_back("failure " + error.message()); });
        EXPECT_TRUE(calls.empty());
        if (succeed) {
            future.markCompletion("body");
        } else {
            future.markFailure(failure("broken"));
        }
        // The immediate executor runs handlers on the settling thread, before mark returns.
        EXPECT_EQ(calls, std::vector<std::string>{succeed ? "success body" : "failure broken"});
    }
}

TEST(Future, HandlersWithoutAnExecutorRunOnTheMainQueue) {
    Future<int> future;
    std::atomic<bool> ran{false};
    std::atomic<bool> onMain{false};
    // Leaving the executor out selects the main queue, unlike passing nullopt for it.
    future.onSuccess([&](const int&) {
        onMain.store(DispatchQueue::isMainThread() && DispatchQueue::main().isCurrent());
        ran.store(true);
    });
    // Settling on another thread proves that the handler is moved to the main queue. The test must
    // then spin the run loop, because the handler needs this very thread to run.
    std::thread([future] { future.markCompletion(1); }).join();
    ASSERT_TRUE(spinUntil([&] { return ran.load(); }));
    EXPECT_TRUE(onMain.load());
}

TEST(Future, FailureCarriesTheSameErrorObject) {
    Future<int> future;
    ErrorRef error = std::invalid_argument("bad");
    future.markFailure(error);
    ErrorRef received;
    // The future is already settled, so the immediate executor runs the handler before onFailure
    // returns and `received` can be read at once.
    future.onFailure(FutureExecutor::immediate(), [&](const ErrorRef& e) { received = e; });
    EXPECT_EQ(received, error);
    EXPECT_TRUE(received.is<std::invalid_argument>());
}

TEST(Future, HandlersAreReleasedOnceRun) {
    Future<int> future;
    auto captured = std::make_shared<int>(0);
    std::weak_ptr<int> watch = captured;
    // The handler holds the future itself as well as the shared value.
    future.onComplete(FutureExecutor::immediate(), [future, captured](const bedrock::Result<int>&) {});
    // Now only the handler keeps the shared value alive. As it also holds the future that stores
    // it, the two form a reference cycle, which is broken only if the future drops its handlers
    // after running them.
    captured.reset();
    EXPECT_FALSE(watch.expired());
    future.markCompletion(1);
    EXPECT_TRUE(watch.expired());
}

TEST(Future, KeepsNamedValuesPerFuture) {
    Future<int> future;
    Future<int> other;
    // Without a type argument, get returns an optional std::any; with one, it returns an optional
    // of that type.
    EXPECT_FALSE(future.get("_progressHandlers"));
    future.set("_progressHandlers", std::vector<int>{1});
    // Setting a name again replaces its value, so the vector below must be {1, 2}.
    future.set("_progressHandlers", std::vector<int>{1, 2});
    future.set("label", std::string("first"));

    auto handlers = future.get<std::vector<int>>("_progressHandlers");
    ASSERT_TRUE(handlers);
    EXPECT_EQ(*handlers, (std::vector<int>{1, 2}));
    // Asking for the wrong type gives an empty optional and does not throw.
    EXPECT_FALSE(future.get<int>("label")) << "a value of another type";
    EXPECT_EQ(std::any_cast<std::string>(*future.get("label")), "first");
    EXPECT_FALSE(other.get("label"));
    EXPECT_TRUE(Future<int>(future).get("label")) << "copies share the values";
    future.markCompletion(0);
    EXPECT_TRUE(future.get("label")) << "values outlive settling";
}

TEST(ExecutorReference, RunsItsHandlerWithTheValueOnItsQueue) {
    DispatchQueue queue("executor.reference");
    std::vector<std::pair<double, bool>> seen;  // touched on `queue` only
    bedrock::ExecutorReference<double> reference(
        queue, [&](const double& value) { seen.emplace_back(value, queue.isCurrent()); });
    // Each call runs the handler once more, in call order, so one reference can serve repeated
    // reports.
    reference.execute(0.25);
    reference.execute(1.0);
    queue.sync([] {});
    EXPECT_EQ(seen, (std::vector<std::pair<double, bool>>{{0.25, true}, {1.0, true}}));
}

TEST(FutureExecutor, CustomRunnerReceivesEachBlock) {
    std::vector<orbis::Block> handed;
    // The runner only stores the blocks, which shows that the future leaves it to the executor
    // when a handler runs.
    FutureExecutor executor([&](orbis::Block block) { handed.push_back(std::move(block)); });
    Future<int> future;
    int calls = 0;
    future.onComplete(executor, [&](const bedrock::Result<int>&) { ++calls; });
    future.markCompletion(1);
    // Marking handed over one block without running it; the handler counts only when the test
    // calls that block.
    ASSERT_EQ(handed.size(), 1u);
    EXPECT_EQ(calls, 0);
    handed[0]();
    EXPECT_EQ(calls, 1);
}

}  // namespace
