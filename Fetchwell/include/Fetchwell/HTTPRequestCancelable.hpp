#pragma once
// Cancelling running requests. A request that adopts HTTPRequestCancelable
// declares `requestUUID`; while it is sent, its task is kept in the
// TaskManager under that text, and cancel(request) cancels it: the
// completion then gets HTTPResponseError::taskCancelled.
//
//   struct SearchRequest : fetchwell::JSONGetRequestable<Page>, fetchwell::HTTPRequestCancelable {
//       std::string requestUUID = fetchwell::makeRequestUUID();
//       ...
//   };
//   fetchwell::cancel(request);

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "Fetchwell/HTTPRequestable.hpp"
#include "Orbis/DispatchQueue.hpp"
#include "Orbis/URLSession.hpp"

namespace fetchwell {

// A fresh identifier for `requestUUID`.
std::string makeRequestUUID();

// The running tasks of cancelable requests. Every operation queues one block
// on the registry's own serial queue and returns at once.
class TaskManager {
public:
    static TaskManager& shared();

    // Replaces any task stored under the identifier.
    void insert(std::shared_ptr<orbis::URLSessionTask> task, const std::string& uuid);
    void removeTask(const std::string& uuid);
    // Removes the entry and cancels its task, if there was one.
    void cancelTask(const std::string& uuid);

    // Waits for the queued operations; the number of entries then.
    std::size_t count();

private:
    orbis::DispatchQueue isolationQueue_{"com.kelda.vzr.Fetchwell.TaskManager.isolationQueue"};
    std::unordered_map<std::string, std::shared_ptr<orbis::URLSessionTask>> tasks_;
};

template <HTTPRequestCancelableType R>
std::string requestUUID(const R& request) {
    if constexpr (requires { request.requestUUID(); })
        return std::string(request.requestUUID());
    else
        return std::string(request.requestUUID);
}

// Requirement with a default: cancels the task registered under requestUUID.
template <HTTPRequestCancelableType R>
void cancel(const R& request) {
    if constexpr (requires { request.cancel(); })
        request.cancel();
    else
        TaskManager::shared().cancelTask(requestUUID(request));
}

// Each element's cancel(), in order.
template <HTTPRequestCancelableType R>
void cancel(const std::vector<R>& requests) {
    for (const R& request : requests) cancel(request);
}

// The send pipeline's registry steps; nothing for requests that are not cancelable.
template <HTTPRequestableType R>
void insertTaskIntoTaskManager(const R& request, std::shared_ptr<orbis::URLSessionTask> task) {
    if constexpr (HTTPRequestCancelableType<R>) TaskManager::shared().insert(std::move(task), requestUUID(request));
}

template <HTTPRequestableType R>
void removeFromTaskManager(const R& request) {
    if constexpr (HTTPRequestCancelableType<R>) TaskManager::shared().removeTask(requestUUID(request));
}

}  // namespace fetchwell
