#pragma once
// A loopback HTTP server for the send tests: fixed routes that answer,
// fail, stall or drop the connection, and a record of the client ports that
// arrived (equal ports mean a reused connection).

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "Orbis/DispatchQueue.hpp"
#include "Orbis/RunLoop.hpp"

namespace fetchwelltest {

template <class Server = httplib::Server>
class LoopbackServer {
public:
    template <class... Args>
    explicit LoopbackServer(Args&&... args) : server_(std::forward<Args>(args)...) {
        server_.Get("/item", [this](const httplib::Request& request, httplib::Response& response) {
            note(request);
            response.set_content(R"({"name":"apple","count":2})", "application/json");
        });
        server_.Get("/missing", [this](const httplib::Request& request, httplib::Response& response) {
            note(request);
            response.status = 404;
            response.set_content("nope", "text/plain");
        });
        server_.Get("/garbage", [this](const httplib::Request& request, httplib::Response& response) {
            note(request);
            response.set_content("this is not json", "application/json");
        });
        server_.Get("/slow", [this](const httplib::Request& request, httplib::Response& response) {
            note(request);
            std::unique_lock lock(mutex_);
            released_.wait_for(lock, std::chrono::seconds(3), [this] { return release_; });
            response.set_content("late", "text/plain");
        });
        server_.Get("/drop", [this](const httplib::Request& request, httplib::Response& response) {
            note(request);
            response.set_content_provider(1000, "text/plain", [](size_t, size_t, httplib::DataSink& sink) {
                sink.write("0123456789", 10);
                return false;  // cuts the connection after 10 of 1000 bytes
            });
        });
        server_.Get("/loop", [this](const httplib::Request& request, httplib::Response& response) {
            note(request);
            response.set_redirect("/loop");
        });
        server_.Get("/elsewhere", [this](const httplib::Request& request, httplib::Response& response) {
            note(request);
            response.set_redirect("ftp://127.0.0.1/item");
        });
        server_.Post("/echo", [this](const httplib::Request& request, httplib::Response& response) {
            note(request);
            response.set_content(request.body, request.get_header_value("Content-Type"));
        });
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~LoopbackServer() {
        release();
        server_.stop();
        thread_.join();
    }

    // Lets the stalled answers of /slow go.
    void release() {
        {
            std::lock_guard lock(mutex_);
            release_ = true;
        }
        released_.notify_all();
    }

    int port() const { return port_; }
    std::string url(const std::string& path, const char* scheme = "http") const {
        return std::string(scheme) + "://127.0.0.1:" + std::to_string(port_) + path;
    }
    int requestCount() {
        std::lock_guard lock(mutex_);
        return requests_;
    }
    std::set<int> clientPorts() {
        std::lock_guard lock(mutex_);
        return clientPorts_;
    }

private:
    void note(const httplib::Request& request) {
        std::lock_guard lock(mutex_);
        ++requests_;
        clientPorts_.insert(request.remote_port);
    }

    Server server_;
    int port_ = 0;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable released_;
    bool release_ = false;
    int requests_ = 0;
    std::set<int> clientPorts_;
};

// Spins the main run loop until the predicate holds (at most five seconds).
inline bool spinUntil(const std::function<bool()>& predicate, double seconds = 5) {
    return orbis::RunLoop::main().spinUntil(predicate, orbis::Seconds(seconds));
}

// Spins a little longer, for checking that nothing more arrives.
inline void spinFor(double seconds) {
    orbis::RunLoop::main().spinUntil([] { return false; }, orbis::Seconds(seconds));
}

}  // namespace fetchwelltest
