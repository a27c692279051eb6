#pragma once
// The platform's single-app mode: whether the device is locked to this
// application, a request to enter it (with the number of a configuration
// style) and its end. Linux has no such lock of its own, so the mode is a
// flag kept here; a kiosk shell can install a hook that carries the request
// out (and refuses it with an error). Completions run on the main queue.
// Main thread only.

#include <functional>
#include <optional>

#include "Orbis/Error.hpp"

namespace orbis {

class SingleAppMode {
public:
    using Completion = std::function<void(const std::optional<Error>& error)>;
    // Called with true to enter (and the style), false to leave; an error
    // refuses the change.
    using Hook = std::function<std::optional<Error>(bool entering, int style)>;

    static SingleAppMode& shared();

    bool isActive() const { return active_; }
    void request(int style, Completion completion);
    void end(Completion completion);
    void setHook(Hook hook) { hook_ = std::move(hook); }

private:
    void change(bool entering, int style, Completion completion);

    bool active_ = false;
    Hook hook_;
};

}  // namespace orbis
