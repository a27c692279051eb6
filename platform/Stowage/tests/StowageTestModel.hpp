/*
 * Builds the model shared by the store tests, in a shape that depends on the version asked for, so
 * that one function supplies both sides of a migration.
 */
#pragma once
// A small model for the store tests: runs with an ordered list of probes
// (cascade) and one network (cascade, one-to-one), and plain records.

#include "Stowage/ManagedObjectLookup.hpp"
#include "Stowage/Migration.hpp"
#include "Stowage/PersistentContainer.hpp"
#include "Stowage/StoreError.hpp"

namespace stowage::test {

// The typed class that makeModel() attaches to the "Record" entity, so inserts and lookups can
// return it instead of a plain ManagedObject.
class Record : public ManagedObject {
public:
    static const char* entityName() { return "Record"; }
    std::optional<std::string> name() const { return string("name"); }
};

// Version 2 and up add an attribute and an entity; version 3 therefore differs from 2 only in its
// number. The step is handed to the model for use when an older store is opened.
inline ManagedObjectModel makeModel(std::int64_t version = 1, ManagedObjectModel::MigrationStep step = {}) {
    std::vector<AttributeDescription> recordAttributes{
        {"name", AttributeType::string},       {"count", AttributeType::integer64},
        {"score", AttributeType::doubleValue}, {"flag", AttributeType::boolean},
        {"when", AttributeType::date},         {"bytes", AttributeType::binary},
        {"link", AttributeType::uri},          {"samples", AttributeType::transformable},
    };
    if (version >= 2) recordAttributes.push_back({"label", AttributeType::string});
    // The false after the type of "title" makes it required, so saving a Run without one fails.
    // Each link names its inverse on the other entity, and the two names must match or the model
    // is refused.
    std::vector<EntityDescription> entities{
        EntityDescription("Record", recordAttributes).withClass<Record>(),
        EntityDescription("Run", {{"started", AttributeType::date}, {"title", AttributeType::string, false}},
                          {{"probes", "Probe", "run", true, true, DeleteRule::cascade},
                           {"network", "Network", "run", false, false, DeleteRule::cascade}}),
        EntityDescription("Probe", {{"host", AttributeType::string}},
                          {{"run", "Run", "probes", false, false, DeleteRule::nullify}}),
        EntityDescription("Network", {{"ssid", AttributeType::string}},
                          {{"run", "Run", "network", false, false, DeleteRule::nullify}}),
    };
    if (version >= 2) entities.emplace_back("Note", std::vector<AttributeDescription>{{"text", AttributeType::string}});
    return ManagedObjectModel("TestModel", version, std::move(entities), std::move(step));
}

}  // namespace stowage::test
