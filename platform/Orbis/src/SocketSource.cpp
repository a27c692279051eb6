/*
 * Watches a file descriptor from GLib's default main context and runs a callback when it is
 * readable, failed or hung up. The object and its GSource share one State, whose mutex guards the
 * callback and the valid flag until invalidate() ends both.
 */
#include "Orbis/SocketSource.hpp"

#include <glib-unix.h>
#include <glib.h>
#include <unistd.h>

#include <mutex>

namespace orbis {

struct SocketSource::State {
    std::mutex mutex;
    GSource* source = nullptr;
    ReadCallback callback;
    bool valid = true;
};

namespace {

gboolean dispatchReadable(gint, GIOCondition, gpointer data) {
    auto& state = **static_cast<std::shared_ptr<SocketSource::State>*>(data);
    SocketSource::ReadCallback callback;
    {
        std::lock_guard lock(state.mutex);
        if (!state.valid) return G_SOURCE_REMOVE;
        callback = state.callback;  // a copy: the callback may invalidate its own source
    }
    if (callback) callback();
    return G_SOURCE_CONTINUE;
}

void releaseState(gpointer data) {
    delete static_cast<std::shared_ptr<SocketSource::State>*>(data);
}

}  // namespace

SocketSource::SocketSource(int fd, bool closeOnInvalidate)
    : fd_(fd), closesDescriptor_(closeOnInvalidate), state_(std::make_shared<State>()) {}

std::shared_ptr<SocketSource> SocketSource::make(int fd, bool closeOnInvalidate, ReadCallback onReadable) {
    std::shared_ptr<SocketSource> socket(new SocketSource(fd, closeOnInvalidate));
    State& state = *socket->state_;
    state.callback = std::move(onReadable);
    state.source = g_unix_fd_source_new(fd, static_cast<GIOCondition>(G_IO_IN | G_IO_ERR | G_IO_HUP));
    // GLib gets its own share of State, held on the heap, so a dispatch can still lock the mutex
    // after the SocketSource is gone. releaseState() drops that share.
    g_source_set_callback(state.source, G_SOURCE_FUNC(dispatchReadable), new std::shared_ptr<State>(socket->state_),
                          releaseState);
    g_source_attach(state.source, g_main_context_default());
    return socket;
}

SocketSource::~SocketSource() {
    invalidate();
}

void SocketSource::invalidate() {
    GSource* source = nullptr;
    {
        std::lock_guard lock(state_->mutex);
        // Teardown happens once: the destructor's call after an explicit invalidate() stops here
        // and does not close the descriptor again.
        if (!state_->valid) return;
        state_->valid = false;
        state_->callback = nullptr;
        source = state_->source;
        state_->source = nullptr;
    }
    if (source) {
        g_source_destroy(source);
        g_source_unref(source);
    }
    // Closed after the source is destroyed, so GLib does not go on polling a number the system may
    // reuse.
    if (closesDescriptor_ && fd_ >= 0) ::close(fd_);
}

bool SocketSource::isValid() const {
    std::lock_guard lock(state_->mutex);
    return state_->valid;
}

}  // namespace orbis
