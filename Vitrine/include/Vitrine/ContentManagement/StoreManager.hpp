#pragma once
// The owner of the object store "Model" and its video file records: the
// container, the main-queue view context (merging what other contexts save)
// and saves that report their outcome.
//
// Saves run on the context's queue and call their completion there: success
// with true when something was saved, success with false when the context
// had nothing to save, or the failure (also logged as "OrbisStore Failed to
// save").
//
// A store that cannot be opened (a full disk, an I/O or permission error)
// ends nothing: the file is left as it is (see stowage::PersistentContainer),
// the store is unavailable, and it is tried again after a pause that doubles
// from 5 s to 5 min; one that another process holds (busy or locked) is tried
// again every kBusyRetry. Once it opens, VideoStoreDidOpen is posted.

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>

#include "Stowage/PersistentContainer.hpp"
#include "Stowage/StoreError.hpp"
#include "Vitrine/ContentManagement/ContentUtilities.hpp"

namespace orbis {
class Timer;
}

namespace vitrine {

class StoreManager {
public:
    using Completion = std::function<void(FailableResult<bool>)>;

    // The process-wide store, "<data root>/Library/Application Support/Model.sqlite",
    // made on first use.
    static StoreManager& shared();
    // How often a store another connection holds is tried again.
    static constexpr std::chrono::seconds kBusyRetry{2};

    // A store over another file (tests, tools).
    explicit StoreManager(std::filesystem::path storeFile);
    virtual ~StoreManager();

    // Version 1 of "Model": the entity "VideoFile".
    static std::shared_ptr<const stowage::ManagedObjectModel> model();

    stowage::PersistentContainer& container() { return *container_; }
    // Whether the store is open.
    bool isAvailable() const;
    // Throws stowage::StoreError (notLoaded) while the store is unavailable.
    std::shared_ptr<stowage::ManagedObjectContext> viewContext();

    virtual void save();
    virtual void save(const std::shared_ptr<stowage::ManagedObjectContext>& context);
    virtual void save(Completion completion);
    virtual void save(const std::shared_ptr<stowage::ManagedObjectContext>& context, Completion completion);

private:
    // Opens the store, or logs why not and tries again after the pause.
    void load();

    mutable std::mutex mutex_;
    std::unique_ptr<stowage::PersistentContainer> container_;
    std::shared_ptr<stowage::ManagedObjectContext> viewContext_;
    std::chrono::seconds retryDelay_;
    std::shared_ptr<orbis::Timer> retryTimer_;
    bool busyLogged_ = false;  // the current wait for a held store is logged
};

}  // namespace vitrine
