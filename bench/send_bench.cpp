// Small GETs over keep-alive on loopback: 1,000 one after another and 1,000
// at once, through fetchwell::send and through raw libcurl in the same run.
// The counter "connections" is the number of TCP connections opened.

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "BenchServer.hpp"
#include "Fetchwell/DataRequest.hpp"
#include "Fetchwell/HTTPRequestableAdditions.hpp"
#include "Orbis/DispatchQueue.hpp"

namespace {

constexpr int kRequests = 1000;
constexpr long kConnectionsPerHost = 6;  // as the URL session allows

vitrinebench::SmallAnswerServer& server() {
    static vitrinebench::SmallAnswerServer instance;
    return instance;
}

// Counts completions and wakes the waiter when all are in. The waiter is
// woken after the lock is released (so it does not wake only to block on
// it); completions hold the countdown, which may outlive the wait.
class Countdown {
public:
    explicit Countdown(int count) : left_(count) {}
    void arrive() {
        bool last;
        {
            std::lock_guard lock(mutex_);
            last = --left_ == 0;
        }
        if (last) done_.notify_all();
    }
    void wait() {
        std::unique_lock lock(mutex_);
        done_.wait(lock, [this] { return left_ == 0; });
    }

private:
    std::mutex mutex_;
    std::condition_variable done_;
    int left_;
};

fetchwell::DataGetRequest smallRequest() {
    return fetchwell::DataGetRequest(*orbis::URL::parse(server().url("/small")));
}

void BM_FetchwellSequential(benchmark::State& state) {
    orbis::DispatchQueue completions("bench.completions");
    auto request = smallRequest();
    long failures = 0;
    for (auto _ : state) {
        for (int i = 0; i < kRequests; ++i) {
            auto one = std::make_shared<Countdown>(1);
            fetchwell::send(request, completions, [&failures, one](fetchwell::DataResponse response) {
                if (response.result.error()) ++failures;
                one->arrive();
            });
            one->wait();
        }
    }
    auto session = fetchwell::HTTPService::shared().urlSession(request);
    state.counters["connections"] = static_cast<double>(session->connectionsOpened());
    state.counters["failures"] = static_cast<double>(failures);
    state.SetItemsProcessed(state.iterations() * kRequests);
}
BENCHMARK(BM_FetchwellSequential)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FetchwellConcurrent(benchmark::State& state) {
    orbis::DispatchQueue completions("bench.completions");
    auto request = smallRequest();
    std::atomic<long> failures{0};
    for (auto _ : state) {
        auto all = std::make_shared<Countdown>(kRequests);
        for (int i = 0; i < kRequests; ++i) {
            fetchwell::send(request, completions, [&failures, all](fetchwell::DataResponse response) {
                if (response.result.error()) ++failures;
                all->arrive();
            });
        }
        all->wait();
    }
    state.counters["failures"] = static_cast<double>(failures.load());
    state.SetItemsProcessed(state.iterations() * kRequests);
}
BENCHMARK(BM_FetchwellConcurrent)->Unit(benchmark::kMillisecond)->UseRealTime();

size_t discard(char*, size_t size, size_t count, void*) {
    return size * count;
}

// The header lines the library sends for the same request (Accept,
// User-Agent, Accept-Language), so both sides build and send the same
// request; its Accept-Encoding becomes libcurl's offer, as in the library.
struct LibraryHeaders {
    curl_slist* list = nullptr;
    std::string acceptEncoding;

    LibraryHeaders() {
        list = curl_slist_append(list, "Expect:");
        orbis::URLRequest request = fetchwell::urlRequest(smallRequest());
        for (const auto& [name, value] : request.allHTTPHeaderFields()) {
            if (name == "Accept-Encoding") {
                acceptEncoding = value;
                continue;
            }
            list = curl_slist_append(list, (name + ": " + value).c_str());
        }
    }
    ~LibraryHeaders() { curl_slist_free_all(list); }
    LibraryHeaders(const LibraryHeaders&) = delete;
    LibraryHeaders& operator=(const LibraryHeaders&) = delete;
};

CURL* makeEasy(const std::string& url, const LibraryHeaders& headers) {
    CURL* easy = curl_easy_init();
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, discard);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers.list);
    curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, headers.acceptEncoding.c_str());
    return easy;
}

// One multi handle, one transfer at a time: the connection stays open between them.
void BM_CurlSequential(benchmark::State& state) {
    std::string url = server().url("/small");
    LibraryHeaders headers;
    CURLM* multi = curl_multi_init();
    long connections = 0;
    for (auto _ : state) {
        for (int i = 0; i < kRequests; ++i) {
            CURL* easy = makeEasy(url, headers);
            curl_multi_add_handle(multi, easy);
            int running = 1;
            while (running) {
                curl_multi_perform(multi, &running);
                if (running) curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
            }
            long connects = 0;
            curl_easy_getinfo(easy, CURLINFO_NUM_CONNECTS, &connects);
            connections += connects;
            curl_multi_remove_handle(multi, easy);
            curl_easy_cleanup(easy);
        }
    }
    curl_multi_cleanup(multi);
    state.counters["connections"] = static_cast<double>(connections);
    state.SetItemsProcessed(state.iterations() * kRequests);
}
BENCHMARK(BM_CurlSequential)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CurlConcurrent(benchmark::State& state) {
    std::string url = server().url("/small");
    LibraryHeaders headers;
    CURLM* multi = curl_multi_init();
    curl_multi_setopt(multi, CURLMOPT_MAX_HOST_CONNECTIONS, kConnectionsPerHost);
    for (auto _ : state) {
        std::vector<CURL*> handles;
        for (int i = 0; i < kRequests; ++i) {
            handles.push_back(makeEasy(url, headers));
            curl_multi_add_handle(multi, handles.back());
        }
        int running = 1;
        while (running) {
            curl_multi_perform(multi, &running);
            int queued = 0;
            while (CURLMsg* message = curl_multi_info_read(multi, &queued)) (void)message;
            if (running) curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
        }
        for (CURL* easy : handles) {
            curl_multi_remove_handle(multi, easy);
            curl_easy_cleanup(easy);
        }
    }
    curl_multi_cleanup(multi);
    state.SetItemsProcessed(state.iterations() * kRequests);
}
BENCHMARK(BM_CurlConcurrent)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
