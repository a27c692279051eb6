#pragma once
// The owner of the object store "Model" and its video file records: the
// container, the main-queue view context (merging what other contexts save)
// and saves that report their outcome.
//
// Saves run on the context's queue and call their completion there: success
// with true when something was saved, success with false when the context
// had nothing to save, or the failure (also logged as "OrbisStore Failed to
// save").

#include <filesystem>
#include <functional>
#include <memory>

#include "Stowage/PersistentContainer.hpp"
#include "Stowage/StoreError.hpp"
#include "Vitrine/ContentManagement/ContentUtilities.hpp"

namespace vitrine {

class StoreManager {
public:
    using Completion = std::function<void(FailableResult<bool>)>;

    // The process-wide store, "<data root>/Library/Application Support/Model.sqlite",
    // made on first use.
    static StoreManager& shared();
    // A store over another file (tests, tools).
    explicit StoreManager(std::filesystem::path storeFile);
    virtual ~StoreManager() = default;

    // Version 1 of "Model": the entity "VideoFile".
    static std::shared_ptr<const stowage::ManagedObjectModel> model();

    stowage::PersistentContainer& container() { return *container_; }
    std::shared_ptr<stowage::ManagedObjectContext> viewContext();

    virtual void save();
    virtual void save(const std::shared_ptr<stowage::ManagedObjectContext>& context);
    virtual void save(Completion completion);
    virtual void save(const std::shared_ptr<stowage::ManagedObjectContext>& context, Completion completion);

private:
    std::unique_ptr<stowage::PersistentContainer> container_;
    std::shared_ptr<stowage::ManagedObjectContext> viewContext_;
};

}  // namespace vitrine
