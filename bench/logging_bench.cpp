// What logging costs: one call on the caller's thread (the writer runs
// meanwhile), how many entries a second the writer stores, how fast its
// secret scan reads texts of each shape, and the memory a burst takes.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "Chronicle/Logger.hpp"
#include "Chronicle/Redaction.hpp"
#include "RedactionHostileShapes.hpp"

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

// The memory a burst takes: 4 threads log 25,000 entries of 8 KiB each, then
// flush. It runs in a process of its own (this program again, told so by a
// variable naming its folder), so the peak resident size is the burst's
// alone. Counters: that peak and the resident size after the flush, in MiB,
// and how many entries the database holds (the rest were dropped, and noted).
constexpr const char* kBurstFolderVariable = "CHRONICLE_BENCH_BURST_FOLDER";

long residentKiB() {
    long pages = 0;
    long resident = 0;
    if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(statm);
    }
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

[[noreturn]] void runBurst(const std::filesystem::path& folder) {
    chronicle::Logger::setDatabaseFileURL(folder / "logs.sqlite");
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            const chronicle::Logger logger("com.example.bench.burst");
            const std::string text(8 * 1024, static_cast<char>('a' + t));
            for (int i = 0; i < 25'000; ++i) logger.info(std::to_string(i) + text);
        });
    for (std::thread& thread : threads) thread.join();
    chronicle::Logger::flush();
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const long after = residentKiB();
    long stored = 0;
    sqlite3* database = nullptr;
    sqlite3_stmt* count = nullptr;
    if (sqlite3_open_v2((folder / "logs.sqlite").c_str(), &database, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
        sqlite3_prepare_v2(database, "SELECT count(*) FROM entries WHERE module = 'com.example.bench.burst'", -1,
                           &count, nullptr) == SQLITE_OK &&
        sqlite3_step(count) == SQLITE_ROW)
        stored = static_cast<long>(sqlite3_column_int64(count, 0));
    sqlite3_finalize(count);
    sqlite3_close(database);
    std::printf("%ld %ld %ld\n", usage.ru_maxrss, after, stored);
    std::fflush(stdout);
    _exit(0);
}

// The process started for the burst runs it before main.
[[maybe_unused]] const bool burstProcess = [] {
    if (const char* folder = std::getenv(kBurstFolderVariable)) runBurst(folder);
    return false;
}();

void burstMemory(benchmark::State& state) {
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe");
    long peakKiB = 0;
    long afterKiB = 0;
    long stored = 0;
    for (auto _ : state) {
        std::string folder = (std::filesystem::temp_directory_path() / "chronicle-burst-XXXXXX").string();
        if (mkdtemp(folder.data()) == nullptr) std::abort();
        setenv(kBurstFolderVariable, folder.c_str(), 1);
        std::FILE* burst = popen(("'" + self.string() + "'").c_str(), "r");
        unsetenv(kBurstFolderVariable);
        if (burst == nullptr || std::fscanf(burst, "%ld %ld %ld", &peakKiB, &afterKiB, &stored) != 3)
            state.SkipWithError("no burst");
        if (burst) pclose(burst);
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    state.counters["peak_MiB"] = static_cast<double>(peakKiB) / 1024;
    state.counters["after_flush_MiB"] = static_cast<double>(afterKiB) / 1024;
    state.counters["stored"] = static_cast<double>(stored);
}
BENCHMARK(burstMemory)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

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

// Each shape the scan's step count is tested on (RedactionHostileShapes.hpp),
// at 1 and 4 MiB: the time the scan takes, which the tests do not assert
// (docs/logging.md has the table). Filter: --benchmark_filter=redactHostileShape.
void redactHostileShape(benchmark::State& state, const chronicle::hostile_shapes::HostileShape& shape) {
    const std::string text = shape.make(static_cast<std::size_t>(state.range(0)) << 20);
    for (auto _ : state) benchmark::DoNotOptimize(chronicle::redactingSecrets(text));
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}

[[maybe_unused]] const bool hostileShapesRegistered = [] {
    for (const auto& shape : chronicle::hostile_shapes::kHostileShapes)
        benchmark::RegisterBenchmark((std::string("redactHostileShape/") + shape.name).c_str(), redactHostileShape,
                                     shape)
            ->Arg(1)
            ->Arg(4)
            ->Unit(benchmark::kMillisecond);
    return true;
}();

}  // namespace
