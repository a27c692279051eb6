/*
 * Provides the process-wide launcher through a SharedInstance holder; the built-in one declines
 * each URL and reports failure through the completion.
 */
#include "Orbis/Apps/AppLauncher.hpp"

#include "Orbis/DispatchQueue.hpp"
#include "apps/SharedInstance.hpp"

namespace orbis::apps {
namespace {

// No other applications exist on this system.
class UnavailableAppLauncher final : public AppLauncher {
public:
    bool canOpenURL(const URL&) const override { return false; }
    void open(const URL&, OpenCompletion completion) override {
        // An empty completion queues nothing. Otherwise the answer comes from the main queue, so
        // it does not run inside the caller's own call to open().
        if (!completion) return;
        DispatchQueue::main().async([completion = std::move(completion)] { completion(false); });
    }
};

detail::SharedInstance<AppLauncher, UnavailableAppLauncher>& instance() {
    static auto* shared = new detail::SharedInstance<AppLauncher, UnavailableAppLauncher>();
    return *shared;
}

}  // namespace

std::shared_ptr<AppLauncher> AppLauncher::shared() {
    return instance().get();
}

void AppLauncher::setShared(std::shared_ptr<AppLauncher> launcher) {
    instance().set(std::move(launcher));
}

}  // namespace orbis::apps
