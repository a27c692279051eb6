#pragma once
// One object of a context: its attribute values and relationships, read and
// changed on its context's queue only. Record classes derive from it and add
// typed accessors over value()/setValue(); see docs/object-store.md.
//
// Values are bedrock::Values of the attribute's kind (integer, real, bool,
// text, data, date; texts for addresses; any tree for transformables); null
// is "absent". A wrong kind throws std::invalid_argument.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "BedrockValue/Value.hpp"
#include "Orbis/URL.hpp"
#include "Stowage/ManagedObjectID.hpp"

namespace stowage {

class EntityDescription;
class ManagedObjectContext;

namespace detail {
struct ContextState;
}

class ManagedObject : public std::enable_shared_from_this<ManagedObject> {
public:
    ManagedObject() = default;
    virtual ~ManagedObject() = default;
    ManagedObject(const ManagedObject&) = delete;
    ManagedObject& operator=(const ManagedObject&) = delete;

    const ManagedObjectID& objectID() const { return id_; }
    const EntityDescription& entity() const { return *entity_; }
    // The context this object lives in; none once that context is gone.
    std::shared_ptr<ManagedObjectContext> managedObjectContext() const;

    bool isInserted() const { return inserted_; }
    bool isDeleted() const { return deleted_; }
    bool isUpdated() const { return !inserted_ && !deleted_ && !changedKeys_.empty(); }
    bool hasChanges() const { return inserted_ || deleted_ || !changedKeys_.empty(); }

    // Attributes.
    const bedrock::Value& value(std::string_view key) const;
    void setValue(std::string_view key, bedrock::Value value);
    std::optional<std::string> string(std::string_view key) const;
    std::optional<orbis::URL> url(std::string_view key) const;
    void setURL(std::string_view key, const std::optional<orbis::URL>& url);

    // Relationships. Setting one side keeps the inverse side in step.
    std::shared_ptr<ManagedObject> object(std::string_view toOneKey) const;
    void setObject(std::string_view toOneKey, const std::shared_ptr<ManagedObject>& destination);
    // Members of a to-many relationship (in order for an ordered one).
    std::vector<std::shared_ptr<ManagedObject>> objects(std::string_view toManyKey) const;
    // Replaces the whole membership (and order).
    void setObjects(std::string_view toManyKey, const std::vector<std::shared_ptr<ManagedObject>>& members);

private:
    friend class ManagedObjectContext;
    friend struct detail::ContextState;

    struct ToOne {
        std::optional<std::int64_t> key;      // as stored
        std::weak_ptr<ManagedObject> object;  // when set in memory
        bool resolved = false;
    };

    void requireContext() const;

    ManagedObjectID id_;
    const EntityDescription* entity_ = nullptr;
    std::weak_ptr<detail::ContextState> context_;
    std::map<std::string, bedrock::Value, std::less<>> values_;
    std::map<std::string, ToOne, std::less<>> toOne_;
    std::map<std::string, std::int64_t, std::less<>> orderKeys_;  // position in an ordered to-many
    std::set<std::string, std::less<>> changedKeys_;
    bool inserted_ = false;
    bool deleted_ = false;
};

}  // namespace stowage
