/*
 * Runs a block on the queue if set, else through the function, else inline.
 */
#include "Bedrock/Executor.hpp"

namespace bedrock {

void FutureExecutor::execute(orbis::Block block) const {
    if (queue_) {
        queue_->async(std::move(block));
    } else if (run_) {
        run_(std::move(block));
    } else {
        block();
    }
}

}  // namespace bedrock
