// The network check's measurements against the usual command-line tools, in
// one run on loopback:
//  - the throughput test's figure against `curl -o /dev/null` of the same
//    file from the same server, paced at 100 Mbit/s so the test walks its
//    sizes as on a store link (speed over the response: first byte to end,
//    as the test computes it; curl's own average as well);
//  - one fixed-size sample download against curl;
//  - the latency test's mean round trip against `ping -c 20 127.0.0.1`.
//   build-bench/bench/vitrine_bench --benchmark_filter=Linkprobe

#include <benchmark/benchmark.h>
#include <httplib.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <numeric>
#include <optional>
#include <string>
#include <thread>

#include "LinkprobeKit/LatencyTest.hpp"
#include "LinkprobeKit/OptimizingSpeedTest.hpp"
#include "LinkprobeKit/SampleDownload.hpp"
#include "LoopbackServer.hpp"
#include "Orbis/DispatchQueue.hpp"
#include "Orbis/RunLoop.hpp"

namespace {

constexpr std::size_t kMegabyte = 1 << 20;

// A store link's pace for the throughput comparison: 100 Mbit/s.
constexpr double kPacedBytesPerSecond = 100e6 / 8;

// Serves /test/test_<size>.bin as that many bytes, with a cache hit, as fast
// as loopback goes; /paced/test/... the same at kPacedBytesPerSecond.
vitrine::testing::LoopbackServer& sampleServer() {
    static const std::string chunk(kMegabyte, 's');
    static vitrine::testing::LoopbackServer instance;
    static std::once_flag started;
    std::call_once(started, [] {
        instance.get(
            R"((/paced)?/test/test_(\w+)\.bin)", [](const httplib::Request& request, httplib::Response& response) {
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
                                **began +
                                std::chrono::duration<double>(static_cast<double>(offset) / kPacedBytesPerSecond));
                        }
                        return sink.write(chunk.data(), n);
                    });
            });
        instance.start();
    });
    return instance;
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

struct CurlFigures {
    double responseMbps = 0;  // body bytes over first byte to end, as the test measures
    double averageMbps = 0;   // curl's own average over the whole transfer
};

CurlFigures curlDownload(const std::string& url) {
    const auto text =
        run("curl -s -o /dev/null -w '%{size_download} %{time_starttransfer} %{time_total} "
            "%{speed_download}' '" +
            url + "'");
    double size = 0, start = 0, total = 0, speed = 0;
    std::sscanf(text.c_str(), "%lf %lf %lf %lf", &size, &start, &total, &speed);
    CurlFigures figures;
    if (total > start) figures.responseMbps = size * 8.0 / (total - start) / 1e6;
    figures.averageMbps = speed * 8.0 / 1e6;
    return figures;
}

void BM_LinkprobeThroughputVsCurl(benchmark::State& state) {
    double testMbps = 0, curlMbps = 0, curlAverageMbps = 0, sizeMB = 0;
    long failures = 0;
    for (auto _ : state) {
        auto test = linkprobekit::OptimizingSpeedTest::make({120.0}, sampleServer().url("/paced/test"));
        std::atomic<bool> done{false};
        linkprobekit::OptimizingSpeedTest::TestResult result;
        test->start([&](linkprobekit::NetworkTestable&, const std::any& value) {
            result = std::any_cast<linkprobekit::OptimizingSpeedTest::TestResult>(value);
            done = true;
        });
        orbis::RunLoop::main().spinUntil([&] { return done.load(); }, orbis::Seconds(300));
        if (!done || result.error || !result.trial->downloadSpeed()) {
            ++failures;
            continue;
        }
        testMbps += *result.trial->downloadSpeed();
        sizeMB = result.trial->downloadSize;
        const auto curl = curlDownload(*result.trial->url);
        curlMbps += curl.responseMbps;
        curlAverageMbps += curl.averageMbps;
    }
    const double n = static_cast<double>(state.iterations() - failures);
    state.counters["testMbps"] = n > 0 ? testMbps / n : 0;
    state.counters["curlMbps"] = n > 0 ? curlMbps / n : 0;
    state.counters["curlAvgMbps"] = n > 0 ? curlAverageMbps / n : 0;
    state.counters["testVsCurl"] = curlMbps > 0 ? testMbps / curlMbps : 0;
    state.counters["lastSizeMB"] = sizeMB;
    state.counters["failures"] = static_cast<double>(failures);
}
BENCHMARK(BM_LinkprobeThroughputVsCurl)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LinkprobeSampleDownloadVsCurl(benchmark::State& state) {
    const std::string url = sampleServer().url("/test/test_256MB.bin");
    orbis::DispatchQueue queue("bench.linkprobe.download");
    double engineMbps = 0, curlMbps = 0;
    for (auto _ : state) {
        std::atomic<bool> done{false};
        std::optional<linkprobekit::TaskMetrics> metrics;
        auto download = linkprobekit::SampleDownload::make(
            url, {}, queue, nullptr, [&](const linkprobekit::TaskMetrics& m) { metrics = m; },
            [&](const auto&, const auto&) { done = true; });
        download->resume();
        orbis::RunLoop::main().spinUntil([&] { return done.load(); }, orbis::Seconds(120));
        if (metrics) {
            const auto& t = metrics->transactionMetrics.at(0);
            engineMbps += t.expectedContentLength * 8.0 / (*t.responseEndDate - *t.responseStartDate) / 1e6;
        }
        curlMbps += curlDownload(url).responseMbps;
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["engineMbps"] = engineMbps / n;
    state.counters["curlMbps"] = curlMbps / n;
    state.counters["engineVsCurl"] = curlMbps > 0 ? engineMbps / curlMbps : 0;
}
BENCHMARK(BM_LinkprobeSampleDownloadVsCurl)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LinkprobeLatencyVsPing(benchmark::State& state) {
    double testMs = 0, pingMs = 0;
    for (auto _ : state) {
        auto test = linkprobekit::LatencyTest::make({"127.0.0.1", 20, 30.0});
        std::atomic<bool> done{false};
        linkprobekit::LatencyTest::Result result;
        test->start([&](linkprobekit::NetworkTestable&, const std::any& value) {
            result = std::any_cast<linkprobekit::LatencyTest::Result>(value);
            done = true;
        });
        orbis::RunLoop::main().spinUntil([&] { return done.load(); }, orbis::Seconds(60));
        if (!result.latencies.empty())
            testMs += std::accumulate(result.latencies.begin(), result.latencies.end(), 0.0) /
                      static_cast<double>(result.latencies.size());
        const auto text = run("ping -c 20 -q 127.0.0.1");
        const auto at = text.find(" = ");
        double minimum = 0, average = 0;
        if (at != std::string::npos) std::sscanf(text.c_str() + at + 3, "%lf/%lf", &minimum, &average);
        pingMs += average;
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["latencyTestMs"] = testMs / n;
    state.counters["pingMs"] = pingMs / n;
}
BENCHMARK(BM_LinkprobeLatencyVsPing)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
