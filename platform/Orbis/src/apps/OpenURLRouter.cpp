/*
 * Sends a URL through the interceptors and then to the application's handler, whose answer is
 * false when none is set. Each interceptor receives a function for the rest of the chain and
 * decides whether to call it. Opening works on a snapshot taken under the mutex, so handlers run
 * unlocked and may add or remove interceptors, which counts from the next open.
 */
#include "Orbis/Apps/OpenURLRouter.hpp"

#include <algorithm>
#include <cstddef>
#include <memory>

namespace orbis::apps {
namespace {

// Runs interceptors[index...] newest first, then the application's handler.
bool deliver(const std::shared_ptr<const std::vector<OpenURLRouter::Interceptor>>& chain, std::size_t index,
             const OpenURLRouter::Handler& application, const URL& url, const OpenURLOptions& options) {
    if (index == chain->size()) return application ? application(url, options) : false;
    // Holds the chain and the handler by value, so an interceptor may keep this function and call
    // it after open has returned.
    OpenURLRouter::Handler next = [chain, index, application](const URL& u, const OpenURLOptions& o) {
        return deliver(chain, index + 1, application, u, o);
    };
    return (*chain)[index](url, options, next);
}

}  // namespace

OpenURLRouter& OpenURLRouter::shared() {
    static auto* router = new OpenURLRouter();
    return *router;
}

void OpenURLRouter::setApplicationHandler(Handler handler) {
    std::lock_guard lock(mutex_);
    applicationHandler_ = std::move(handler);
}

OpenURLRouter::InterceptorID OpenURLRouter::addInterceptor(Interceptor interceptor) {
    std::lock_guard lock(mutex_);
    InterceptorID id = nextID_++;
    interceptors_.push_back({id, std::move(interceptor)});
    return id;
}

void OpenURLRouter::removeInterceptor(InterceptorID id) {
    std::lock_guard lock(mutex_);
    std::erase_if(interceptors_, [id](const Entry& entry) { return entry.id == id; });
}

bool OpenURLRouter::open(const URL& url, const OpenURLOptions& options) const {
    auto chain = std::make_shared<std::vector<Interceptor>>();
    Handler application;
    {
        std::lock_guard lock(mutex_);
        // Walking backwards puts the newest first: interceptors added as A, B, C are called as C,
        // B, A.
        for (auto it = interceptors_.rbegin(); it != interceptors_.rend(); ++it) chain->push_back(it->interceptor);
        application = applicationHandler_;
    }
    return deliver(chain, 0, application, url, options);
}

}  // namespace orbis::apps
