#pragma once
// Cancelling running requests. A request that adopts HTTPRequestCancelable
// declares `requestUUID`; while it is sent, its task is kept in the
// TaskManager under that text, and cancel(request) cancels it: the
// completion then gets HTTPResponseError::taskCancelled. A finished task
// removes its entry only while the entry still holds that task, so of two
// sends sharing an identifier the one still running stays cancelable; a
// send that fails before its task exists removes nothing.
//
//   struct SearchRequest : fetchwell::JSONGetRequestable<Page>, fetchwell::HTTPRequestCancelable {
//       std::string requestUUID = fetchwell::makeRequestUUID();
//       ...
//   };
//   fetchwell::cancel(request);

#include <memory>
#include <optional>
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
    // Removes the entry when it holds `finished` (any task when null).
    void removeTask(const std::string& uuid, const orbis::URLSessionTask* finished = nullptr);
    // Removes the entry and cancels its task, if there was one.
    void cancelTask(const std::string& uuid);

    // Waits for the queued operations; the number of entries then.
    std::size_t count();

private:
    orbis::DispatchQueue isolationQueue_{"com.kelda.vzr.Fetchwell.TaskManager.isolationQueue"};
    std::unordered_map<std::string, std::shared_ptr<orbis::URLSessionTask>> tasks_;
};

namespace requirements {
FETCHWELL_REQUIREMENT(requestUUID);
FETCHWELL_REQUIREMENT(cancel);
}  // namespace requirements

template <HTTPRequestCancelableType R>
std::string requestUUID(const R& request) {
    return std::string(requirement::read<requirements::requestUUID>(request, requirement::noDefault));
}

// Requirement with a default: cancels the task registered under requestUUID.
template <HTTPRequestCancelableType R>
void cancel(const R& request) {
    requirement::read<requirements::cancel>(request,
                                            [](const auto& r) { TaskManager::shared().cancelTask(requestUUID(r)); });
}

// Each element's cancel(), in order.
template <HTTPRequestCancelableType R>
void cancel(const std::vector<R>& requests) {
    for (const R& request : requests) cancel(request);
}

// A send's place in the registry: the identifier of a cancelable request,
// read before anything is sent, and its task once made. Copies share the task.
class TaskRegistration {
public:
    TaskRegistration() = default;
    explicit TaskRegistration(std::optional<std::string> uuid) : uuid_(std::move(uuid)) {}

    // Stores the task under the identifier (nothing for other requests).
    void insert(const std::shared_ptr<orbis::URLSessionTask>& task) const {
        *task_ = task.get();
        if (uuid_) TaskManager::shared().insert(task, *uuid_);
    }
    // Removes the entry if it still holds this send's task.
    void remove() const {
        if (uuid_ && *task_) TaskManager::shared().removeTask(*uuid_, *task_);
    }

private:
    std::optional<std::string> uuid_;
    std::shared_ptr<const orbis::URLSessionTask*> task_ = std::make_shared<const orbis::URLSessionTask*>(nullptr);
};

// The registration of a send of this request; none for requests that are
// not cancelable.
template <HTTPRequestableType R>
TaskRegistration taskRegistration(const R& request) {
    if constexpr (HTTPRequestCancelableType<R>)
        return TaskRegistration(requestUUID(request));
    else
        return TaskRegistration();
}

}  // namespace fetchwell
