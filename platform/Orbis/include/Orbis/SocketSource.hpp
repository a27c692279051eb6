#pragma once
// A native socket descriptor watched by the main run loop: the read callback
// runs on the main thread each time the descriptor is readable (or in error)
// while the loop runs.
//
// Made on any thread; the callback only ever runs on the main thread.
// invalidate() detaches the source for good (closing the descriptor when the
// source owns it); once it has returned on the main thread, the callback does
// not run again. Destroying the last handle invalidates.
//
//   auto source = orbis::SocketSource::make(fd, true, [] { readOneDatagram(); });
//   ...
//   source->invalidate();   // closes fd

#include <functional>
#include <memory>

namespace orbis {

class SocketSource {
public:
    using ReadCallback = std::function<void()>;

    // `closeOnInvalidate`: the source owns the descriptor and closes it.
    static std::shared_ptr<SocketSource> make(int fd, bool closeOnInvalidate, ReadCallback onReadable);
    ~SocketSource();
    SocketSource(const SocketSource&) = delete;
    SocketSource& operator=(const SocketSource&) = delete;

    void invalidate();
    bool isValid() const;
    int fileDescriptor() const { return fd_; }

    struct State;

private:
    SocketSource(int fd, bool closeOnInvalidate);

    int fd_ = -1;
    bool closesDescriptor_ = false;
    std::shared_ptr<State> state_;
};

}  // namespace orbis
