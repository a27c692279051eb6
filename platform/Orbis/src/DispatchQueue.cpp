#include "Orbis/DispatchQueue.hpp"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "DispatchQueueImpl.hpp"
#include "Orbis/Clock.hpp"
#include "TimerScheduler.hpp"

namespace orbis {

namespace {

using Impl = DispatchQueue::Impl;

std::atomic<std::thread::id> gMainThread{};
thread_local std::shared_ptr<Impl> tCurrentQueue;
// The open hand-off collection of this thread, if any.
thread_local std::vector<detail::HandOff>* tHandOffs = nullptr;

// The thread that loads the library is the main thread unless told otherwise.
[[maybe_unused]] const bool kMainThreadCaptured = [] {
    gMainThread.store(std::this_thread::get_id());
    return true;
}();

void nameThread(const std::string& label) {
    std::string name = label.substr(0, 15);  // the kernel's limit
    pthread_setname_np(pthread_self(), name.c_str());
}

// MARK: Serial queues

struct SerialWork {
    std::shared_ptr<Impl> queue;  // a pending block keeps its queue alive
    Block block;
};

// Shared by a serial queue and its thread, so the thread can outlive the
// queue object (the last handle may be dropped by the queue's own block).
struct SerialState {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<SerialWork> items;
    bool released = false;
    bool threadRunning = false;
    bool busy = false;  // a block runs, on the queue's thread or inline in runHereIfIdle()
    std::string label;
};

// Lets the queue's thread take the next item, starting one when none runs.
void wakeOrStart(const std::shared_ptr<SerialState>& state);

constexpr auto kSerialIdleExit = std::chrono::seconds(5);

// Serves the queue's blocks; returns once it is released and drained or has
// been idle for kSerialIdleExit.
void serveSerialQueue(const std::shared_ptr<SerialState>& state) {
    nameThread(state->label);
    std::unique_lock lock(state->mutex);
    for (;;) {
        if (state->items.empty() || state->busy) {
            if (state->released) break;
            // An idle thread leaves the queue and the next block brings one.
            if (!state->wake.wait_for(lock, kSerialIdleExit,
                                      [&] { return (!state->items.empty() && !state->busy) || state->released; }))
                break;
            continue;
        }
        SerialWork work = std::move(state->items.front());
        state->items.pop_front();
        state->busy = true;
        lock.unlock();
        detail::runBlock(work.queue, work.block);
        work = {};  // may destroy the queue, which takes the lock
        lock.lock();
        state->busy = false;
    }
    state->threadRunning = false;
}

// Threads that left their serial queue wait here for kSerialIdleExit to
// serve another queue before they end, so queues that come and go (many a
// second in the app) reuse a few threads instead of each starting and ending
// one. Besides being cheaper, this keeps thread starts and ends few, which
// GCC 12's ThreadSanitizer runtime needs: with glibc 2.36 a test hung in it,
// a starting thread in pthread_getattr_np() (the runtime's
// GetThreadStackTopAndBottom) against an ending one in its thread_finalize.
struct SpareSerialThreads {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::shared_ptr<SerialState>> queues;  // each waiting for a spare thread
    int spare = 0;                                    // waiting threads not yet given a queue
};

SpareSerialThreads& spareSerialThreads() {
    static auto* instance = new SpareSerialThreads;  // never destroyed: its threads are detached
    return *instance;
}

void runSerialThread(std::shared_ptr<SerialState> state) {
    auto& spares = spareSerialThreads();
    for (;;) {
        serveSerialQueue(state);
        state.reset();
        std::unique_lock lock(spares.mutex);
        ++spares.spare;
        if (!spares.wake.wait_for(lock, kSerialIdleExit, [&] { return !spares.queues.empty(); })) {
            --spares.spare;
            return;
        }
        state = std::move(spares.queues.front());
        spares.queues.pop_front();
    }
}

class SerialQueue final : public Impl {
public:
    explicit SerialQueue(std::string label) : Impl(Kind::serial, std::move(label)) { state_->label = this->label; }

    ~SerialQueue() override {
        std::lock_guard lock(state_->mutex);
        state_->released = true;
        state_->wake.notify_all();
    }

    void enqueue(Block block) override {
        std::lock_guard lock(state_->mutex);
        state_->items.push_back({shared_from_this(), std::move(block)});
        wakeOrStart(state_);
    }

    bool runHereIfIdle(const Block& block) override {
        {
            std::lock_guard lock(state_->mutex);
            if (state_->busy || !state_->items.empty()) return false;
            state_->busy = true;
        }
        detail::runBlock(shared_from_this(), block);
        std::lock_guard lock(state_->mutex);
        state_->busy = false;
        if (!state_->items.empty()) wakeOrStart(state_);
        return true;
    }

private:
    std::shared_ptr<SerialState> state_ = std::make_shared<SerialState>();
};

// Called with the state's mutex held.
void wakeOrStart(const std::shared_ptr<SerialState>& state) {
    if (state->threadRunning) {
        state->wake.notify_one();
        return;
    }
    state->threadRunning = true;
    auto& spares = spareSerialThreads();
    {
        std::lock_guard lock(spares.mutex);
        if (spares.spare > 0) {
            --spares.spare;
            spares.queues.push_back(state);
            spares.wake.notify_one();
            return;
        }
    }
    std::thread([state] { runSerialThread(state); }).detach();
}

// MARK: The global concurrent pool

class ConcurrentQueue final : public Impl {
public:
    ConcurrentQueue() : Impl(Kind::concurrent, "global") {}

