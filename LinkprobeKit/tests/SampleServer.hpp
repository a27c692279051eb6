#pragma once
// A loopback HTTP server for the download tests: serves "/test/test_<size>.bin"
// with a fixed length and a scripted "X-Cache" answer per request, at a
// bounded rate, and can fail or stall a path on demand.

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace linkprobetest {

class SampleServer {
public:
    SampleServer() {
        server_.Get(R"(/test/test_(\w+)\.bin)", [this](const httplib::Request& request, httplib::Response& response) {
            handle(request, response);
        });
        server_.Get("/plain", [this](const httplib::Request& request, httplib::Response& response) {
            handle(request, response);
        });
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~SampleServer() {
        release();
        server_.stop();
        thread_.join();
    }

    std::string baseURL() const { return "http://127.0.0.1:" + std::to_string(port_) + "/test"; }
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

    // The X-Cache values of the coming answers, in order; none: no header.
    // When the script runs out, the last entry repeats.
    void scriptCache(std::vector<std::optional<std::string>> values) {
        std::lock_guard lock(mutex_);
        cache_.assign(values.begin(), values.end());
    }
    void setStatus(int status) { status_ = status; }
    void stallEverything() { stall_ = true; }
    // Requests after the first `count` stall until release().
    void stallAfter(std::size_t count) { stallAfter_ = count; }
    void release() {
        {
            std::lock_guard lock(mutex_);
            released_ = true;
        }
        gate_.notify_all();
    }
    // Bytes per millisecond the body is sent at (0: as fast as possible).
    void setRate(std::size_t bytesPerMillisecond) { rate_ = bytesPerMillisecond; }

    std::vector<std::string> paths() const {
        std::lock_guard lock(mutex_);
        return paths_;
    }
    std::vector<std::string> pragmas() const {
        std::lock_guard lock(mutex_);
        return pragmas_;
    }

    static std::size_t sizeOf(const std::string& name) {
        static const std::map<std::string, std::size_t> sizes{
            {"256KB", 256 * 1024}, {"512KB", 512 * 1024}, {"1MB", 1 << 20},   {"2MB", 2 << 20},  {"4MB", 4 << 20},
            {"8MB", 8 << 20},      {"16MB", 16 << 20},    {"32MB", 32 << 20}, {"64MB", 64 << 20}};
        auto found = sizes.find(name);
        return found == sizes.end() ? 0 : found->second;
    }

private:
    void handle(const httplib::Request& request, httplib::Response& response) {
        std::optional<std::string> cache;
        {
            std::unique_lock lock(mutex_);
            paths_.push_back(request.path);
            pragmas_.push_back(request.get_header_value("Pragma"));
            if (!cache_.empty()) {
                cache = cache_.front();
                if (cache_.size() > 1) cache_.pop_front();
            }
            if (stall_ || paths_.size() > stallAfter_)
                gate_.wait_for(lock, std::chrono::seconds(20), [this] { return released_; });
        }
        if (status_ != 200) {
            response.status = status_;
            response.set_content("failed", "text/plain");
            return;
        }
        if (cache) response.set_header("X-Cache", *cache);
        const std::size_t size = request.matches.size() > 1 ? sizeOf(request.matches[1]) : 1000;
        const std::size_t rate = rate_;
        // Paced from the first byte: byte n leaves at n / rate, whatever the sleeps overshoot.
        auto began = std::make_shared<std::optional<std::chrono::steady_clock::time_point>>();
        response.set_content_provider(
            size, "application/octet-stream",
            [rate, began](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                static const std::string chunk(64 * 1024, 'x');
                const std::size_t n = std::min(length, chunk.size());
                if (rate) {
                    if (!*began) *began = std::chrono::steady_clock::now();
                    std::this_thread::sleep_until(**began + std::chrono::microseconds(offset * 1000 / rate));
                }
                return sink.write(chunk.data(), n);
            });
    }

    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
    mutable std::mutex mutex_;
    std::condition_variable gate_;
    bool released_ = false;
    std::deque<std::optional<std::string>> cache_;
    std::vector<std::string> paths_;
    std::vector<std::string> pragmas_;
    std::atomic<int> status_{200};
    std::atomic<bool> stall_{false};
    std::atomic<std::size_t> stallAfter_{SIZE_MAX};
    std::atomic<std::size_t> rate_{0};
};

}  // namespace linkprobetest
