#pragma once
// Internal side of DispatchQueue: the three kinds of queue behind the handle,
// the thread-local "current queue" and the main queue's FIFO.

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "Orbis/DispatchQueue.hpp"

namespace orbis {

struct DispatchQueue::Impl : std::enable_shared_from_this<DispatchQueue::Impl> {
    enum class Kind { main, serial, concurrent };

    Impl(Kind kind, std::string label) : kind(kind), label(std::move(label)) {}
    virtual ~Impl() = default;
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;

    // Queues the block; never runs it inline.
    virtual void enqueue(Block block) = 0;
    // Runs the block on the calling thread as this queue's block when the
    // queue is idle (nothing queued, nothing running), holding its other
    // blocks back meanwhile; false, and nothing run, otherwise. Only serial
    // queues ever run a block here.
    virtual bool runHereIfIdle(const Block&) { return false; }

    const Kind kind;
    const std::string label;
};

namespace detail {

// Runs one block as a block of `queue`: sets the current queue for the
// duration and ends the process when an exception escapes.
void runBlock(const std::shared_ptr<DispatchQueue::Impl>& queue, const Block& block);

// The block on this thread when the serial queue is idle (saves the crossing
// to the queue's thread), else queued as async() does. For callers that
// would only hand the block over and wait for nothing, such as a worker
// delivering its callbacks; the block must not wait for the caller.
void runHereOrAsync(const DispatchQueue& queue, Block block);

// Blocks given to DispatchQueue::handOff() on one thread while a
// collection is open there, kept until that thread takes them.
struct HandOff {
    std::shared_ptr<DispatchQueue::Impl> queue;
    Block block;
};

// While it lives, handOff() on this thread adds serial queues' blocks to
// `into` instead of queuing them. Collections nest (the inner one collects).
class HandOffCollection {
public:
    explicit HandOffCollection(std::vector<HandOff>& into);
    ~HandOffCollection();
    HandOffCollection(const HandOffCollection&) = delete;
    HandOffCollection& operator=(const HandOffCollection&) = delete;

private:
    std::vector<HandOff>* saved_;
};

// Runs each collected block here when its queue is idle, else queues it;
// in collection order.
void runHandOffs(std::vector<HandOff>& handOffs);

const std::shared_ptr<DispatchQueue::Impl>& mainQueueImpl();

// Runs, on the main thread, the main-queue blocks pending when called (blocks
// they post wait for the next drain). Returns how many ran.
std::size_t drainMainQueue();

// Makes sure the main queue's source is attached to the main context.
void attachMainQueueSource();

}  // namespace detail
}  // namespace orbis
