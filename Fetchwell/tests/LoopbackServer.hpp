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

// An httplib server on a free loopback port, listening on its own thread
// from start() until destruction, with a gate that stalled routes wait on
// until release(). Its owner declares it as its last member, so the server
// stops before the owner's state that routes use goes away.
template <class Server = httplib::Server>
class RunningServer {
public:
    template <class... Args>
    explicit RunningServer(Args&&... args) : server_(std::forward<Args>(args)...) {}
    ~RunningServer() {
        release();
        if (!thread_.joinable()) return;
        server_.stop();
        thread_.join();
    }
    RunningServer(const RunningServer&) = delete;
    RunningServer& operator=(const RunningServer&) = delete;

    // Set the routes up before start().
    Server& server() { return server_; }
    void start() {
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    // Holds a route until release(), or for `limit` at most.
    void waitForRelease(std::chrono::seconds limit) {
        std::unique_lock lock(gateMutex_);
        released_.wait_for(lock, limit, [this] { return release_; });
    }
    void release() {
        {
            std::lock_guard lock(gateMutex_);
            release_ = true;
        }
        released_.notify_all();
    }

    int port() const { return port_; }
    std::string url(const std::string& path, const char* scheme = "http") const {
        return std::string(scheme) + "://127.0.0.1:" + std::to_string(port_) + path;
    }

private:
    Server server_;
    int port_ = 0;
    std::thread thread_;
    std::mutex gateMutex_;
    std::condition_variable released_;
    bool release_ = false;
};

template <class Server = httplib::Server>
class LoopbackServer {
public:
    template <class... Args>
    explicit LoopbackServer(Args&&... args) : running_(std::forward<Args>(args)...) {
        Server& server = running_.server();
        server.Get("/item", [this](const httplib::Request& request, httplib::Response& response) {
            note(request);
            response.set_content(R"({"name":"apple","count":2})", "application/json");
        });
        server.Get("/missing", [this](const httplib::Request& request, httplib::Response& response) {
            note(request);
            response.status = 404;
            response.set_content("nope", "text/plain");
        });
        server.Get("/garbage", [this](const httplib::Request& request, httplib::Response& response) {
            note(request);
            response.set_content("this is not json", "application/json");
        });
        server.Get("/slow", [this](const httplib::Request& request, httplib::Response& response) {
            note(request);
            running_.waitForRelease(std::chrono::seconds(3));
            response.set_content("late", "text/plain");
        });
        server.Get("/drop", [this](const httplib::Request& request, httplib::Response& response) {
            note(request);
            response.set_content_provider(1000, "text/plain", [](size_t, size_t, httplib::DataSink& sink) {
                sink.write("0123456789", 10);
                return false;  // cuts the connection after 10 of 1000 bytes
            });
        });
        server.Get("/loop", [this](const httplib::Request& request, httplib::Response& response) {
            note(request);
            response.set_redirect("/loop");
        });
        server.Get("/elsewhere", [this](const httplib::Request& request, httplib::Response& response) {
            note(request);
            response.set_redirect("ftp://127.0.0.1/item");
        });
        server.Post("/echo", [this](const httplib::Request& request, httplib::Response& response) {
            note(request);
            response.set_content(request.body, request.get_header_value("Content-Type"));
        });
        running_.start();
    }

    // Lets the stalled answers of /slow go.
    void release() { running_.release(); }

    int port() const { return running_.port(); }
    std::string url(const std::string& path, const char* scheme = "http") const {
        return running_.url(path, scheme);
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

    std::mutex mutex_;
    int requests_ = 0;
    std::set<int> clientPorts_;
    RunningServer<Server> running_;  // last: stops first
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
