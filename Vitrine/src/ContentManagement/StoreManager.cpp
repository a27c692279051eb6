/*
 * Opens the video store, retries on a timer until it opens, and hands out one cached view context
 * through which changes are saved. The constructor sets the store file and then makes the first
 * load attempt; each failed attempt schedules the next. mutex_ guards the container's load state,
 * the retry fields and the cached context, while saving runs as a block on the context itself. The
 * save overloads without a completion or context fill in a default and end in the last one.
 */
#include "Vitrine/ContentManagement/StoreManager.hpp"

#include <string>

#include "Orbis/NotificationCenter.hpp"
#include "Orbis/Timer.hpp"
#include "Vitrine/ContentManagement/ContentNotifications.hpp"
#include "Vitrine/ContentManagement/ContentUtilities.hpp"
#include "Vitrine/Logger.hpp"
#include "Vitrine/Models/VideoFile.hpp"

namespace vitrine {

std::shared_ptr<const stowage::ManagedObjectModel> StoreManager::model() {
    // Never destroyed: worker threads may still use it while the process exits.
    static const auto& model = *new std::shared_ptr<const stowage::ManagedObjectModel>(
        std::make_shared<const stowage::ManagedObjectModel>("Model", 1, std::vector{VideoFile::entityDescription()}));
    return model;
}

StoreManager& StoreManager::shared() {
    static StoreManager* instance = new StoreManager(stowage::PersistentContainer::defaultStoreFile("Model"));
    return *instance;
}

StoreManager::StoreManager(std::filesystem::path storeFile)
    : container_(std::make_unique<stowage::PersistentContainer>("Model", model())), retryDelay_(RetrySchedule::first) {
    container_->setStoreFile(std::move(storeFile));
    load();
}

// The retry timer's callback holds a plain this pointer, so a pending timer must be invalidated
// before the object goes.
StoreManager::~StoreManager() {
    std::lock_guard lock(mutex_);
    if (retryTimer_) retryTimer_->invalidate();
}

void StoreManager::load() {
    bedrock::ErrorRef error;
    bool retried = false;
    {
        std::lock_guard lock(mutex_);
        // A timer exists here only if an earlier attempt failed, since success clears it; this
        // tells a recovery from a first-time open.
        retried = retryTimer_ != nullptr;
        // A file that cannot be used at all is moved aside and replaced inside
        // the load; one that may be sound is left as it is.
        error = container_->loadPersistentStores();
        if (error) {
            // Held by another connection: it is let go soon, the file is sound.
            const auto* failure = error.as<stowage::StoreError>();
            const bool busy = failure && failure->isBusy();
            const std::chrono::seconds pause = busy ? kBusyRetry : retryDelay_;
            // Repeated busy failures are logged once in a row; other failures are logged each
            // time, and one of them lets the next busy failure be logged again.
            if (!busy || !busyLogged_)
                logger().error(*error, std::string("The video store is unavailable") +
                                           (busy ? " (held by another connection)" : "") + "; trying again in " +
                                           std::to_string(pause.count()) + " s.");
            busyLogged_ = busy;
            retryTimer_ = orbis::Timer::scheduledTimer(orbis::Seconds(static_cast<double>(pause.count())), false,
                                                       [this](orbis::Timer&) { load(); });
            // Busy failures wait kBusyRetry and leave the schedule where it is, so only other
            // failures move retryDelay_ on.
            if (!busy) retryDelay_ = RetrySchedule::after(retryDelay_);
            return;
        }
        retryTimer_.reset();
    }
    if (retried) {
        logger().info("The video store is open again.");
        // Posted after the lock's scope has ended, so an observer can call isAvailable or
        // viewContext, which take mutex_ themselves. A first attempt that succeeds posts nothing.
        orbis::NotificationCenter::defaultCenter().post(VideoStoreDidOpen);
    }
}

bool StoreManager::isAvailable() const {
    std::lock_guard lock(mutex_);
    return container_->isLoaded();
}

std::shared_ptr<stowage::ManagedObjectContext> StoreManager::viewContext() {
    std::lock_guard lock(mutex_);
    // Created on first request and then shared by later callers, so the merge setting is applied
    // once.
    if (!viewContext_) {
        viewContext_ = container_->viewContext();
        viewContext_->setAutomaticallyMergesChangesFromParent(true);
    }
    return viewContext_;
}

void StoreManager::save() {
    save([](FailableResult<bool>) {});
}

void StoreManager::save(const std::shared_ptr<stowage::ManagedObjectContext>& context) {
    save(context, [](FailableResult<bool>) {});
}

void StoreManager::save(Completion completion) {
    save(viewContext(), std::move(completion));
}

void StoreManager::save(const std::shared_ptr<stowage::ManagedObjectContext>& context, Completion completion) {
    // Callers may wait on the completion, so a context without changes
    // still reports: success with false, "nothing saved".
    bool changed = context->hasChanges();
    // The completion is called inside the context's block, also when there was nothing to save.
    // The block holds its own reference to the context, keeping it alive until it has run.
    context->perform([context, changed, completion = std::move(completion)] {
        if (!changed) {
            completion(FailableResult<bool>::success(false));
            return;
        }
        try {
            context->save();
            completion(FailableResult<bool>::success(true));
        } catch (const stowage::StoreError& error) {
            logger().error(error, "OrbisStore Failed to save", error.errorUserInfo());
            completion(FailableResult<bool>::failure(error));
        }
    });
}

}  // namespace vitrine
