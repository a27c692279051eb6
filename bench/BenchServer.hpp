#pragma once
// A cpp-httplib server on a free loopback port, running on its own thread
// from construction to destruction. Routes are set up by the callback given.

#include <httplib.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

namespace vitrinebench {

class BenchServer {
public:
    explicit BenchServer(const std::function<void(httplib::Server&)>& routes) {
        routes(server_);
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~BenchServer() {
        server_.stop();
        thread_.join();
    }
    BenchServer(const BenchServer&) = delete;
    BenchServer& operator=(const BenchServer&) = delete;

    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

private:
    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
};

}  // namespace vitrinebench
