// The main queue: our own FIFO, served by a GLib source on the default main
// context, so blocks run strictly in order on the main thread while its run
// loop runs (or while ManualClock::advance() drains it there).

#include <glib.h>

#include <deque>
#include <mutex>

#include "DispatchQueueImpl.hpp"

namespace orbis::detail {

namespace {

class MainQueue final : public DispatchQueue::Impl {
public:
    MainQueue() : Impl(Kind::main, "main") {}

    void enqueue(Block block) override {
        bool wasEmpty;
        {
            std::lock_guard lock(mutex_);
            wasEmpty = items_.empty();
            items_.push_back(std::move(block));
        }
        // One wakeup per batch: the source's check sees the rest.
        if (wasEmpty) g_main_context_wakeup(g_main_context_default());
    }

    bool hasPending() {
        std::lock_guard lock(mutex_);
        return !items_.empty();
    }

    std::size_t drain(const std::shared_ptr<Impl>& self) {
        std::size_t count;
        {
            std::lock_guard lock(mutex_);
            count = items_.size();
        }
        std::size_t ran = 0;
        // One at a time, so a block that runs a nested loop leaves the rest
        // to it in order.
        for (; ran < count; ++ran) {
            Block block;
            {
                std::lock_guard lock(mutex_);
                if (items_.empty()) break;
                block = std::move(items_.front());
                items_.pop_front();
            }
            runBlock(self, block);
        }
        return ran;
    }

private:
    std::mutex mutex_;
    std::deque<Block> items_;
};

MainQueue& mainQueue() {
    return static_cast<MainQueue&>(*mainQueueImpl());
}

gboolean prepareSource(GSource*, gint* timeout) {
    *timeout = -1;
    return mainQueue().hasPending();
}

gboolean checkSource(GSource*) {
    return mainQueue().hasPending();
}

gboolean dispatchSource(GSource*, GSourceFunc, gpointer) {
    drainMainQueue();
    return G_SOURCE_CONTINUE;
}

GSourceFuncs gSourceFuncs = {prepareSource, checkSource, dispatchSource, nullptr, nullptr, nullptr};

}  // namespace

const std::shared_ptr<DispatchQueue::Impl>& mainQueueImpl() {
    // Never destroyed: other threads may post to it until the process ends.
    static auto* instance = new std::shared_ptr<DispatchQueue::Impl>(std::make_shared<MainQueue>());
    static const bool attached = [] {
        attachMainQueueSource();
        return true;
    }();
    (void)attached;
    return *instance;
}

void attachMainQueueSource() {
    static const bool attached = [] {
        GSource* source = g_source_new(&gSourceFuncs, sizeof(GSource));
        g_source_set_name(source, "orbis.main-queue");
        // Nested loops (spinUntil inside a main-queue block) keep serving it.
        g_source_set_can_recurse(source, TRUE);
        g_source_attach(source, g_main_context_default());
        g_source_unref(source);
        return true;
    }();
    (void)attached;
}

std::size_t drainMainQueue() {
    return mainQueue().drain(mainQueueImpl());
}

}  // namespace orbis::detail
