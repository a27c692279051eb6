#pragma once
// Dispatch queues: the main queue (served by the main thread's run loop),
// serial queues (blocks run one at a time, in submission order, on the
// queue's own thread) and one global concurrent pool.
//
// DispatchQueue is a cheap handle: copies refer to the same queue and compare
// equal. A serial queue lives while a handle to it exists or blocks are
// pending; a thread serves it from the first block until it is idle a few
// seconds (the next block brings one) or released and drained, then waits as
// long to serve another queue before it ends. Dropping the last handle from
// the queue's own block is fine. Blocks must not throw; an exception escaping
// a block ends the process (no exception crosses a queue).
//
// The main queue runs only while the main thread runs its run loop
// (orbis/RunLoop.hpp): a main-queue sync() from another thread waits for that.
// sync() onto a queue whose thread is itself waiting for the caller deadlocks,
// as it would anywhere; only the same-queue case is caught and run inline.
//
// Deadlines given to asyncAfter are measured on the injectable clock
// (orbis/Clock.hpp), so tests can advance time without sleeping.

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace orbis {

using Block = std::function<void()>;
using Seconds = std::chrono::duration<double>;

class DispatchQueue {
public:
    struct Impl;

    // A new serial queue with this label.
    explicit DispatchQueue(std::string label);

    static DispatchQueue main();
    static DispatchQueue global();
    // The queue whose block is running on this thread; on the main thread the
    // main queue, also between blocks; nullptr on any other thread that runs
    // no queue's block.
    static std::unique_ptr<DispatchQueue> current();
    // Whether the calling thread is the main thread (the one that runs the
    // main queue: the thread that first touched orbis, unless set otherwise).
    static bool isMainThread();
    // Makes the calling thread the main thread, for a program that loads
    // orbis from another thread. Call it before the main queue is used.
    static void makeCurrentThreadMain();

    const std::string& label() const;
    bool isMain() const;
    bool isSerial() const;
    // True when called from a block running on this queue (for the main
    // queue: when called on the main thread).
    bool isCurrent() const;

    void async(Block block) const;
    // Like async(), for a block handed over by a worker thread that would
    // only post it and go on (a URL session's worker delivering a
    // completion): that worker may run it itself once its own work item has
    // returned, as this queue's block, when this serial queue has nothing
    // queued or running then. The block never runs inside this call; it must
    // not wait for work of the thread that handed it over.
    void handOff(Block block) const;
    // Runs the block no sooner than `delay` from now on the clock; blocks with
    // earlier deadlines run first, equal deadlines in the order posted. The
    // queue is kept alive until the block has run.
    void asyncAfter(Seconds delay, Block block) const;
    // Runs the block on the queue, after the blocks posted before it, and
    // waits for it. When called on this queue already (for the main queue: on
    // the main thread), runs it inline (never a self-deadlock).
    void sync(const Block& block) const;

    friend bool operator==(const DispatchQueue& a, const DispatchQueue& b) { return a.impl_ == b.impl_; }

    explicit DispatchQueue(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}
    const std::shared_ptr<Impl>& impl() const { return impl_; }

private:
    std::shared_ptr<Impl> impl_;
};

}  // namespace orbis
