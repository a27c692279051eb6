#pragma once
// A scratch pad of objects over one store. Each context belongs to one
// queue: the view context to the main queue, a background context to a
// serial queue of its own. Use a context and its objects only inside
// perform/performAndWait (or on the main thread for the view context).
//
// A context keeps one object per stored row (identity map), tracks inserted,
// changed and deleted objects until save(), and answers fetches with its
// unsaved changes applied. After a save, contexts that merge changes from
// their parent see the saved values of the objects they hold.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Orbis/DispatchQueue.hpp"
#include "Stowage/ManagedObject.hpp"
#include "Stowage/Predicate.hpp"

namespace stowage {

class PersistentContainer;

namespace detail {
class Store;
struct ContextState;
}  // namespace detail

class ManagedObjectContext : public std::enable_shared_from_this<ManagedObjectContext> {
public:
    enum class ConcurrencyType { mainQueue, privateQueue };

    ~ManagedObjectContext();

    ConcurrencyType concurrencyType() const;
    const orbis::DispatchQueue& queue() const;
    std::string name;

    // Runs the block on the context's queue, later (never inline).
    void perform(std::function<void()> block);
    // Runs the block on the context's queue and waits; inline when already
    // on that queue.
    void performAndWait(const std::function<void()>& block);

    bool automaticallyMergesChangesFromParent() const;
    void setAutomaticallyMergesChangesFromParent(bool merges);

    bool hasChanges() const;
    std::vector<std::shared_ptr<ManagedObject>> insertedObjects() const;
    std::vector<std::shared_ptr<ManagedObject>> updatedObjects() const;
    std::vector<std::shared_ptr<ManagedObject>> deletedObjects() const;

    // A new object of the entity, inserted here; attributes take their defaults.
    std::shared_ptr<ManagedObject> insertNewObject(const std::string& entityName);
    template <class T>
    std::shared_ptr<T> insertNewObject(const std::string& entityName) {
        return std::dynamic_pointer_cast<T>(insertNewObject(entityName));
    }

    // Objects matching the request, unsaved changes included. Throws
    // StoreError on a store failure.
    std::vector<std::shared_ptr<ManagedObject>> fetch(const FetchRequest& request);
    std::size_t count(const FetchRequest& request);
    // The object with this identifier (registered or loaded), or none when
    // it no longer exists.
    std::shared_ptr<ManagedObject> existingObject(const ManagedObjectID& id);

    // Marks the object deleted and applies its relationships' delete rules.
    void deleteObject(const std::shared_ptr<ManagedObject>& object);

    // Writes every change in one transaction; on failure nothing is written
    // and the changes stay. Throws StoreError.
    void save();
    // Forgets every unsaved change and every registered object.
    void reset();
    // Reloads the object's stored values, dropping its unsaved changes.
    void refresh(const std::shared_ptr<ManagedObject>& object);

private:
    friend class PersistentContainer;
    friend class detail::Store;
    friend class ManagedObject;
    explicit ManagedObjectContext(std::shared_ptr<detail::ContextState> state) : state_(std::move(state)) {}

    std::shared_ptr<detail::ContextState> state_;
};

}  // namespace stowage
