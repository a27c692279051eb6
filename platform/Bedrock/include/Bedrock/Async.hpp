#pragma once
// Running a block on an optional queue, and the queue the caller runs on.

#include <optional>

#include "Orbis/DispatchQueue.hpp"

namespace bedrock {

// The queue whose block is running on this thread (on the main thread the
// main queue), or none.
std::optional<orbis::DispatchQueue> currentQueue();

// Runs the block once, asynchronously: on the queue when one is given, else on
// the global concurrent pool. Never runs it inline on the calling thread, so a
// caller may hold a lock the block takes.
void async(const std::optional<orbis::DispatchQueue>& queue, orbis::Block block);

}  // namespace bedrock
