// The content road: catalog refreshes and the first playable file. Run on demand:
//   build-bench/bench/vitrine_bench --benchmark_filter=ContentFlow
//
// ContentFlowRefresh: a retail catalog of 1,000 items from a loopback server,
// fetched, decoded and applied by the content manager; "same" serves the same
// bytes each time, "oneChanged" alternates two catalogs that differ in one item.
// ContentFlowFirstPlayable: a 50 MB video from loopback through the download
// manager until its record names the stored file, beside `curl -o` of the same
// file in the same run ("curl_ms"); "rssGrowthMB" is the peak resident size's
// growth over the run, which stays flat in the file's size (10 MB vs 50 MB).

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "BedrockValue/Coding.hpp"
#include "ContentHostDouble.hpp"
#include "LoopbackServer.hpp"
#include "Orbis/ManagedConfiguration.hpp"
#include "Orbis/NotificationCenter.hpp"
#include "Orbis/Paths.hpp"
#include "Orbis/RunLoop.hpp"
#include "Orbis/UserDefaults.hpp"
#include "Stowage/ManagedObjectContext.hpp"
#include "Vitrine/ContentManagement/ContentManager.hpp"
#include "Vitrine/ContentManagement/ContentNotifications.hpp"
#include "Vitrine/ContentManagement/ContentProviders.hpp"
#include "Vitrine/ContentManagement/DownloadManager.hpp"
#include "Vitrine/ContentManagement/StoreManager.hpp"
#include "Vitrine/Models/VideoFile.hpp"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

fs::path flowRoot() {
    static const fs::path root = [] {
        if (const char* home = std::getenv("VITRINE_HOME")) return fs::path(home);
        std::string pattern = (fs::temp_directory_path() / "vitrine-bench-XXXXXX").string();
        if (!mkdtemp(pattern.data())) std::abort();
        setenv("VITRINE_HOME", pattern.c_str(), 1);
        return fs::path(pattern);
    }();
    return root;
}

std::string retailCatalog(int items, const std::string& changedLabel) {
    bedrock::Dictionary campaigns;
    for (int i = 0; i < items; ++i) {
        std::string id = "campaign-" + std::to_string(i);
        campaigns.set(
            id, bedrock::Dictionary{
                    {"CampaignLabel", i == 0 ? changedLabel : "Campaign " + std::to_string(i)},
                    {"Videos", bedrock::Array{bedrock::Dictionary{{"URL", "https://cdn.example.test/" + id + ".mp4"},
                                                                  {"SHA256", std::string(64, 'a')},
                                                                  {"Orientations", "landscape"}}}}});
    }
    bedrock::PropertyListEncoder encoder;
    bedrock::Data data = encoder.write(bedrock::Dictionary{{"Campaigns", std::move(campaigns)}});
    return std::string(data.begin(), data.end());
}

void ContentFlowRefresh(benchmark::State& state, bool oneChanged) {
    flowRoot();
    std::string first = retailCatalog(1000, "A");
    std::string second = retailCatalog(1000, "B");
    std::mutex mutex;
    bool flip = false;
    vitrine::testing::LoopbackServer server;
    server.get("/catalog.plist", [&](const httplib::Request&, httplib::Response& response) {
        std::lock_guard lock(mutex);
        response.set_content(oneChanged && (flip = !flip) ? second : first, "application/x-plist");
    });
    server.start();
    auto provider = std::make_shared<vitrine::RetailContentProvider>(*orbis::URL::parse(server.url("/catalog.plist")),
                                                                     true, "R1", "CH");
    vitrine::ContentManager manager(std::make_shared<vitrine::testing::ContentHostDouble>(), provider,
                                    vitrine::DemoContext::Retail);
    for (auto _ : state) {
        bool done = false;
        manager.refreshContent([&] { done = true; });
        orbis::RunLoop::main().spinUntil([&] { return done; }, 30s);
    }
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK_CAPTURE(ContentFlowRefresh, same, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ContentFlowRefresh, oneChanged, true)->Unit(benchmark::kMillisecond);

long peakRSSKilobytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

void ContentFlowFirstPlayable(benchmark::State& state) {
    fs::path root = flowRoot();
    const std::size_t size = static_cast<std::size_t>(state.range(0)) << 20;
    fs::path source = root / ("source-" + std::to_string(state.range(0)) + ".mp4");
    {
        std::ofstream out(source, std::ios::binary);
        std::string block(1 << 20, 'v');
        for (std::size_t written = 0; written < size; written += block.size()) out.write(block.data(), block.size());
    }
    vitrine::testing::LoopbackServer server;
    // Streamed from the file, so the server's memory does not count the body.
    server.get("/videos/(.+)", [&](const httplib::Request&, httplib::Response& response) {
        auto in = std::make_shared<std::ifstream>(source, std::ios::binary);
        response.set_content_provider(size, "video/mp4",
                                      [in](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                          std::vector<char> buffer(std::min<std::size_t>(length, 1 << 16));
                                          in->seekg(static_cast<std::streamoff>(offset));
                                          in->read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
                                          sink.write(buffer.data(), static_cast<std::size_t>(in->gcount()));
                                          return true;
                                      });
    });
    server.start();

    std::mutex mutex;
    int finished = 0;
    auto token = orbis::NotificationCenter::defaultCenter().addObserver(vitrine::VideoDownloadDidFinish, nullptr,
                                                                        std::nullopt, [&](const orbis::Notification&) {
                                                                            std::lock_guard lock(mutex);
                                                                            ++finished;
                                                                        });
    auto context = vitrine::StoreManager::shared().viewContext();
    long rssBefore = peakRSSKilobytes();
    double curlMilliseconds = 0;
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto file = context->insertNewObject<vitrine::VideoFile>(vitrine::VideoFile::entityName());
        std::string url =
            server.url("/videos/r" + std::to_string(round++) + "-" + std::to_string(state.range(0)) + ".mp4");
        file->setSourceURL(orbis::URL::parse(url));
        context->save();
        int before = finished;
        state.ResumeTiming();
        vitrine::DownloadManager::shared().downloadFile(file);
        orbis::RunLoop::main().spinUntil(
            [&] {
                std::lock_guard lock(mutex);
                return finished > before;
            },
            120s);
        state.PauseTiming();
        auto start = std::chrono::steady_clock::now();
        std::string command = "curl -s -o '" + (root / "curl.out").string() + "' '" + url + "'";
        if (std::system(command.c_str()) != 0) state.SkipWithError("curl failed");
        curlMilliseconds += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        fs::remove(root / "curl.out");
        if (auto location = file->fileURL()) fs::remove(location->filePath());
        state.ResumeTiming();
    }
    state.counters["curl_ms"] = curlMilliseconds / static_cast<double>(state.iterations());
    state.counters["rssGrowthMB"] = static_cast<double>(peakRSSKilobytes() - rssBefore) / 1024.0;
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
    fs::remove(source);
}
BENCHMARK(ContentFlowFirstPlayable)->Arg(10)->Arg(50)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
