/*
 * Provides the start without a handler: the end of the test then goes to whatever delegate is set
 * at that moment, if any.
 */
#include "LinkprobeKit/NetworkTestable.hpp"

namespace linkprobekit {

NetworkTestable::CompletionHandler NetworkTestable::forwardingToDelegate() {
    return [](NetworkTestable& test, const std::any& result) {
        if (auto delegate = test.delegate()) delegate->testFinished(test, result);
    };
}

void NetworkTestable::start() {
    start(forwardingToDelegate());
}

}  // namespace linkprobekit
