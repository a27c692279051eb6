// The network check's measurements on loopback against the same work done
// with libcurl alone in this process, measured as Rounds.hpp says
// (wall-clock and processor time of all threads, medians, the medians of the
// rounds' ratios); the server runs in a process of its own.
//  - The throughput test against the same walk through the sample files
//    with libcurl, paced at 100 Mbit/s so the walk goes as on a store link:
//    each download on a fresh connection, its speed over the response (first
//    byte to end) as the test computes it, the next file chosen by the
//    test's own rule. The last file's speeds are compared (libcurl's own
//    average over the whole transfer beside).
//  - One sample download, unpaced, against libcurl with the download's
//    transfer settings (a fresh connection, a 512 KB buffer).
//  - The latency test's mean round trip against `ping -q 127.0.0.1` with as
//    many echoes: ping times its round trips itself, so its start does not
//    count; only the round trips are compared.
//
//   build-bench/bench/vitrine_linkprobe_bench [--rounds 3] [--minimum-time 10] [--sample 256MB] [--pings 20]
//
// --minimum-time is the throughput test's shortest download in seconds (the
// test's own by default; smaller ends the walk at a smaller file).

#include <curl/curl.h>
#include <strings.h>

#include <algorithm>
#include <any>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <numeric>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "LinkprobeKit/LatencyTest.hpp"
#include "LinkprobeKit/OptimizingSpeedTest.hpp"
#include "LinkprobeKit/SampleDownload.hpp"
#include "LoopbackServer.hpp"
#include "Orbis/DispatchQueue.hpp"
#include "Orbis/RunLoop.hpp"
#include "Rounds.hpp"

namespace {

using linkprobekit::OptimizingSpeedTest;
using vitrine::bench::median;
using vitrine::bench::medianRatio;
using vitrine::bench::ServerProcess;
using vitrine::bench::Side;

constexpr std::size_t kMegabyte = 1 << 20;

// A store link's pace for the throughput comparison: 100 Mbit/s.
constexpr double kPacedBytesPerSecond = 100e6 / 8;

// In the server's process: /test/test_<size>.bin as that many bytes, with a
// cache hit, as fast as loopback goes; /paced/test/... the same at
// kPacedBytesPerSecond.
void serve(const ServerProcess::Ready& ready) {
    static const std::string chunk(kMegabyte, 's');
    auto* server = new vitrine::testing::LoopbackServer;  // lives as long as the process
    server->get(R"((/paced)?/test/test_(\w+)\.bin)", [](const httplib::Request& request, httplib::Response& response) {
        static const std::map<std::string, std::size_t> sizes{
            {"256KB", kMegabyte / 4},   {"512KB", kMegabyte / 2},   {"1MB", kMegabyte},
            {"2MB", 2 * kMegabyte},     {"4MB", 4 * kMegabyte},     {"8MB", 8 * kMegabyte},
            {"16MB", 16 * kMegabyte},   {"32MB", 32 * kMegabyte},   {"64MB", 64 * kMegabyte},
            {"96MB", 96 * kMegabyte},   {"128MB", 128 * kMegabyte}, {"256MB", 256 * kMegabyte},
            {"384MB", 384 * kMegabyte}, {"512MB", 512 * kMegabyte}, {"768MB", 768 * kMegabyte},
            {"1GB", 1024 * kMegabyte}};
        auto found = sizes.find(request.matches[2]);
        const bool paced = request.matches[1].length() > 0;
        if (found == sizes.end()) {
            response.status = 404;
            return;
        }
        const std::size_t size = found->second;
        response.set_header("X-Cache", "TCP_HIT from bench-pod");
        auto began = std::make_shared<std::optional<std::chrono::steady_clock::time_point>>();
        response.set_content_provider(
            size, "application/octet-stream",
            [paced, began](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                const std::size_t n = std::min(length, paced ? chunk.size() / 16 : chunk.size());
                if (paced) {
                    if (!*began) *began = std::chrono::steady_clock::now();
                    std::this_thread::sleep_until(
                        **began + std::chrono::duration<double>(static_cast<double>(offset) / kPacedBytesPerSecond));
                }
                return sink.write(chunk.data(), n);
            });
    });
    server->start();
    ready(server->port());
}

// MARK: libcurl alone

struct CurlFigures {
    bool ok = false;
    bool cacheHit = false;
    double seconds = 0;       // first byte to end
    double responseMbps = 0;  // body bytes over those seconds, as the tests measure
    double averageMbps = 0;   // libcurl's own average over the whole transfer
};

std::size_t discard(char*, std::size_t size, std::size_t count, void*) {
    return size * count;
}

std::size_t noteCacheHit(char* data, std::size_t size, std::size_t count, void* user) {
    constexpr std::string_view name = "X-Cache:";
    std::string_view line(data, size * count);
    if (line.size() > name.size() && strncasecmp(line.data(), name.data(), name.size()) == 0) {
        line.remove_prefix(name.size());
        line.remove_prefix(std::min(line.find_first_not_of(" \t"), line.size()));
        static_cast<CurlFigures*>(user)->cacheHit = line.rfind("TCP_HIT", 0) == 0;
    }
    return size * count;
}

// One download on a fresh handle and connection, the body discarded.
CurlFigures curlDownload(const std::string& url) {
    CurlFigures figures;
    CURL* easy = curl_easy_init();
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_FRESH_CONNECT, 1L);
    curl_easy_setopt(easy, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, 512L * 1024L);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, discard);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, noteCacheHit);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &figures);
    const CURLcode result = curl_easy_perform(easy);
    long status = 0;
    curl_off_t start = 0, total = 0, length = -1, received = 0, speed = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_getinfo(easy, CURLINFO_STARTTRANSFER_TIME_T, &start);
    curl_easy_getinfo(easy, CURLINFO_TOTAL_TIME_T, &total);
    curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    curl_easy_getinfo(easy, CURLINFO_SIZE_DOWNLOAD_T, &received);
    curl_easy_getinfo(easy, CURLINFO_SPEED_DOWNLOAD_T, &speed);
    curl_easy_cleanup(easy);
    figures.ok = result == CURLE_OK && status == 200;
    figures.seconds = static_cast<double>(total - start) / 1e6;
    const double bytes = static_cast<double>(length >= 0 ? length : received);
    figures.responseMbps = figures.seconds > 0 ? bytes * 8.0 / figures.seconds / 1e6 : INFINITY;
    figures.averageMbps = static_cast<double>(speed) * 8.0 / 1e6;
    return figures;
}

