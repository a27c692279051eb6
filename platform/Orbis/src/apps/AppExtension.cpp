/*
 * Holds one handler each for completing, interrupting and cancelling a request, and passes calls
 * on to them. The mutex covers just the setting and copying of a handler, which then runs unlocked
 * on the caller's thread.
 */
#include "Orbis/Apps/AppExtension.hpp"

namespace orbis::apps {

void AppExtension::setRequestCompletionHandler(RequestCompletionHandler handler) {
    std::lock_guard lock(mutex_);
    completionHandler_ = std::move(handler);
}

void AppExtension::setRequestInterruptionHandler(RequestInterruptionHandler handler) {
    std::lock_guard lock(mutex_);
    interruptionHandler_ = std::move(handler);
}

void AppExtension::setRequestCancellationHandler(RequestCancellationHandler handler) {
    std::lock_guard lock(mutex_);
    cancellationHandler_ = std::move(handler);
}

void AppExtension::completeRequest(const std::string& requestIdentifier,
                                   const std::optional<std::vector<ExtensionItem>>& returnedItems) const {
    RequestCompletionHandler handler;
    {
        std::lock_guard lock(mutex_);
        // Copied so that the handler can set a new one without meeting a held lock; a replacement
        // made meanwhile counts from the next request on.
        handler = completionHandler_;
    }
    // With no handler set, the request ends here silently.
    if (handler) handler(requestIdentifier, returnedItems);
}

void AppExtension::interruptRequest(const std::string& requestIdentifier) const {
    RequestInterruptionHandler handler;
    {
        std::lock_guard lock(mutex_);
        handler = interruptionHandler_;
    }
    if (handler) handler(requestIdentifier);
}

void AppExtension::cancelRequest(const std::string& requestIdentifier, const std::optional<Error>& error) const {
    RequestCancellationHandler handler;
    {
        std::lock_guard lock(mutex_);
        handler = cancellationHandler_;
    }
    if (handler) handler(requestIdentifier, error);
}

}  // namespace orbis::apps
