#pragma once
// Failures of the object store.
//
//   cannotOpen       "The store could not be opened: <detail>"
//   migrationFailed  "The store could not be migrated: <detail>"
//   sqlite           "The store failed: <detail>"
//   validation       "<Entity>.<key> is required."
//   notLoaded        "The store is not loaded."

#include <string>

#include "Bedrock/EnumError.hpp"

namespace stowage {

enum class StoreErrorCase { cannotOpen, migrationFailed, sqlite, validation, notLoaded };

class StoreError final : public bedrock::EnumError<StoreErrorCase, std::string> {
public:
    using EnumError::EnumError;
    static StoreError cannotOpen(std::string detail) { return StoreError(Case::cannotOpen, std::move(detail)); }
    static StoreError migrationFailed(std::string detail) {
        return StoreError(Case::migrationFailed, std::move(detail));
    }
    static StoreError sqlite(std::string detail) { return StoreError(Case::sqlite, std::move(detail)); }
    static StoreError validation(std::string entityAndKey) {
        return StoreError(Case::validation, std::move(entityAndKey));
    }
    static StoreError notLoaded() { return StoreError(Case::notLoaded); }

    std::string message() const override;
};

}  // namespace stowage
