/*
 * Runs a connection attempt as a small state machine held in State, which the stream shares with
 * its background lookup job under one mutex. open() queues the lookup, and the job stores the
 * addresses and starts the first connect. From there the attempt advances only when status() is
 * called: it notices a finished connect or moves on to the next address. close() may come during
 * the lookup, so the job checks the status before storing its result.
 */
#include "SocketStream.hpp"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <vector>

#include "Orbis/DispatchQueue.hpp"

namespace linkprobekit {

struct SocketStream::State {
    std::mutex mutex;
    std::string host;
    std::uint16_t port = 0;
    Status status = Status::notOpen;
    std::vector<sockaddr_storage> addresses;
    std::vector<socklen_t> lengths;
    std::size_t next = 0;  // next address to try
    int fd = -1;

    // Under the lock: starts connecting to the next address, or fails.
    void connectNext() {
        while (next < addresses.size()) {
            const auto& address = addresses[next];
            const socklen_t length = lengths[next];
            ++next;
            int s = ::socket(address.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            if (s < 0) continue;
            // EINPROGRESS counts as started. Even when connect returns 0 at once, the status stays
            // opening until status() has polled the socket.
            if (::connect(s, reinterpret_cast<const sockaddr*>(&address), length) == 0 || errno == EINPROGRESS) {
                fd = s;
                return;
            }
            ::close(s);
        }
        status = Status::error;
    }

    void closeSocket() {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
};

std::shared_ptr<SocketStream> SocketStream::make(std::string host, std::uint32_t port) {
    // Checked before the cast below, which would turn 70000 into 4464.
    if (port > 65535) return nullptr;
    auto state = std::make_shared<State>();
    state->host = std::move(host);
    state->port = static_cast<std::uint16_t>(port);
    return std::shared_ptr<SocketStream>(new SocketStream(std::move(state)));
}

SocketStream::~SocketStream() {
    close();
}

void SocketStream::open() {
    {
        std::lock_guard lock(state_->mutex);
        if (state_->status != Status::notOpen) return;
        state_->status = Status::opening;
    }
    // The job holds the state, not the stream, so it can finish after the stream is gone.
    orbis::DispatchQueue::global().async([state = state_] {
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* list = nullptr;
        const std::string service = std::to_string(state->port);
        const int rc = ::getaddrinfo(state->host.c_str(), service.c_str(), &hints, &list);
        std::lock_guard lock(state->mutex);
        // A close() during the lookup has changed the status, so the result is dropped and no
        // socket is made.
        if (state->status != Status::opening) {
            if (list) ::freeaddrinfo(list);
            return;
        }
        if (rc != 0 || !list) {
            state->status = Status::error;
            return;
        }
        for (auto* entry = list; entry; entry = entry->ai_next) {
            sockaddr_storage address{};
            std::memcpy(&address, entry->ai_addr, entry->ai_addrlen);
            state->addresses.push_back(address);
            state->lengths.push_back(entry->ai_addrlen);
        }
        ::freeaddrinfo(list);
        state->connectNext();
    });
}

SocketStream::Status SocketStream::status() {
    std::lock_guard lock(state_->mutex);
    auto& state = *state_;
    // While fd is -1 the lookup is still running and there is nothing to poll.
    while (state.status == Status::opening && state.fd >= 0) {
        pollfd entry{state.fd, POLLOUT, 0};
        if (::poll(&entry, 1, 0) <= 0) break;  // still connecting
        int error = 0;
        socklen_t length = sizeof error;
        // Being ready only means the connect has ended; SO_ERROR tells whether it succeeded.
        if (::getsockopt(state.fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0) {
            state.status = Status::open;
            break;
        }
        state.closeSocket();
        state.connectNext();
    }
    return state.status;
}

void SocketStream::close() {
    std::lock_guard lock(state_->mutex);
    state_->closeSocket();
    // A stream that was never opened stays notOpen and can still be opened; after closed, open()
    // does nothing.
    if (state_->status != Status::notOpen) state_->status = Status::closed;
}

}  // namespace linkprobekit
