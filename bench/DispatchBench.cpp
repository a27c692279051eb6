// Dispatch costs: a round trip through the main run loop, and how many blocks
// a serial queue runs per second.

#include <benchmark/benchmark.h>

#include <atomic>

#include "Orbis/DispatchQueue.hpp"
#include "Orbis/RunLoop.hpp"

namespace {

using orbis::DispatchQueue;
using orbis::RunLoop;

// Another thread posts a block to the main queue; the main thread, waiting in
// its run loop, runs it.
void BM_MainQueueRoundTrip(benchmark::State& state) {
    DispatchQueue other("bench.poster");
    std::atomic<long> done{0};
    long expected = 0;
    for (auto _ : state) {
        ++expected;
        other.async([&] { DispatchQueue::main().async([&] { done.fetch_add(1, std::memory_order_relaxed); }); });
        while (done.load(std::memory_order_relaxed) != expected) RunLoop::main().runOnce(true);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MainQueueRoundTrip)->UseRealTime();

// Blocks posted from another thread in batches, run by the main loop.
void BM_MainQueueThroughput(benchmark::State& state) {
    const long batch = state.range(0);
    DispatchQueue other("bench.poster");
    std::atomic<long> done{0};
    long expected = 0;
    for (auto _ : state) {
        expected += batch;
        other.async([&, batch] {
            for (long i = 0; i < batch; ++i)
                DispatchQueue::main().async([&] { done.fetch_add(1, std::memory_order_relaxed); });
        });
        while (done.load(std::memory_order_relaxed) != expected) RunLoop::main().runOnce(true);
    }
    state.SetItemsProcessed(state.iterations() * batch);
}
BENCHMARK(BM_MainQueueThroughput)->Arg(1000)->UseRealTime();

// Blocks posted to a serial queue, then one sync to wait for them.
void BM_SerialQueueThroughput(benchmark::State& state) {
    const long batch = state.range(0);
    DispatchQueue queue("bench.serial");
    long counter = 0;
    for (auto _ : state) {
        for (long i = 0; i < batch; ++i) queue.async([&counter] { ++counter; });
        queue.sync([] {});
    }
    benchmark::DoNotOptimize(counter);
    state.SetItemsProcessed(state.iterations() * batch);
}
BENCHMARK(BM_SerialQueueThroughput)->Arg(1000)->UseRealTime();

// One sync onto a serial queue from another thread: the hand-off latency.
void BM_SerialQueueSync(benchmark::State& state) {
    DispatchQueue queue("bench.sync");
    long counter = 0;
    for (auto _ : state) queue.sync([&counter] { ++counter; });
    benchmark::DoNotOptimize(counter);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SerialQueueSync)->UseRealTime();

}  // namespace
