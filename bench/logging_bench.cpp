// What logging costs: one call on the caller's thread (the writer runs
// meanwhile), and how many entries a second the writer stores.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "Chronicle/Logger.hpp"

namespace {

// A log database of its own in a temporary folder for the whole run.
class BenchDatabase {
public:
    BenchDatabase() {
        std::string pattern = (std::filesystem::temp_directory_path() / "chronicle-bench-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) std::abort();
        folder_ = pattern;
        chronicle::Logger::setDatabaseFileURL(folder_ / "logs.sqlite");
    }
    ~BenchDatabase() {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }

private:
    std::filesystem::path folder_;
};

const chronicle::Logger& benchLogger() {
    static BenchDatabase database;
    static const chronicle::Logger logger("com.example.bench");
    return logger;
}

void logCallTextOnly(benchmark::State& state) {
    const auto& logger = benchLogger();
    for (auto _ : state) logger.info("Request finished");
    state.SetItemsProcessed(state.iterations());
    if (state.thread_index() == 0) chronicle::Logger::flush();
}
BENCHMARK(logCallTextOnly);
BENCHMARK(logCallTextOnly)->Threads(4)->UseRealTime();

void logCallWithUserInfo(benchmark::State& state) {
    const auto& logger = benchLogger();
    for (auto _ : state) {
        logger.debug("REQUEST GET 'https://example.com/catalog' RESPONSE status: 200",
                     bedrock::Dictionary{{"status", 200}, {"url", "https://example.com/catalog"}, {"bytes", 5120}});
    }
    state.SetItemsProcessed(state.iterations());
    chronicle::Logger::flush();
}
BENCHMARK(logCallWithUserInfo);

void logCallWithStackTrace(benchmark::State& state) {
    const auto& logger = benchLogger();
    for (auto _ : state) logger.error("Something failed", std::nullopt, std::nullopt, __builtin_FILE(), "", 0, true);
    state.SetItemsProcessed(state.iterations());
    chronicle::Logger::flush();
}
BENCHMARK(logCallWithStackTrace);

// Entries logged and then flushed: the writer's rate of durable entries.
void writerThroughput(benchmark::State& state) {
    const auto& logger = benchLogger();
    const auto count = state.range(0);
    for (auto _ : state) {
        for (std::int64_t i = 0; i < count; ++i) {
            logger.info("Catalog item stored", bedrock::Dictionary{{"index", static_cast<long long>(i)}});
        }
        chronicle::Logger::flush();
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(writerThroughput)->Arg(20'000)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