// The throughput test's walk: from the 1 MB file, a larger one while a
// download lasts less than the minimum time, the same again after a cache
// miss. The last download's figures; not ok when one failed.
CurlFigures curlWalk(const std::string& base, double minimumTime) {
    const auto& paths = OptimizingSpeedTest::samplePaths();
    std::size_t index = static_cast<std::size_t>(
        std::find_if(paths.begin(), paths.end(), [](const auto& path) { return path.first == 1; }) - paths.begin());
    CurlFigures figures;
    for (int trial = 0; trial < OptimizingSpeedTest::maximumTrials; ++trial) {
        figures = curlDownload(base + paths[index].second);
        if (!figures.ok) return figures;
        if (figures.seconds < minimumTime) {
            const auto larger = OptimizingSpeedTest::largerSampleIndex(figures.responseMbps, minimumTime);
            if (!larger) return figures;
            index = *larger;
        } else if (figures.cacheHit) {
            return figures;
        }
    }
    figures.ok = false;
    return figures;
}

// MARK: The comparisons

void compareThroughput(const ServerProcess& server, int rounds, double minimumTime) {
    const std::string base = server.url("/paced/test");
    std::vector<double> testMbps, curlMbps, curlAverageMbps;
    std::vector<double> testSizes;
    long failures = 0;
    std::vector<Side> sides;
    sides.push_back({.name = "throughput test", .run = [&] {
                         auto test = OptimizingSpeedTest::make({120.0}, base, minimumTime);
                         std::atomic<bool> done{false};
                         OptimizingSpeedTest::TestResult result;
                         test->start([&](linkprobekit::NetworkTestable&, const std::any& value) {
                             result = std::any_cast<OptimizingSpeedTest::TestResult>(value);
                             done = true;
                         });
                         orbis::RunLoop::main().spinUntil([&] { return done.load(); }, orbis::Seconds(300));
                         if (!done || result.error || !result.trial->downloadSpeed()) {
                             ++failures;
                             testMbps.push_back(NAN);
                             return;
                         }
                         testMbps.push_back(*result.trial->downloadSpeed());
                         testSizes.push_back(result.trial->downloadSize);
                     }});
    sides.push_back({.name = "libcurl, the same walk", .ours = false, .run = [&] {
                         const CurlFigures figures = curlWalk(base, minimumTime);
                         if (!figures.ok) ++failures;
                         curlMbps.push_back(figures.ok ? figures.responseMbps : NAN);
                         curlAverageMbps.push_back(figures.ok ? figures.averageMbps : NAN);
                     }});
    vitrine::bench::runRounds(sides, rounds);
    // The warming runs' figures go.
    testMbps.erase(testMbps.begin());
    curlMbps.erase(curlMbps.begin());
    curlAverageMbps.erase(curlAverageMbps.begin());
    char title[96];
    std::snprintf(title, sizeof title, "throughput, paced at 100 Mbit/s, shortest download %g s", minimumTime);
    vitrine::bench::report(title, sides);
    std::printf("  last file %.0f MB; Mbit/s: test %.1f, libcurl %.1f (its own average %.1f); test / libcurl %.3fx\n",
                testSizes.empty() ? 0.0 : testSizes.back(), median(testMbps), median(curlMbps), median(curlAverageMbps),
                medianRatio(testMbps, curlMbps));
    if (failures) std::printf("  failures: %ld\n", failures);
}

