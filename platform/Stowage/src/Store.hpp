#pragma once
// The store behind a container: one SQLite connection (guarded by a lock),
// the tables of the model, and the contexts to tell about saves. Internal.

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "Database.hpp"
#include "Orbis/DispatchQueue.hpp"
#include "Stowage/ManagedObjectContext.hpp"
#include "Stowage/Model.hpp"

namespace stowage::detail {

// One stored row: its key and its columns in the table's column order.
struct Row {
    std::int64_t key = 0;
    std::vector<bedrock::Value> columns;
};

// Where each attribute, to-one link and order of an entity is stored.
struct Table {
    const EntityDescription* entity = nullptr;
    std::vector<const AttributeDescription*> attributes;
    std::vector<const RelationshipDescription*> toOnes;
    std::vector<std::string> orderedToOnes;  // to-ones whose inverse is an ordered to-many
    std::string selectList;                  // "Z_PK", then every column
    std::string insertSQL;                   // a whole row, every column bound
    // What a new object starts with: the defaults that are not null (a key
    // without a value reads as null).
    std::map<std::string, bedrock::Value, std::less<>> defaults;

    std::size_t columnCount() const { return attributes.size() + toOnes.size() + orderedToOnes.size(); }
};

// What one save changed, for the contexts that merge it.
struct SaveChanges {
    std::vector<ManagedObjectID> insertedOrUpdated;
    std::vector<ManagedObjectID> deleted;
};

class Store : public std::enable_shared_from_this<Store> {
public:
    // Opens the file and brings it to the model; throws StoreError.
    // `alone`: the connection holds the file for itself until it closes and
    // keeps the WAL index in its own memory, so no shared-memory file is
    // made (what a full disk refuses).
    static std::shared_ptr<Store> open(const std::filesystem::path& file,
                                       std::shared_ptr<const ManagedObjectModel> model, bool alone = false);

    const ManagedObjectModel& model() const { return *model_; }
    const std::string& identifier() const { return identifier_; }
    const Table& table(const std::string& entityName) const;

    std::vector<Row> select(const Table& table, const std::string& where, const std::vector<bedrock::Value>& binds,
                            const std::string& orderBy, std::size_t limit);
    std::optional<Row> selectKey(const Table& table, std::int64_t key);

    std::recursive_mutex& lock() { return mutex_; }
    Database& database() { return *database_; }

    void registerContext(const std::shared_ptr<ContextState>& context);
    void didSave(const ContextState* saver, const SaveChanges& changes);

    // Converting between attribute values and stored columns.
    static bedrock::Value storedValue(const AttributeDescription& attribute, const bedrock::Value& value);
    static bedrock::Value attributeValue(const AttributeDescription& attribute, const bedrock::Value& stored);

private:
    explicit Store(std::shared_ptr<const ManagedObjectModel> model);
    void prepare(const std::filesystem::path& file, bool alone);
    void migrate(std::int64_t storedVersion);
    std::map<std::string, std::vector<std::map<std::string, bedrock::Value>>> readAllTables();

    std::shared_ptr<const ManagedObjectModel> model_;
    std::unique_ptr<Database> database_;
    std::map<std::string, Table, std::less<>> tables_;
    std::string identifier_;
    std::recursive_mutex mutex_;
    std::mutex contextsMutex_;
    std::vector<std::weak_ptr<ContextState>> contexts_;
};

struct ContextState : std::enable_shared_from_this<ContextState> {
    ContextState(std::shared_ptr<Store> store, ManagedObjectContext::ConcurrencyType type, orbis::DispatchQueue queue)
        : store(std::move(store)), type(type), queue(std::move(queue)) {}

    std::shared_ptr<Store> store;
    ManagedObjectContext::ConcurrencyType type;
    orbis::DispatchQueue queue;
    bool mergesChanges = false;
    std::weak_ptr<ManagedObjectContext> owner;

    // The identity map of saved objects, by entity and key.
    std::map<std::pair<std::string, std::int64_t>, std::shared_ptr<ManagedObject>> registered;
    std::vector<std::shared_ptr<ManagedObject>> inserted;  // in insertion order
    std::vector<std::shared_ptr<ManagedObject>> deleted;
    std::int64_t nextTemporaryKey = 1;
    // Unsaved inserts by entity, and by the text each holds under a key, so
    // lookups among many pending inserts need not scan them all.
    std::map<const EntityDescription*, std::size_t> insertedCount;
    std::unordered_map<std::string, std::vector<ManagedObject*>> insertedByText;

    // Every object linked to an owner through a to-one key, by the owner in
    // memory and by the owner's stored key: the candidates members() checks,
    // so it need not scan all objects. Entries may be stale; each candidate is
    // checked when read.
    using MemberCandidates = std::unordered_map<const ManagedObject*, std::weak_ptr<ManagedObject>>;
    std::map<std::tuple<const EntityDescription*, std::string, const ManagedObject*>, MemberCandidates> membersByObject;
    std::map<std::tuple<const EntityDescription*, std::string, std::int64_t>, MemberCandidates> membersByKey;
    void indexLink(ManagedObject& object, const std::string& toOneKey);
    // Objects whose keys changed since the last save (possibly stale): what
    // hasChanges() and save() look at instead of every registered object.
    std::map<const ManagedObject*, std::weak_ptr<ManagedObject>> changed;
    static void noteChanged(ManagedObject& object);
    std::vector<std::shared_ptr<ManagedObject>> changedRegistered() const;

    static std::string textIndexKey(const EntityDescription& entity, std::string_view key, std::string_view text);
    void textChanged(ManagedObject& object, std::string_view key, const bedrock::Value& old, const bedrock::Value& now);

    std::shared_ptr<ManagedObject> insert(const std::string& entityName);
    // The registered object of a row, made and filled when new; an existing
    // one takes the row's values for the keys it has not changed.
    std::shared_ptr<ManagedObject> materialize(const Table& table, const Row& row);
    std::shared_ptr<ManagedObject> objectForKey(const std::string& entityName, std::int64_t key);
    std::vector<std::shared_ptr<ManagedObject>> fetch(const FetchRequest& request);
    void deleteObject(const std::shared_ptr<ManagedObject>& object);
    bool hasChanges() const;
    void save();
    void merge(const SaveChanges& changes);
    void refresh(ManagedObject& object);

    // The destination of a to-one link, loaded when needed.
    std::shared_ptr<ManagedObject> destination(const ManagedObject& object, const std::string& toOneKey);
    // The members of a to-many relationship, in order.
    std::vector<std::shared_ptr<ManagedObject>> members(const ManagedObject& owner,
                                                        const RelationshipDescription& relationship);
    // Links `object` to `destination` through the to-one key (no inverse work).
    static void link(ManagedObject& object, const std::string& toOneKey,
                     const std::shared_ptr<ManagedObject>& destination);

private:
    // The phases of save(): the checks before writing, the writing, and the
    // objects marked saved once the rows are in.
    class SaveWriter;
    using NewKeys = std::map<const ManagedObject*, std::int64_t>;
    static void checkRequiredValues(const std::vector<std::shared_ptr<ManagedObject>>& objects);
    SaveChanges markSaved(const std::vector<std::shared_ptr<ManagedObject>>& updated, const NewKeys& newKeys);

    std::vector<std::shared_ptr<ManagedObject>> registeredOf(const std::string& entityName) const;
    static bool pointsTo(const ManagedObject& object, const std::string& toOneKey, const ManagedObject& target);
    static void apply(ManagedObject& object, const Table& table, const Row& row, bool keepChanges);
};

}  // namespace stowage::detail
