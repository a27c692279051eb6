// Downloading a large body to disk on loopback: a download request with an
// orbis::URL body (the file moved into its own folder) against the `curl`
// command writing the same body to a file, in the same run. The counter
// "rssGrowthMB" is how much the process's peak resident size rose during the
// benchmark (it should stay flat whatever the size); "peakRSSMB" is the peak.
//   build-bench/bench/vitrine_bench --benchmark_filter=Download

#include <benchmark/benchmark.h>
#include <httplib.h>

#include <sys/resource.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

#include "Fetchwell/HTTPRequestableAdditions.hpp"
#include "LoopbackServer.hpp"
#include "Orbis/DispatchQueue.hpp"
#include "Orbis/Paths.hpp"

namespace {

constexpr std::size_t kMegabyte = 1 << 20;

// Streams /bytes/<n> as n bytes with a Content-Length, from one small buffer.
vitrine::testing::LoopbackServer& server() {
    static const std::string chunk(kMegabyte, 'v');
    static vitrine::testing::LoopbackServer instance;
    static std::once_flag started;
    std::call_once(started, [] {
        instance.get(R"(/bytes/(\d+))", [](const httplib::Request& request, httplib::Response& response) {
            std::size_t size = std::stoull(request.matches[1]);
            response.set_content_provider(size, "application/octet-stream",
                                          [](size_t, size_t length, httplib::DataSink& sink) {
                                              return sink.write(chunk.data(), std::min(length, chunk.size()));
                                          });
        });
        instance.start();
    });
    return instance;
}

std::string bytesURL(std::size_t size) {
    return server().url("/bytes/" + std::to_string(size));
}

struct FileDownload : fetchwell::DownloadRequestable<orbis::URL> {
    std::string url;
    static fetchwell::Headers sharedHeaders() { return {}; }
};

double peakRSSMegabytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;  // ru_maxrss is in kilobytes
}

void BM_DownloadRequest(benchmark::State& state) {
    const std::size_t size = static_cast<std::size_t>(state.range(0)) * kMegabyte;
    FileDownload request{.url = bytesURL(size)};
    orbis::DispatchQueue completions("bench.downloads");
    long failures = 0;
    double rssBefore = peakRSSMegabytes();
    for (auto _ : state) {
        std::mutex mutex;
        std::condition_variable done;
        std::optional<std::filesystem::path> file;
        bool finished = false;
        fetchwell::send(request, completions, [&](fetchwell::DownloadResponse<orbis::URL> response) {
            std::lock_guard lock(mutex);
            if (const orbis::URL* url = response.result.url()) {
                file = url->filePath();
                if (std::filesystem::file_size(*file) != size) ++failures;
            } else {
                ++failures;
            }
            finished = true;
            done.notify_all();
        });
        std::unique_lock lock(mutex);
        done.wait(lock, [&] { return finished; });
        state.PauseTiming();
        if (file) std::filesystem::remove_all(file->parent_path());
        state.ResumeTiming();
    }
    state.counters["failures"] = static_cast<double>(failures);
    state.counters["rssGrowthMB"] = peakRSSMegabytes() - rssBefore;
    state.counters["peakRSSMB"] = peakRSSMegabytes();
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
    fetchwell::HTTPService::shared().invalidateAndCancel();
}
BENCHMARK(BM_DownloadRequest)->Arg(64)->Arg(256)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DownloadCurlCommand(benchmark::State& state) {
    const std::size_t size = static_cast<std::size_t>(state.range(0)) * kMegabyte;
    const std::filesystem::path file = orbis::paths::temporary() / "bench-curl-download.bin";
    const std::string command = "curl -s -o '" + file.string() + "' " + bytesURL(size);
    long failures = 0;
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) ++failures;
        state.PauseTiming();
        std::error_code error;
        if (std::filesystem::file_size(file, error) != size) ++failures;
        std::filesystem::remove(file, error);
        state.ResumeTiming();
    }
    state.counters["failures"] = static_cast<double>(failures);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}
BENCHMARK(BM_DownloadCurlCommand)->Arg(64)->Arg(256)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
