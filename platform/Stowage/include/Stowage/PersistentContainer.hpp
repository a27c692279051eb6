#pragma once
// A store file with its model and contexts. The file is SQLite 3 in WAL
// mode; the model's version is kept in the file, and a store written with an
// older version is brought up to date when it is loaded (tables and columns
// added, then the model's migration step).
//
// A store file that is not a database, is damaged, is not a store, was
// written by a newer model or fails to migrate is moved aside (renamed
// "<file>.unreadable-<time>", never deleted), one error is logged, and a
// fresh store is created in its place. One that fails for where it is kept
// (a full disk, an I/O, permission or lock error: SQLite's result codes tell)
// is left as it is, and one error gives the file, the reason and its folder's
// free space; on a full disk, where it can be read, it is opened for this
// process alone (no shared-memory file, which the disk refuses; saves fail
// until there is room), else (also when busy or locked) it is not loaded and
// a later load tries again. A store held by another connection is logged
// once however often it is tried, and how long it was held once it opens.
//
//   stowage::PersistentContainer container("Model", model);   // <data root>/Library/Application Support/Model.sqlite
//   if (auto error = container.loadPersistentStores()) ...     // not loaded: unusable where it is kept
//   auto view = container.viewContext();                       // main queue
//   container.performBackgroundTask([](stowage::ManagedObjectContext& context) { ...; context.save(); });

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Bedrock/ErrorRef.hpp"
#include "Stowage/ManagedObjectContext.hpp"
#include "Stowage/Model.hpp"

namespace stowage {

class PersistentContainer {
public:
    PersistentContainer(std::string name, std::shared_ptr<const ManagedObjectModel> model);
    PersistentContainer(std::string name, ManagedObjectModel model);
    ~PersistentContainer();
    PersistentContainer(const PersistentContainer&) = delete;
    PersistentContainer& operator=(const PersistentContainer&) = delete;

    const std::string& name() const { return name_; }
    const ManagedObjectModel& managedObjectModel() const { return *model_; }

    // Where the store lives; set before loading.
    const std::filesystem::path& storeFile() const { return storeFile_; }
    void setStoreFile(std::filesystem::path file) { storeFile_ = std::move(file); }
    static std::filesystem::path defaultStoreFile(const std::string& name);

    // Opens (or creates, or replaces a damaged) store. Answers the error when
    // no store could be loaded; a later call tries again. The file moved
    // aside, if any, is told by movedAsideFile().
    bedrock::ErrorRef loadPersistentStores();
    bool isLoaded() const;
    const std::optional<std::filesystem::path>& movedAsideFile() const { return movedAside_; }

    // The main-queue context, made on first use. Requires a loaded store.
    std::shared_ptr<ManagedObjectContext> viewContext();
    // A private-queue context of its own serial queue.
    std::shared_ptr<ManagedObjectContext> newBackgroundContext();
    // Runs the block on a new background context's queue.
    void performBackgroundTask(std::function<void(ManagedObjectContext&)> block);

    // The identifier a URI names in this store, or none.
    std::optional<ManagedObjectID> managedObjectID(std::string_view uri) const;

private:
    void openedAfterBusy();

    std::string name_;
    std::shared_ptr<const ManagedObjectModel> model_;
    std::filesystem::path storeFile_;
    std::optional<std::filesystem::path> movedAside_;
    // Since when the store has been held by another connection.
    std::optional<std::chrono::steady_clock::time_point> busySince_;
    std::shared_ptr<detail::Store> store_;
    std::shared_ptr<ManagedObjectContext> viewContext_;
};

}  // namespace stowage
