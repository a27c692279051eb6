/*
 * Switches single-app mode on and off through an optional hook. active_ changes when the hook
 * reports no error, or when no hook is set.
 */
#include "Orbis/SingleAppMode.hpp"

#include "Orbis/DispatchQueue.hpp"

namespace orbis {

SingleAppMode& SingleAppMode::shared() {
    static SingleAppMode* instance = new SingleAppMode();
    return *instance;
}

void SingleAppMode::request(int style, Completion completion) {
    change(true, style, std::move(completion));
}

void SingleAppMode::end(Completion completion) {
    change(false, 0, std::move(completion));
}

void SingleAppMode::change(bool entering, int style, Completion completion) {
    std::optional<Error> error;
    if (hook_) error = hook_(entering, style);
    if (!error) active_ = entering;
    // Queued, so a caller on the main queue gets control back before its completion runs.
    if (completion) DispatchQueue::main().async([completion = std::move(completion), error] { completion(error); });
}

}  // namespace orbis
