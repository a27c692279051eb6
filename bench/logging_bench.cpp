// What logging costs: one call on the caller's thread (the writer runs
// meanwhile), how many entries a second the writer stores, and how fast its
// secret scan reads texts of each shape.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "Chronicle/Logger.hpp"
#include "Chronicle/Redaction.hpp"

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

// The secret scan's rate over texts of one shape: an ordinary JSON answer
// beside the shapes that once made it quadratic, each at 1 and 4 MiB, so
// that a rate that falls with the size shows at once.
std::string scanned(std::int64_t shape, std::size_t size) {
    static const char* const units[] = {
        R"({"name":"Kiosk","count":2,"url":"https://h.example/v.mp4"},)",  // ordinary
        "\\",                                                              // backslashes
        R"({\"token\":\")",                                                // escaped secret members
        R"("token":")",                                                    // quoted secret names
        "PWD: /a ",                                                        // folders kept
        "HMAC: the key is empty ",                                         // sentences kept
        "PIN: wrong, 2 tries left; ",                                      // states kept
    };
    std::string text;
    while (text.size() < size) text += units[shape];
    text.resize(size);
    return text;
}

void redactShape(benchmark::State& state) {
    const std::string text = scanned(state.range(0), static_cast<std::size_t>(state.range(1)) << 20);
    for (auto _ : state) benchmark::DoNotOptimize(chronicle::redactingSecrets(text));
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(redactShape)->ArgsProduct({{0, 1, 2, 3, 4, 5, 6}, {1, 4}})->Unit(benchmark::kMillisecond);

}  // namespace
