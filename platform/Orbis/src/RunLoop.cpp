#include "Orbis/RunLoop.hpp"

#include <glib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "DispatchQueueImpl.hpp"
#include "Orbis/Timer.hpp"
#include "RunLoopTesting.hpp"
#include "WallClockTimers.hpp"

namespace orbis {

namespace {

constexpr guint kSpinTickMilliseconds = 2;

// Wakes a blocking iteration now and then, so spinUntil() sees conditions
// changed by other threads without a post to the main queue.
class SpinTick {
public:
    SpinTick() : source_(g_timeout_source_new(kSpinTickMilliseconds)) {
        g_source_set_callback(
            source_, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr, nullptr);
        g_source_attach(source_, g_main_context_default());
    }
    ~SpinTick() {
        g_source_destroy(source_);
        g_source_unref(source_);
    }
    SpinTick(const SpinTick&) = delete;
    SpinTick& operator=(const SpinTick&) = delete;

private:
    GSource* source_;
};

// Quits `loop` when dispatched, that is from inside a running loop: GLib
// forgets a quit made before g_main_loop_run() starts.
void postQuit(GMainLoop* loop) {
    GSource* source = g_idle_source_new();
    g_source_set_priority(source, G_PRIORITY_HIGH);
    g_source_set_callback(
        source,
        [](gpointer data) -> gboolean {
            g_main_loop_quit(static_cast<GMainLoop*>(data));
            return G_SOURCE_REMOVE;
        },
        g_main_loop_ref(loop), [](gpointer data) { g_main_loop_unref(static_cast<GMainLoop*>(data)); });
    g_source_attach(source, g_main_loop_get_context(loop));
    g_source_unref(source);
}

}  // namespace

std::function<void()> detail::runLoopWillStartHook;

struct RunLoop::State {
    std::mutex mutex;
    std::vector<GMainLoop*> running;  // innermost last
    bool stopRequested = false;
};

RunLoop& RunLoop::main() {
    static auto* instance = new RunLoop;  // never destroyed: stop() may come from any thread
    return *instance;
}

RunLoop::RunLoop() : state_(std::make_unique<State>()) {
    detail::attachMainQueueSource();
    detail::WallClockTimers::shared();  // watches for sets of the clock from the start
}

RunLoop::~RunLoop() = default;

void RunLoop::run() {
    requireMainThread("run");
    detail::mainQueueImpl();
    GMainLoop* loop = g_main_loop_new(g_main_context_default(), FALSE);
    {
        std::lock_guard lock(state_->mutex);
        if (state_->stopRequested) {
            state_->stopRequested = false;
            g_main_loop_unref(loop);
            return;
        }
        state_->running.push_back(loop);
    }
    if (detail::runLoopWillStartHook) detail::runLoopWillStartHook();
    g_main_loop_run(loop);
    {
        std::lock_guard lock(state_->mutex);
        std::erase(state_->running, loop);
    }
    g_main_loop_unref(loop);
}

void RunLoop::stop() {
    std::lock_guard lock(state_->mutex);
    if (state_->running.empty()) {
        state_->stopRequested = true;
        return;
    }
    // Quitting at once covers a loop already running; the posted quit covers
    // one registered but not yet started.
    GMainLoop* loop = state_->running.back();
    g_main_loop_quit(loop);
    postQuit(loop);
}

bool RunLoop::runOnce(bool mayBlock) {
    requireMainThread("runOnce");
    detail::mainQueueImpl();
    return g_main_context_iteration(g_main_context_default(), mayBlock ? TRUE : FALSE);
}

bool RunLoop::spinUntil(const std::function<bool()>& predicate, Seconds timeout) {
    requireMainThread("spinUntil");
    detail::mainQueueImpl();
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::nanoseconds>(timeout);
    SpinTick tick;
    while (!predicate()) {
        if (std::chrono::steady_clock::now() >= deadline) return predicate();
        g_main_context_iteration(g_main_context_default(), TRUE);
    }
    return true;
}

void RunLoop::add(const std::shared_ptr<Timer>& timer) {
    if (timer) timer->schedule();
}

bool RunLoop::isRunning() const {
    std::lock_guard lock(state_->mutex);
    return !state_->running.empty();
}

void RunLoop::requireMainThread(const char* operation) const {
    if (DispatchQueue::isMainThread()) return;
    std::fprintf(stderr, "orbis: RunLoop::%s called off the main thread\n", operation);
    std::abort();
}

}  // namespace orbis
