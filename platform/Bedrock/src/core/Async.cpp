/*
 * Finds the calling thread's queue, and submits blocks to a given queue or, without one, to the
 * global queue.
 */
#include "Bedrock/Async.hpp"

#include <utility>

namespace bedrock {

std::optional<orbis::DispatchQueue> currentQueue() {
    if (auto queue = orbis::DispatchQueue::current()) return std::move(*queue);
    return std::nullopt;
}

void async(const std::optional<orbis::DispatchQueue>& queue, orbis::Block block) {
    (queue ? *queue : orbis::DispatchQueue::global()).async(std::move(block));
}

}  // namespace bedrock
