// The content road: catalog refreshes and the first playable file, measured
// as Rounds.hpp says (wall-clock and processor time of all threads, medians,
// the medians of the rounds' ratios). The server runs in a process of its own.
//
//   build-bench/bench/vitrine_content_flow_bench [--rounds 5] [--refreshes 10]
//
// Refresh: a retail catalog of 1,000 items from loopback, fetched, decoded
// and applied by the content manager, --refreshes times a round; "same"
// serves the same bytes each time, "one changed" alternates two catalogs
// that differ in one item. Medians per refresh.
//
// First playable: a 10 MB and a 50 MB video from loopback through the
// download manager until its record names the stored file, against libcurl
// alone downloading the same file into the same folder: one easy handle kept
// from round to round, as the session keeps its connections, the body written
// as the session writes it and synced, as the stored file is. The peak
// resident size's growth over each size's rounds stays flat in the file's
// size.

#include <curl/curl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "BedrockValue/Coding.hpp"
#include "ContentHostDouble.hpp"
#include "LoopbackServer.hpp"
#include "Orbis/NotificationCenter.hpp"
#include "Orbis/RunLoop.hpp"
#include "Rounds.hpp"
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
using vitrine::bench::ServerProcess;
using vitrine::bench::Side;

constexpr std::size_t kMegabyte = 1 << 20;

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

// In the server's process: /catalog/same.plist always the same catalog,
// /catalog/changed.plist two that differ in one item by turns, and
// /videos/<name>-<megabytes>.mp4 that many megabytes, streamed.
void serve(const ServerProcess::Ready& ready) {
    static const std::string first = retailCatalog(1000, "A");
    static const std::string second = retailCatalog(1000, "B");
    static const std::string block(kMegabyte, 'v');
    static std::atomic<long> changedServed{0};
    auto* server = new vitrine::testing::LoopbackServer;  // lives as long as the process
    server->get("/catalog/same.plist", [](const httplib::Request&, httplib::Response& response) {
        response.set_content(first, "application/x-plist");
    });
    server->get("/catalog/changed.plist", [](const httplib::Request&, httplib::Response& response) {
        response.set_content(changedServed++ % 2 ? second : first, "application/x-plist");
    });
    server->get(R"(/videos/[\w-]+-(\d+)\.mp4)", [](const httplib::Request& request, httplib::Response& response) {
        const std::size_t size = std::stoul(request.matches[1]) * kMegabyte;
        response.set_content_provider(size, "video/mp4", [](std::size_t, std::size_t length, httplib::DataSink& sink) {
            return sink.write(block.data(), std::min(length, block.size()));
        });
    });
    server->start();
    ready(server->port());
}

