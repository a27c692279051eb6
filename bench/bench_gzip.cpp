// Compressing a 64 MB text-like body at the default level through
// GZipArchiver, and the same bytes through `gzip -6` in the same run, for
// comparison (wall time; the command's time includes starting it).
//   build-bench/bench/vitrine_bench --benchmark_filter=GZip

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <string_view>

#include "Fetchwell/GZip.hpp"

namespace {

constexpr std::size_t kBodySize = std::size_t{64} << 20;

// Words from a small vocabulary in a fixed pseudo-random order: compresses
// to roughly a third, like logs or JSON.
const bedrock::Data& body() {
    static const bedrock::Data bytes = [] {
        static const char* const vocabulary[] = {
            "kiosk ", "video ", "store ", "wall ", "grid ",  "screen ", "loop ",     "item ", "asset ",   "play ",
            "idle ",  "menu ",  "badge ", "wifi ", "test ",  "upload ", "retry ",    "poll ", "channel ", "retail ",
            "the ",   "a ",     "of ",    "and ",  "to ",    "in ",     "is ",       "for ",  "on ",      "with ",
            "42 ",    "1080 ",  "2160 ",  "true ", "false ", "null ",   "{\"id\": ", "}, ",   "\n",       ". "};
        std::mt19937 random(20240);
        std::geometric_distribution<int> spacing(0.15);
        bedrock::Data out;
        out.reserve(kBodySize + 16);
        while (out.size() < kBodySize) {
            std::string_view word = vocabulary[random() % std::size(vocabulary)];
            out.insert(out.end(), word.begin(), word.end());
            // Now and then a number, so the text does not repeat too well.
            if (spacing(random) == 0) {
                std::string number = std::to_string(random() % 100000) + " ";
                out.insert(out.end(), number.begin(), number.end());
            }
        }
        out.resize(kBodySize);
        return out;
    }();
    return bytes;
}

// The body as a file in a temporary folder for the whole run.
class BodyFile {
public:
    BodyFile() {
        std::string pattern = (std::filesystem::temp_directory_path() / "gzip-bench-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) std::abort();
        folder_ = pattern;
        std::ofstream out(path(), std::ios::binary);
        out.write(reinterpret_cast<const char*>(body().data()), static_cast<std::streamsize>(body().size()));
        if (!out) std::abort();
    }
    ~BodyFile() {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    std::filesystem::path path() const { return folder_ / "body.txt"; }

private:
    std::filesystem::path folder_;
};

void GZipArchiverDefaultLevel(benchmark::State& state) {
    const fetchwell::GZipArchiver archiver(body());
    std::size_t zippedSize = 0;
    for (auto _ : state) {
        bedrock::Data zipped = archiver.zip(fetchwell::GZipCompression::default_());
        zippedSize = zipped.size();
        benchmark::DoNotOptimize(zipped.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBodySize));
    state.counters["ratio"] = static_cast<double>(zippedSize) / static_cast<double>(kBodySize);
}
BENCHMARK(GZipArchiverDefaultLevel)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void GZipCommandLevel6(benchmark::State& state) {
    static const BodyFile file;
    const std::string command = "gzip -6 -c '" + file.path().string() + "' > /dev/null";
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("gzip failed");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBodySize));
}
BENCHMARK(GZipCommandLevel6)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
