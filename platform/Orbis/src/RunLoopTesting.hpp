#pragma once
// For tests only: widens the window between run() registering its loop and
// GLib's loop starting.

#include <functional>

namespace orbis::detail {

// Called by RunLoop::run() on the main thread once the loop is registered
// (a stop() now targets it) and before it starts. Empty by default.
extern std::function<void()> runLoopWillStartHook;

}  // namespace orbis::detail
