#pragma once
// The read side of a TCP connection attempt, polled for its status: the
// host name is resolved on the global pool, then each address is tried with
// a non-blocking connect until one opens or all have failed.

#include <cstdint>
#include <memory>
#include <string>

namespace linkprobekit {

class SocketStream {
public:
    enum class Status {
        notOpen = 0,
        opening = 1,
        open = 2,
        reading = 3,
        writing = 4,
        atEnd = 5,
        closed = 6,
        error = 7
    };

    // None when no stream can be made for this port.
    static std::shared_ptr<SocketStream> make(std::string host, std::uint32_t port);
    ~SocketStream();

    void open();
    // Polls the attempt without waiting.
    Status status();
    void close();

    struct State;

private:
    explicit SocketStream(std::shared_ptr<State> state) : state_(std::move(state)) {}
    std::shared_ptr<State> state_;
};

}  // namespace linkprobekit
