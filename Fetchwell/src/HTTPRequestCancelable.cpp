#include "Fetchwell/HTTPRequestCancelable.hpp"

#include "Fetchwell/HTTPRequestableDebugAdditions.hpp"
#include "Orbis/UUID.hpp"

namespace fetchwell {

std::string makeRequestUUID() {
    return orbis::makeUUIDString();
}

TaskManager& TaskManager::shared() {
    static TaskManager* manager = new TaskManager();
    return *manager;
}

void TaskManager::insert(std::shared_ptr<orbis::URLSessionTask> task, const std::string& uuid) {
    isolationQueue_.async([this, task = std::move(task), uuid] { tasks_[uuid] = task; });
}

void TaskManager::removeTask(const std::string& uuid) {
    isolationQueue_.async([this, uuid] { tasks_.erase(uuid); });
}

void TaskManager::cancelTask(const std::string& uuid) {
    isolationQueue_.async([this, uuid] {
        auto found = tasks_.find(uuid);
        if (found == tasks_.end()) return;
        std::shared_ptr<orbis::URLSessionTask> task = std::move(found->second);
        tasks_.erase(found);
        task->cancel();
    });
}

std::size_t TaskManager::count() {
    std::size_t size = 0;
    isolationQueue_.sync([&] { size = tasks_.size(); });
    return size;
}

}  // namespace fetchwell
