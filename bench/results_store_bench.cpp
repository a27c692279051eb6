// The network check results store on a real SQLite file: 10,000 runs saved
// one save each and in one save, opening a store of 10,000 runs, and
// migrating 10,000 first-version results.
//   build-bench/bench/vitrine_bench --benchmark_filter=Results

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "CheckResultFixture.hpp"
#include "LinkprobeKit/ResultsStorageManager.hpp"
#include "ResultsV1Fixture.hpp"

namespace {

namespace fs = std::filesystem;
// Shared by all four benchmarks, so their times cover the same amount of data; two benchmark names
// spell out 10000 and must change with it.
constexpr int kRuns = 10000;

// Owns a fresh temporary directory and deletes it with its contents on destruction. Declare it
// before any store inside it, so that the store is destroyed first.
struct Folder {
    Folder() {
        // A writable array, because mkdtemp replaces the X's in place.
        char pattern[] = "/tmp/results-bench-XXXXXX";
        path = mkdtemp(pattern);
    }
    ~Folder() { fs::remove_all(path); }
    fs::path path;
};

using vitrine::bench::fillRun;

// Each iteration starts from an empty folder, and its time includes creating the store and
// removing the folder as well as the 10,000 saves.
void BM_ResultsSaveOneSaveEach(benchmark::State& state) {
    for (auto _ : state) {
        Folder folder;
        linkprobekit::ResultsStorageManager store(folder.path / "ResultsModel.sqlite");
        for (int i = 0; i < kRuns; ++i) {
            fillRun(*store.newSourceTestResult(), i);
            store.save();
        }
    }
    state.counters["runs"] = kRuns;
}
BENCHMARK(BM_ResultsSaveOneSaveEach)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_ResultsSaveInOneSave(benchmark::State& state) {
    for (auto _ : state) {
        Folder folder;
        linkprobekit::ResultsStorageManager store(folder.path / "ResultsModel.sqlite");
        // All the runs are pending until the single save below, the only difference from the
        // benchmark above.
        for (int i = 0; i < kRuns; ++i) fillRun(*store.newSourceTestResult(), i);
        store.save();
    }
    state.counters["runs"] = kRuns;
}
BENCHMARK(BM_ResultsSaveInOneSave)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_ResultsOpenStoreOf10000Runs(benchmark::State& state) {
    Folder folder;
    const fs::path file = folder.path / "ResultsModel.sqlite";
    {
        linkprobekit::ResultsStorageManager store(file);
        for (int i = 0; i < kRuns; ++i) fillRun(*store.newSourceTestResult(), i);
        store.save();
    }
    for (auto _ : state) {
        linkprobekit::ResultsStorageManager store(file);
        benchmark::DoNotOptimize(store.hasPreviousResults());
    }
}
BENCHMARK(BM_ResultsOpenStoreOf10000Runs)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_ResultsMigrate10000V1Results(benchmark::State& state) {
    for (auto _ : state) {
        // Writing the old-format file is kept out of the time. It is made anew per iteration,
        // since opening the store migrates it.
        state.PauseTiming();
        Folder folder;
        const fs::path file = folder.path / "ResultsModel.sqlite";
        {
            linkprobetest::V1StoreWriter writer(file);
            // Each result gets its own date and ID: i = 42 gives 1042.0 and "R42".
            for (int i = 0; i < kRuns; ++i)
                writer.add(
                    {.testDate = 1000.0 + i,
                     .storeID = "R" + std::to_string(i),
                     .collectedInternalMetrics = true,
                     .networkFrequency = "5GHz",
                     .networkChannel = "36",
                     .networkNoise = -90,
                     .averageSpeed = 50.0,
                     .hostsReachable = std::vector<std::pair<std::string, bool>>{{"a.test", true}, {"b.test", false}},
                     .olvaneServiceFound = true});
        }
        // The writer's scope has ended, so its file is complete before the store opens it. The
        // time from here also includes destroying the store and the folder.
        state.ResumeTiming();
        linkprobekit::ResultsStorageManager store(file);
        benchmark::DoNotOptimize(store.hasPreviousResults());
    }
    state.counters["results"] = kRuns;
}
BENCHMARK(BM_ResultsMigrate10000V1Results)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
