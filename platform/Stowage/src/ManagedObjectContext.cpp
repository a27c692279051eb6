/*
 * Answers a context's public calls by handing them to the ContextState it holds, which does the
 * fetching, change tracking and saving; finding updated objects, looking up an ID and clearing the
 * state are done here. perform and performAndWait run blocks on the context's queue, while the
 * other methods touch the state directly and take no lock, so they belong on that queue. The last
 * method serves migrations, giving out rows read from the old tables.
 */
#include "Stowage/ManagedObjectContext.hpp"

#include "Store.hpp"
#include "Stowage/Migration.hpp"
#include "Stowage/StoreError.hpp"

namespace stowage {

ManagedObjectContext::~ManagedObjectContext() = default;

ManagedObjectContext::ConcurrencyType ManagedObjectContext::concurrencyType() const {
    return state_->type;
}
const orbis::DispatchQueue& ManagedObjectContext::queue() const {
    return state_->queue;
}

void ManagedObjectContext::perform(std::function<void()> block) {
    // The queued block holds a strong reference to the context, so a context whose last outside
    // owner lets go lives until its work has run.
    state_->queue.async([self = shared_from_this(), block = std::move(block)] { block(); });
}

void ManagedObjectContext::performAndWait(const std::function<void()>& block) {
    // Waiting with sync on the queue that is already running would deadlock, so a nested call runs
    // the block in place.
    if (state_->queue.isCurrent()) {
        block();
        return;
    }
    state_->queue.sync(block);
}

bool ManagedObjectContext::automaticallyMergesChangesFromParent() const {
    return state_->mergesChanges;
}
void ManagedObjectContext::setAutomaticallyMergesChangesFromParent(bool merges) {
    state_->mergesChanges = merges;
}

bool ManagedObjectContext::hasChanges() const {
    return state_->hasChanges();
}

std::vector<std::shared_ptr<ManagedObject>> ManagedObjectContext::insertedObjects() const {
    return state_->inserted;
}

std::vector<std::shared_ptr<ManagedObject>> ManagedObjectContext::updatedObjects() const {
    std::vector<std::shared_ptr<ManagedObject>> updated;
    for (const auto& [key, object] : state_->registered)
        if (object->isUpdated()) updated.push_back(object);
    return updated;
}

std::vector<std::shared_ptr<ManagedObject>> ManagedObjectContext::deletedObjects() const {
    return state_->deleted;
}

std::shared_ptr<ManagedObject> ManagedObjectContext::insertNewObject(const std::string& entityName) {
    return state_->insert(entityName);
}

std::vector<std::shared_ptr<ManagedObject>> ManagedObjectContext::fetch(const FetchRequest& request) {
    return state_->fetch(request);
}

std::size_t ManagedObjectContext::count(const FetchRequest& request) {
    FetchRequest all = request;
    // Order cannot change a count, so the sort is dropped, but the fetch limit stays: 25 matches
    // under a limit of 10 count as 10.
    all.sortDescriptors.clear();
    return state_->fetch(all).size();
}

std::shared_ptr<ManagedObject> ManagedObjectContext::existingObject(const ManagedObjectID& id) {
    if (id.storeIdentifier() != state_->store->identifier() || !state_->store->model().entity(id.entityName()))
        return nullptr;
    // A temporary ID names only an unsaved insert; saving gives the object a new ID, after which
    // the old one finds nothing here.
    if (id.isTemporaryID()) {
        for (const auto& object : state_->inserted)
            if (object->objectID() == id) return object;
        return nullptr;
    }
    auto object = state_->objectForKey(id.entityName(), id.key());
    return object && !object->isDeleted() ? object : nullptr;
}

void ManagedObjectContext::deleteObject(const std::shared_ptr<ManagedObject>& object) {
    state_->deleteObject(object);
}

void ManagedObjectContext::save() {
    state_->save();
}

void ManagedObjectContext::reset() {
    state_->registered.clear();
    state_->inserted.clear();
    state_->insertedCount.clear();
    state_->insertedByText.clear();
    state_->deleted.clear();
}

void ManagedObjectContext::refresh(const std::shared_ptr<ManagedObject>& object) {
    if (object) state_->refresh(*object);
}

const std::vector<MigrationContext::Row>& MigrationContext::rows(const std::string& tableName) const {
    static const std::vector<Row> none;
    auto found = oldRows_.find(tableName);
    return found == oldRows_.end() ? none : found->second;
}

}  // namespace stowage
