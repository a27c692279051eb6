#include "Vitrine/ContentManagement/StoreManager.hpp"

#include <cstdio>
#include <cstdlib>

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
    : container_(std::make_unique<stowage::PersistentContainer>("Model", model())) {
    container_->setStoreFile(std::move(storeFile));
    // An unusable store file is moved aside and replaced inside the load;
    // only a store that cannot be made at all ends the process.
    if (bedrock::ErrorRef error = container_->loadPersistentStores()) {
        logger().error(*error, "Failed to Load OrbisStore Stores");
        std::string message = std::string("Failed to Load Orbis Store: ") + error->what();
        std::fprintf(stderr, "%s\n", message.c_str());
        chronicle::Logger::flush();
        std::abort();
    }
}

std::shared_ptr<stowage::ManagedObjectContext> StoreManager::viewContext() {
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
