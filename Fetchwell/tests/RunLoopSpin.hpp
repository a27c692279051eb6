#pragma once
// Waiting on the main run loop in the send tests.

#include <functional>

#include "Orbis/RunLoop.hpp"

namespace fetchwelltest {

// Spins the main run loop until the predicate holds (at most five seconds).
inline bool spinUntil(const std::function<bool()>& predicate, double seconds = 5) {
    return orbis::RunLoop::main().spinUntil(predicate, orbis::Seconds(seconds));
}

// Spins a little longer, for checking that nothing more arrives.
inline void spinFor(double seconds) {
    orbis::RunLoop::main().spinUntil([] { return false; }, orbis::Seconds(seconds));
}

}  // namespace fetchwelltest
