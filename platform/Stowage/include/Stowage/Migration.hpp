#pragma once
// What a model's migration step gets: the version the store was written
// with, the old rows as they were (columns the new model no longer has
// included), and a context on the new model to create or change objects.
// The context's changes are saved in the same transaction that migrates.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "BedrockValue/Value.hpp"
#include "Stowage/ManagedObjectContext.hpp"

namespace stowage {

class MigrationContext {
public:
    // One old row: "Z_PK" and every column, as stored (null for NULL).
    using Row = std::map<std::string, bedrock::Value>;

    MigrationContext(std::int64_t sourceVersion, std::map<std::string, std::vector<Row>> oldRows,
                     ManagedObjectContext& destination)
        : sourceVersion_(sourceVersion), oldRows_(std::move(oldRows)), destination_(destination) {}

    std::int64_t sourceVersion() const { return sourceVersion_; }
    // The rows of an old table (an entity of the old model), in key order.
    const std::vector<Row>& rows(const std::string& tableName) const;
    ManagedObjectContext& destination() { return destination_; }

private:
    std::int64_t sourceVersion_;
    std::map<std::string, std::vector<Row>> oldRows_;
    ManagedObjectContext& destination_;
};

}  // namespace stowage