void compareSampleDownload(const ServerProcess& server, int rounds, const std::string& sample) {
    const std::string url = server.url("/test/test_" + sample + ".bin");
    orbis::DispatchQueue queue("bench.linkprobe.download");
    std::vector<double> downloadMbps, curlMbps;
    long failures = 0;
    std::vector<Side> sides;
    sides.push_back({.name = "sample download", .run = [&] {
                         std::atomic<bool> done{false};
                         std::optional<linkprobekit::TaskMetrics> metrics;
                         bool failed = false;
                         auto download = linkprobekit::SampleDownload::make(
                             url, {}, queue, nullptr, [&](const linkprobekit::TaskMetrics& m) { metrics = m; },
                             [&](const auto&, const std::optional<orbis::URLError>& error) {
                                 failed = error.has_value();
                                 done = true;
                             });
                         download->resume();
                         orbis::RunLoop::main().spinUntil([&] { return done.load(); }, orbis::Seconds(120));
                         if (!done || failed || !metrics) {
                             ++failures;
                             downloadMbps.push_back(NAN);
                             return;
                         }
                         const auto& t = metrics->transactionMetrics.at(0);
                         downloadMbps.push_back(static_cast<double>(t.expectedContentLength) * 8.0 /
                                                (*t.responseEndDate - *t.responseStartDate) / 1e6);
                     }});
    sides.push_back({.name = "libcurl", .ours = false, .run = [&] {
                         const CurlFigures figures = curlDownload(url);
                         if (!figures.ok) ++failures;
                         curlMbps.push_back(figures.ok ? figures.responseMbps : NAN);
                     }});
    vitrine::bench::runRounds(sides, rounds);
    downloadMbps.erase(downloadMbps.begin());
    curlMbps.erase(curlMbps.begin());
    vitrine::bench::report("sample download, " + sample + " unpaced", sides);
    std::printf("  Mbit/s: download %.0f, libcurl %.0f; download / libcurl %.3fx\n", median(downloadMbps),
                median(curlMbps), medianRatio(downloadMbps, curlMbps));
    if (failures) std::printf("  failures: %ld\n", failures);
}

std::string run(const std::string& command) {
    std::string output;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[512];
        while (std::fgets(buffer, sizeof buffer, pipe)) output += buffer;
        ::pclose(pipe);
    }
    return output;
}

void compareLatency(int rounds, int pings) {
    std::vector<double> testMs, pingMs;
    std::vector<Side> sides;
    sides.push_back(
        {.name = "latency test", .run = [&] {
             auto test = linkprobekit::LatencyTest::make({"127.0.0.1", static_cast<std::int16_t>(pings), 30.0});
             std::atomic<bool> done{false};
             linkprobekit::LatencyTest::Result result;
             test->start([&](linkprobekit::NetworkTestable&, const std::any& value) {
                 result = std::any_cast<linkprobekit::LatencyTest::Result>(value);
                 done = true;
             });
             orbis::RunLoop::main().spinUntil([&] { return done.load(); }, orbis::Seconds(60));
             testMs.push_back(result.latencies.empty()
                                  ? NAN
                                  : std::accumulate(result.latencies.begin(), result.latencies.end(), 0.0) /
                                        static_cast<double>(result.latencies.size()));
         }});
    sides.push_back({.name = "ping", .ours = false, .run = [&] {
                         const auto text = run("ping -c " + std::to_string(pings) + " -q 127.0.0.1");
                         const auto at = text.find(" = ");
                         double minimum = 0, average = NAN;
                         if (at != std::string::npos) std::sscanf(text.c_str() + at + 3, "%lf/%lf", &minimum, &average);
                         pingMs.push_back(average);
                     }});
    vitrine::bench::runRounds(sides, rounds);
    testMs.erase(testMs.begin());
    pingMs.erase(pingMs.begin());
    std::printf("\nlatency, %d echoes a round, %d rounds; medians of the mean round trip\n", pings, rounds);
    std::printf("  latency test %.3f ms, ping %.3f ms; test / ping %.2fx\n", median(testMs), median(pingMs),
                medianRatio(testMs, pingMs));
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = 3, pings = 20;
    double minimumTime = OptimizingSpeedTest::defaultMinimumDownloadTime;
    std::string sample = "256MB";
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--rounds") == 0)
            rounds = std::atoi(argv[i + 1]);
        else if (std::strcmp(argv[i], "--minimum-time") == 0)
            minimumTime = std::atof(argv[i + 1]);
        else if (std::strcmp(argv[i], "--sample") == 0)
            sample = argv[i + 1];
        else if (std::strcmp(argv[i], "--pings") == 0)
            pings = std::atoi(argv[i + 1]);
    }
    if (rounds < 1 || !(minimumTime > 0) || pings < 1 || pings > 32767) {
        std::fprintf(stderr, "usage: %s [--rounds R >= 1] [--minimum-time seconds] [--sample 256MB] [--pings N]\n",
                     argv[0]);
        return 2;
    }
    const ServerProcess server(serve);  // forked first, while this process has one thread
    curl_global_init(CURL_GLOBAL_DEFAULT);
    std::printf("load average before: %s\n", vitrine::bench::loadAverage().c_str());
    compareThroughput(server, rounds, minimumTime);
    compareSampleDownload(server, rounds, sample);
    compareLatency(rounds, pings);
    std::printf("\nload average after: %s\n", vitrine::bench::loadAverage().c_str());
    curl_global_cleanup();
    return 0;
}
