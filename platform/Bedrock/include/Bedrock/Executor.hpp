#pragma once
// What runs a future's handlers (and any other handler paired with where it
// runs): a dispatch queue, no queue, or a function that takes a block.
//
// With a queue, the handler is submitted to it asynchronously (never run
// inline, even when already on that queue). With no queue (std::nullopt),
// the handler runs immediately on the calling thread: for a future, the
// thread that settles it, or the one that adds the handler to a settled
// future. Handlers must not throw.

#include <functional>
#include <optional>
#include <utility>

#include "Orbis/DispatchQueue.hpp"

namespace bedrock {

class FutureExecutor {
public:
    using Run = std::function<void(orbis::Block)>;

    FutureExecutor(orbis::DispatchQueue queue) : queue_(std::move(queue)) {}
    FutureExecutor(std::optional<orbis::DispatchQueue> queue) : queue_(std::move(queue)) {}
    FutureExecutor(std::nullopt_t) {}
    // Hands each block to `run`, which must run it exactly once.
    explicit FutureExecutor(Run run) : run_(std::move(run)) {}

    // Runs blocks on the calling thread.
    static FutureExecutor immediate() { return FutureExecutor(std::nullopt); }

    void execute(orbis::Block block) const;

    // The queue blocks go to, if any.
    const std::optional<orbis::DispatchQueue>& queue() const { return queue_; }

private:
    std::optional<orbis::DispatchQueue> queue_;
    Run run_;
};

// A handler for values of type T, paired with the executor it runs on.
template <typename T>
class ExecutorReference {
public:
    using Handler = std::function<void(const T&)>;

    ExecutorReference(FutureExecutor executor, Handler handler)
        : executor_(std::move(executor)), handler_(std::move(handler)) {}

    // Runs the handler with a copy of the value on the executor.
    void execute(T value) const {
        executor_.execute([handler = handler_, value = std::move(value)] { handler(value); });
    }

    const FutureExecutor& executor() const { return executor_; }

private:
    FutureExecutor executor_;
    Handler handler_;
};

}  // namespace bedrock
