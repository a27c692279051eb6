/*
 * Describes entities with their attributes and relationships, and refuses a model that the store
 * could not hold. The checking happens in the ManagedObjectModel constructor: names first, then,
 * once all entities are known, each relationship against its inverse. Later lookups scan in
 * declaration order and hand out pointers into the model, which are good only while it lives.
 */
#include "Stowage/Model.hpp"

#include <cctype>
#include <set>
#include <stdexcept>

#include "Stowage/ManagedObject.hpp"

namespace stowage {

namespace {

void requireIdentifier(const std::string& name) {
    // Names become table and column names, so only letters, digits and underscores pass. A leading
    // Z_ is kept for the store's own names, such as Z_PK.
    bool valid = !name.empty() && !std::isdigit(static_cast<unsigned char>(name[0])) && name.rfind("Z_", 0) != 0;
    for (char c : name) valid = valid && (std::isalnum(static_cast<unsigned char>(c)) || c == '_');
    if (!valid) throw std::invalid_argument("stowage: not a usable name: \"" + name + "\"");
}

}  // namespace

EntityDescription::EntityDescription(std::string name, std::vector<AttributeDescription> attributes,
                                     std::vector<RelationshipDescription> relationships)
    : name_(std::move(name)), attributes_(std::move(attributes)), relationships_(std::move(relationships)) {}

const AttributeDescription* EntityDescription::attribute(std::string_view name) const {
    for (const auto& attribute : attributes_)
        if (attribute.name == name) return &attribute;
    return nullptr;
}

const RelationshipDescription* EntityDescription::relationship(std::string_view name) const {
    for (const auto& relationship : relationships_)
        if (relationship.name == name) return &relationship;
    return nullptr;
}

std::shared_ptr<ManagedObject> EntityDescription::makeInstance() const {
    // Without a factory the entity's objects are plain ManagedObject instances.
    return factory_ ? factory_() : std::make_shared<ManagedObject>();
}

ManagedObjectModel::ManagedObjectModel(std::string name, std::int64_t version, std::vector<EntityDescription> entities,
                                       MigrationStep migrationStep)
    : name_(std::move(name)),
      version_(version),
      entities_(std::move(entities)),
      migrationStep_(std::move(migrationStep)) {
    // The store takes a stored version of 0 to mean a file just made, so no model may use it.
    if (version_ < 1) throw std::invalid_argument("stowage: model versions start at 1");
    std::set<std::string> entityNames;
    for (const auto& entity : entities_) {
        requireIdentifier(entity.name());
        if (!entityNames.insert(entity.name()).second)
            throw std::invalid_argument("stowage: entity declared twice: " + entity.name());
        // Attributes and relationships share one set, because to-one links become columns beside
        // the attributes.
        std::set<std::string> keys;
        for (const auto& attribute : entity.attributes()) {
            requireIdentifier(attribute.name);
            if (!keys.insert(attribute.name).second)
                throw std::invalid_argument("stowage: key declared twice: " + entity.name() + "." + attribute.name);
        }
        for (const auto& relationship : entity.relationships()) {
            requireIdentifier(relationship.name);
            if (!keys.insert(relationship.name).second)
                throw std::invalid_argument("stowage: key declared twice: " + entity.name() + "." + relationship.name);
        }
    }
    // This needs a second pass, since a relationship may name an entity declared after its own.
    for (const auto& entity : entities_) {
        for (const auto& relationship : entity.relationships()) {
            const EntityDescription* destination = this->entity(relationship.destinationEntity);
            const RelationshipDescription* inverse =
                destination ? destination->relationship(relationship.inverseName) : nullptr;
            std::string where = entity.name() + "." + relationship.name;
            // The pair must name each other both ways: if Note.folder has the inverse notes, then
            // Folder.notes must lead to Note with the inverse folder.
            if (!inverse || inverse->destinationEntity != entity.name() || inverse->inverseName != relationship.name)
                throw std::invalid_argument("stowage: relationship without a matching inverse: " + where);
            // A link is stored as a column on its to-one side, so a pair without such a side has
            // nowhere to go.
            if (relationship.isToMany && inverse->isToMany)
                throw std::invalid_argument("stowage: many-to-many relationships are not supported: " + where);
        }
    }
}

const EntityDescription* ManagedObjectModel::entity(std::string_view name) const {
    for (const auto& entity : entities_)
        if (entity.name() == name) return &entity;
    return nullptr;
}

const EntityDescription& ManagedObjectModel::requireEntity(std::string_view name) const {
    if (auto* found = entity(name)) return *found;
    throw std::invalid_argument("stowage: no entity named \"" + std::string(name) + "\" in model " + name_);
}

}  // namespace stowage
