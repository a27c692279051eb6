#pragma once
// The send benchmark's server. The other benchmarks use the shared loopback
// server (testing/LoopbackServer.hpp); cpp-httplib polls idle keep-alive
// connections, which would show in per-send figures, so this one answers on
// raw sockets.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vitrinebench {

// A minimal HTTP/1.1 keep-alive server on loopback that answers every GET
// with the same small body: one thread per connection blocked in recv(), so
// a request is served as soon as it arrives (no polling delays on the server
// side, whatever the client's pace).
class SmallAnswerServer {
public:
    SmallAnswerServer() {
        listener_ = socket(AF_INET, SOCK_STREAM, 0);
        int yes = 1;
        setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        listen(listener_, 128);
        socklen_t length = sizeof address;
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        acceptor_ = std::thread([this] { acceptLoop(); });
    }
    ~SmallAnswerServer() {
        stopping_ = true;
        shutdown(listener_, SHUT_RDWR);
        close(listener_);
        acceptor_.join();
        std::lock_guard lock(mutex_);
        for (int connection : connections_) shutdown(connection, SHUT_RDWR);
        for (std::thread& worker : workers_) worker.join();
    }
    SmallAnswerServer(const SmallAnswerServer&) = delete;
    SmallAnswerServer& operator=(const SmallAnswerServer&) = delete;

    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

private:
    void acceptLoop() {
        while (!stopping_) {
            int connection = accept(listener_, nullptr, nullptr);
            if (connection < 0) continue;
            int yes = 1;
            setsockopt(connection, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
            std::lock_guard lock(mutex_);
            connections_.push_back(connection);
            workers_.emplace_back([connection] { serve(connection); });
        }
    }

    static void serve(int connection) {
        static const std::string answer =
            "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: 2\r\n\r\nok";
        std::string pending;
        char buffer[4096];
        for (;;) {
            ssize_t count = recv(connection, buffer, sizeof buffer, 0);
            if (count <= 0) break;
            pending.append(buffer, static_cast<std::size_t>(count));
            for (auto end = pending.find("\r\n\r\n"); end != std::string::npos; end = pending.find("\r\n\r\n")) {
                pending.erase(0, end + 4);  // GET requests carry no body
                if (send(connection, answer.data(), answer.size(), MSG_NOSIGNAL) < 0) break;
            }
        }
        close(connection);
    }

    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread acceptor_;
    std::mutex mutex_;
    std::vector<int> connections_;
    std::vector<std::thread> workers_;
};

}  // namespace vitrinebench
