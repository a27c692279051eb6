// Downloading a large body to disk on loopback, like for like: a download
// request with an orbis::URL body (the file moved into its own folder)
// through a warm session, against raw libcurl in the same process writing
// the same body to a file with a warm handle (its connection open, the same
// stdio and receive buffer sizes as the session's). Both are warmed by one
// transfer first. The counter "cpuMs" is the processor time of all the
// process's threads per download (the server's included, the same for
// both); "rssGrowthMB" is how much the process's peak resident size rose
// during the request benchmark (it should stay flat whatever the size);
// "peakRSSMB" is the peak. Interleave the runs:
//   build/bench/vitrine_bench --benchmark_filter=Download --benchmark_repetitions=5 \
//     --benchmark_enable_random_interleaving=true

#include <benchmark/benchmark.h>
#include <httplib.h>

#include <curl/curl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <ctime>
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

// Processor time of all the process's threads, in seconds.
double processCPU() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Work outside the timed part (removing the downloaded file): its time and
// processor time are left out.
struct Untimed {
    benchmark::State* state = nullptr;  // none while warming
    double cpu = 0;

    template <class F>
    void run(F&& work) {
        if (state) state->PauseTiming();
        double before = processCPU();
        work();
        cpu += processCPU() - before;
        if (state) state->ResumeTiming();
    }
};

// One download through the library; the file's folder is removed after.
// False when it failed or the file has another size.
bool downloadOnce(const FileDownload& request, const orbis::DispatchQueue& completions, std::size_t size,
                  Untimed& untimed) {
    std::mutex mutex;
    std::condition_variable done;
    std::optional<std::filesystem::path> file;
    bool finished = false, ok = false;
    fetchwell::send(request, completions, [&](fetchwell::DownloadResponse<orbis::URL> response) {
        std::lock_guard lock(mutex);
        if (const orbis::URL* url = response.result.url()) {
            file = url->filePath();
            ok = std::filesystem::file_size(*file) == size;
        }
        finished = true;
        done.notify_all();
    });
    {
        std::unique_lock lock(mutex);
        done.wait(lock, [&] { return finished; });
    }
    untimed.run([&] {
        if (file) std::filesystem::remove_all(file->parent_path());
    });
    return ok;
}

void BM_DownloadRequest(benchmark::State& state) {
    const std::size_t size = static_cast<std::size_t>(state.range(0)) * kMegabyte;
    FileDownload request{.url = bytesURL(size)};
    orbis::DispatchQueue completions("bench.downloads");
    Untimed warming;
    long failures = downloadOnce(request, completions, size, warming) ? 0 : 1;
    double rssBefore = peakRSSMegabytes();
    Untimed untimed{&state};
    double cpuBefore = processCPU();
    for (auto _ : state) {
        if (!downloadOnce(request, completions, size, untimed)) ++failures;
    }
    state.counters["cpuMs"] = (processCPU() - cpuBefore - untimed.cpu) * 1e3 / static_cast<double>(state.iterations());
    state.counters["failures"] = static_cast<double>(failures);
    state.counters["rssGrowthMB"] = peakRSSMegabytes() - rssBefore;
    state.counters["peakRSSMB"] = peakRSSMegabytes();
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}
BENCHMARK(BM_DownloadRequest)->Arg(64)->Arg(256)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

// Raw libcurl's side: one easy handle kept (and its connection), the body
// written to a new file in the temporary folder as the session writes it.
class CurlDownload {
public:
    explicit CurlDownload(const std::string& url) : easy_(curl_easy_init()) {
        curl_easy_setopt(easy_, CURLOPT_URL, url.c_str());
        curl_easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(easy_, CURLOPT_BUFFERSIZE, 128L * 1024);  // libcurl's own writer: fwrite()
    }
    ~CurlDownload() { curl_easy_cleanup(easy_); }
    CurlDownload(const CurlDownload&) = delete;
    CurlDownload& operator=(const CurlDownload&) = delete;

    // False when it failed or the file has another size.
    bool once(std::size_t size, Untimed& untimed) {
        std::string path = (orbis::paths::temporary() / "bench-curl-download-XXXXXX").string();
        int fd = mkstemp(path.data());
        std::FILE* file = fd >= 0 ? fdopen(fd, "wb") : nullptr;
        if (!file) return false;
        std::setvbuf(file, nullptr, _IOFBF, 1 << 20);
        curl_easy_setopt(easy_, CURLOPT_WRITEDATA, file);
        bool ok = curl_easy_perform(easy_) == CURLE_OK;
        ok = std::fclose(file) == 0 && ok;
        untimed.run([&] {
            std::error_code error;
            ok = ok && std::filesystem::file_size(path, error) == size;
            std::filesystem::remove(path, error);
        });
        return ok;
    }

private:
    CURL* easy_;
};

void BM_DownloadCurl(benchmark::State& state) {
    const std::size_t size = static_cast<std::size_t>(state.range(0)) * kMegabyte;
    CurlDownload download(bytesURL(size));
    Untimed warming;
    long failures = download.once(size, warming) ? 0 : 1;
    Untimed untimed{&state};
    double cpuBefore = processCPU();
    for (auto _ : state) {
        if (!download.once(size, untimed)) ++failures;
    }
    state.counters["cpuMs"] = (processCPU() - cpuBefore - untimed.cpu) * 1e3 / static_cast<double>(state.iterations());
    state.counters["failures"] = static_cast<double>(failures);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}
BENCHMARK(BM_DownloadCurl)->Arg(64)->Arg(256)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