// A new data root, unless VITRINE_HOME names one; none when it does.
std::optional<fs::path> makeDataRoot() {
    if (std::getenv("VITRINE_HOME")) return std::nullopt;
    std::string pattern = (fs::temp_directory_path() / "vitrine-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    setenv("VITRINE_HOME", pattern.c_str(), 1);
    return pattern;
}

Side refreshSide(const ServerProcess& server, const std::string& name, const std::string& path, int refreshes,
                 long& failures) {
    auto provider =
        std::make_shared<vitrine::RetailContentProvider>(*orbis::URL::parse(server.url(path)), true, "R1", "CH");
    auto manager = std::make_shared<vitrine::ContentManager>(std::make_shared<vitrine::testing::ContentHostDouble>(),
                                                             provider, vitrine::DemoContext::Retail);
    return {.name = name, .run = [manager, refreshes, &failures] {
                for (int i = 0; i < refreshes; ++i) {
                    bool done = false;
                    manager->refreshContent([&] { done = true; });
                    if (!orbis::RunLoop::main().spinUntil([&] { return done; }, 30s)) ++failures;
                }
            }};
}

long peakResidentKilobytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// The download manager's side: a new record and a new address each time.
class ManagerDownloads {
public:
    ManagerDownloads(const ServerProcess& server, long megabytes, long& failures)
        : server_(server), megabytes_(megabytes), failures_(failures) {
        token_ = orbis::NotificationCenter::defaultCenter().addObserver(
            vitrine::VideoDownloadDidFinish, nullptr, std::nullopt, [this](const orbis::Notification&) {
                std::lock_guard lock(mutex_);
                ++finished_;
            });
    }

    void prepare() {
        removeStored();
        auto context = vitrine::StoreManager::shared().viewContext();
        file_ = context->insertNewObject<vitrine::VideoFile>(vitrine::VideoFile::entityName());
        file_->setSourceURL(orbis::URL::parse(
            server_.url("/videos/r" + std::to_string(count_++) + "-" + std::to_string(megabytes_) + ".mp4")));
        context->save();
    }

    void run() {
        const int before = finished();
        vitrine::DownloadManager::shared().downloadFile(file_);
        if (!orbis::RunLoop::main().spinUntil([&] { return finished() > before; }, 120s)) ++failures_;
    }

    void removeStored() {
        if (auto location = file_ ? file_->fileURL() : std::nullopt) fs::remove(location->filePath());
    }

private:
    int finished() {
        std::lock_guard lock(mutex_);
        return finished_;
    }

    const ServerProcess& server_;
    long megabytes_;
    long& failures_;
    std::mutex mutex_;
    int finished_ = 0;
    int count_ = 0;
    orbis::NotificationCenter::ObserverToken token_;
    std::shared_ptr<vitrine::VideoFile> file_;
};

// libcurl's side: a new address each time on the kept handle, the body
// written as the session writes it (libcurl's own writer into a file with a
// 1 MB buffer, a 128 KB receive buffer) and synced as the stored file is.
class CurlDownloads {
public:
    CurlDownloads(const ServerProcess& server, long megabytes, long& failures)
        : server_(server), megabytes_(megabytes), failures_(failures), easy_(curl_easy_init()) {
        target_ = vitrine::DownloadManager::contentFolder() / ("libcurl-" + std::to_string(megabytes) + ".mp4");
        curl_easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(easy_, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(easy_, CURLOPT_BUFFERSIZE, 128L * 1024);
    }
    ~CurlDownloads() {
        curl_easy_cleanup(easy_);
        fs::remove(target_);
    }
    CurlDownloads(const CurlDownloads&) = delete;
    CurlDownloads& operator=(const CurlDownloads&) = delete;

    void prepare() { fs::remove(target_); }

    void run() {
        const std::string url =
            server_.url("/videos/c" + std::to_string(count_++) + "-" + std::to_string(megabytes_) + ".mp4");
        std::FILE* file = std::fopen(target_.c_str(), "wbe");
        if (!file) {
            ++failures_;
            return;
        }
        std::setvbuf(file, nullptr, _IOFBF, 1 << 20);
        curl_easy_setopt(easy_, CURLOPT_URL, url.c_str());
        curl_easy_setopt(easy_, CURLOPT_WRITEDATA, file);
        const CURLcode result = curl_easy_perform(easy_);
        const bool stored = std::fflush(file) == 0 && fsync(fileno(file)) == 0;
        const bool closed = std::fclose(file) == 0;
        long status = 0;
        curl_off_t received = 0;
        curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &status);
        curl_easy_getinfo(easy_, CURLINFO_SIZE_DOWNLOAD_T, &received);
        if (result != CURLE_OK || status != 200 || !stored || !closed ||
            static_cast<std::size_t>(received) != static_cast<std::size_t>(megabytes_) * kMegabyte)
            ++failures_;
    }

private:
    const ServerProcess& server_;
    long megabytes_;
    long& failures_;
    CURL* easy_;
    fs::path target_;
    int count_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
    int rounds = 5, refreshes = 10;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--rounds") == 0)
            rounds = std::atoi(argv[i + 1]);
        else if (std::strcmp(argv[i], "--refreshes") == 0)
            refreshes = std::atoi(argv[i + 1]);
    }
    if (rounds < 1 || refreshes < 1) {
        std::fprintf(stderr, "usage: %s [--rounds R >= 1] [--refreshes N >= 1]\n", argv[0]);
        return 2;
    }
    const ServerProcess server(serve);  // forked first, while this process has one thread
    const std::optional<fs::path> madeRoot = makeDataRoot();
    curl_global_init(CURL_GLOBAL_DEFAULT);
    std::printf("load average before: %s\n", vitrine::bench::loadAverage().c_str());

    for (const auto& [name, path] : {std::pair<std::string, std::string>{"same", "/catalog/same.plist"},
                                     {"one changed", "/catalog/changed.plist"}}) {
        long failures = 0;
        std::vector<Side> sides{refreshSide(server, "content manager", path, refreshes, failures)};
        vitrine::bench::runRounds(sides, rounds);
        vitrine::bench::report("refresh, " + name + ", " + std::to_string(refreshes) + " a round", sides, refreshes,
                               "refresh");
        if (failures) std::printf("  failures: %ld\n", failures);
    }

    for (long megabytes : {10L, 50L}) {
        long failures = 0;
        const long residentBefore = peakResidentKilobytes();
        ManagerDownloads manager(server, megabytes, failures);
        CurlDownloads curl(server, megabytes, failures);
        std::vector<Side> sides;
        sides.push_back(
            {.name = "download manager", .run = [&] { manager.run(); }, .prepare = [&] { manager.prepare(); }});
        sides.push_back(
            {.name = "libcurl", .ours = false, .run = [&] { curl.run(); }, .prepare = [&] { curl.prepare(); }});
        vitrine::bench::runRounds(sides, rounds);
        manager.removeStored();
        vitrine::bench::report("first playable, " + std::to_string(megabytes) + " MB", sides);
        std::printf("  peak resident size grew %.1f MB; failures: %ld\n",
                    static_cast<double>(peakResidentKilobytes() - residentBefore) / 1024.0, failures);
    }
    std::printf("\nload average after: %s\n", vitrine::bench::loadAverage().c_str());
    curl_global_cleanup();
    std::error_code ignored;
    if (madeRoot) fs::remove_all(*madeRoot, ignored);
    return 0;
}
