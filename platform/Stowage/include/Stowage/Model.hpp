#pragma once
// An object model declared in C++: entities with typed attributes and
// relationships, a version number kept in every store file, and an optional
// migration step for stores written with an older version.
//
//   stowage::ManagedObjectModel model("Model", 1, {
//       stowage::EntityDescription("VideoFile", {
//           {"sha256Hash", stowage::AttributeType::string},
//           {"sourceURL", stowage::AttributeType::uri},
//       }).withClass<VideoFile>(),
//   });
//
// Names must be plain identifiers (letters, digits, "_", not starting with a
// digit or "Z_"); they become table and column names. Every to-many
// relationship needs a to-one inverse on its destination, which holds the
// link.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "BedrockValue/Value.hpp"

namespace stowage {

class ManagedObject;
class MigrationContext;

enum class AttributeType {
    integer16,
    integer32,
    integer64,
    doubleValue,
    boolean,
    string,
    date,
    binary,
    uri,            // an address, kept as its text
    transformable,  // any bedrock::Value tree
};

struct AttributeDescription {
    std::string name;
    AttributeType type = AttributeType::string;
    bool isOptional = true;
    bedrock::Value defaultValue;  // null: none
};

enum class DeleteRule { nullify, cascade, noAction };

struct RelationshipDescription {
    std::string name;
    std::string destinationEntity;
    std::string inverseName;
    bool isToMany = false;
    bool isOrdered = false;  // to-many only: members keep the order written
    DeleteRule deleteRule = DeleteRule::nullify;
};

class EntityDescription {
public:
    using Factory = std::function<std::shared_ptr<ManagedObject>()>;

    EntityDescription(std::string name, std::vector<AttributeDescription> attributes,
                      std::vector<RelationshipDescription> relationships = {});

    // Instances of this entity are made as T (derived from ManagedObject).
    template <class T>
    EntityDescription withClass() && {
        factory_ = [] { return std::make_shared<T>(); };
        return std::move(*this);
    }

    const std::string& name() const { return name_; }
    const std::vector<AttributeDescription>& attributes() const { return attributes_; }
    const std::vector<RelationshipDescription>& relationships() const { return relationships_; }
    const AttributeDescription* attribute(std::string_view name) const;
    const RelationshipDescription* relationship(std::string_view name) const;
    std::shared_ptr<ManagedObject> makeInstance() const;

private:
    std::string name_;
    std::vector<AttributeDescription> attributes_;
    std::vector<RelationshipDescription> relationships_;
    Factory factory_;
};

class ManagedObjectModel {
public:
    // Runs inside the opening transaction after the store's tables were
    // brought to this model (missing tables and columns added); it may read
    // the old rows and change objects. Throwing fails the migration.
    using MigrationStep = std::function<void(MigrationContext& migration)>;

    // Throws std::invalid_argument for a model that cannot be stored (bad
    // names, duplicates, relationships without a usable inverse).
    ManagedObjectModel(std::string name, std::int64_t version, std::vector<EntityDescription> entities,
                       MigrationStep migrationStep = {});

    const std::string& name() const { return name_; }
    std::int64_t version() const { return version_; }
    const std::vector<EntityDescription>& entities() const { return entities_; }
    const EntityDescription* entity(std::string_view name) const;
    const EntityDescription& requireEntity(std::string_view name) const;
    const MigrationStep& migrationStep() const { return migrationStep_; }

private:
    std::string name_;
    std::int64_t version_ = 1;
    std::vector<EntityDescription> entities_;
    MigrationStep migrationStep_;
};

}  // namespace stowage