    void start() {
        unsigned cores = std::max(1u, std::thread::hardware_concurrency());
        unsigned workers = std::max(4u, 2 * cores);
        for (unsigned i = 0; i < workers; ++i) {
            std::thread([self = shared_from_this(), this] { serve(self); }).detach();
        }
    }

    void enqueue(Block block) override {
        std::lock_guard lock(mutex_);
        items_.push_back(std::move(block));
        wake_.notify_one();
    }

private:
    void serve(const std::shared_ptr<Impl>& self) {
        nameThread("orbis.global");
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [&] { return !items_.empty(); });
            Block block = std::move(items_.front());
            items_.pop_front();
            lock.unlock();
            detail::runBlock(self, block);
            block = nullptr;
            lock.lock();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Block> items_;
};

const std::shared_ptr<Impl>& globalQueueImpl() {
    // Never destroyed: its detached workers use it until the process ends.
    static auto* instance = [] {
        auto queue = std::make_shared<ConcurrentQueue>();
        queue->start();
        return new std::shared_ptr<Impl>(std::move(queue));
    }();
    return *instance;
}

// A caller of sync() waits here for its block to finish on the queue.
struct SyncWaiter {
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
};

}  // namespace

void detail::runBlock(const std::shared_ptr<Impl>& queue, const Block& block) {
    auto saved = std::exchange(tCurrentQueue, queue);
    try {
        block();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "orbis: exception escaped a block on queue '%s': %s\n", queue->label.c_str(),
                     error.what());
        std::abort();
    } catch (...) {
        std::fprintf(stderr, "orbis: exception escaped a block on queue '%s'\n", queue->label.c_str());
        std::abort();
    }
    tCurrentQueue = std::move(saved);
}

void detail::runHereOrAsync(const DispatchQueue& queue, Block block) {
    if (!queue.impl()->runHereIfIdle(block)) queue.async(std::move(block));
}

detail::HandOffCollection::HandOffCollection(std::vector<HandOff>& into) : saved_(std::exchange(tHandOffs, &into)) {}

detail::HandOffCollection::~HandOffCollection() {
    tHandOffs = saved_;
}

void detail::runHandOffs(std::vector<HandOff>& handOffs) {
    for (HandOff& handOff : handOffs) {
        if (!handOff.queue->runHereIfIdle(handOff.block)) handOff.queue->enqueue(std::move(handOff.block));
    }
    handOffs.clear();
}

DispatchQueue::DispatchQueue(std::string label) : impl_(std::make_shared<SerialQueue>(std::move(label))) {}

DispatchQueue DispatchQueue::main() {
    return DispatchQueue(detail::mainQueueImpl());
}

DispatchQueue DispatchQueue::global() {
    return DispatchQueue(globalQueueImpl());
}

std::unique_ptr<DispatchQueue> DispatchQueue::current() {
    if (tCurrentQueue) return std::make_unique<DispatchQueue>(tCurrentQueue);
    if (isMainThread()) return std::make_unique<DispatchQueue>(main());
    return nullptr;
}

bool DispatchQueue::isMainThread() {
    return std::this_thread::get_id() == gMainThread.load();
}

void DispatchQueue::makeCurrentThreadMain() {
    gMainThread.store(std::this_thread::get_id());
}

const std::string& DispatchQueue::label() const {
    return impl_->label;
}

bool DispatchQueue::isMain() const {
    return impl_->kind == Impl::Kind::main;
}

bool DispatchQueue::isSerial() const {
    return impl_->kind != Impl::Kind::concurrent;
}

bool DispatchQueue::isCurrent() const {
    if (isMain()) return isMainThread();
    return tCurrentQueue == impl_;
}

void DispatchQueue::async(Block block) const {
    impl_->enqueue(std::move(block));
}

void DispatchQueue::handOff(Block block) const {
    if (tHandOffs && impl_->kind == Impl::Kind::serial) {
        tHandOffs->push_back({impl_, std::move(block)});
        return;
    }
    impl_->enqueue(std::move(block));
}

void DispatchQueue::asyncAfter(Seconds delay, Block block) const {
    auto deadline = Clock::current().uptime() + std::chrono::duration_cast<std::chrono::nanoseconds>(delay);
    detail::TimerScheduler::shared().schedule(deadline, std::chrono::nanoseconds(0), impl_,
                                              std::make_shared<const Block>(std::move(block)));
}

void DispatchQueue::sync(const Block& block) const {
    if (isCurrent()) {
        block();
        return;
    }
    SyncWaiter waiter;
    impl_->enqueue([&waiter, &block] {
        block();
        std::lock_guard lock(waiter.mutex);
        waiter.done = true;
        waiter.finished.notify_one();
    });
    std::unique_lock lock(waiter.mutex);
    waiter.finished.wait(lock, [&] { return waiter.done; });
}

}  // namespace orbis
