#pragma once
// Failures of the object store.
//
//   cannotOpen       "The store could not be opened: <detail>"
//   migrationFailed  "The store could not be migrated: <detail>"
//   sqlite           "The store failed: <detail>"
//   validation       "<Entity>.<key> is required."
//   notLoaded        "The store is not loaded."
//
// A failure SQLite reported keeps SQLite's extended result code; isDamage()
// tells a fault of the file itself from one of where it is kept.

#include <string>

#include "Bedrock/EnumError.hpp"

namespace stowage {

enum class StoreErrorCase { cannotOpen, migrationFailed, sqlite, validation, notLoaded };

class StoreError final : public bedrock::EnumError<StoreErrorCase, std::string> {
public:
    using EnumError::EnumError;
    StoreError(Case errorCase, std::string detail, int resultCode)
        : EnumError(errorCase, std::move(detail)), resultCode_(resultCode) {}

    static StoreError cannotOpen(std::string detail, int resultCode = 0) {
        return StoreError(Case::cannotOpen, std::move(detail), resultCode);
    }
    static StoreError migrationFailed(std::string detail, int resultCode = 0) {
        return StoreError(Case::migrationFailed, std::move(detail), resultCode);
    }
    static StoreError sqlite(std::string detail, int resultCode = 0) {
        return StoreError(Case::sqlite, std::move(detail), resultCode);
    }
    static StoreError validation(std::string entityAndKey) {
        return StoreError(Case::validation, std::move(entityAndKey));
    }
    static StoreError notLoaded() { return StoreError(Case::notLoaded); }

    std::string message() const override;

    // SQLite's extended result code behind the failure; 0 when SQLite
    // reported none (the store's own findings).
    int resultCode() const { return resultCode_; }
    // Whether the file itself is at fault: not a database, damaged, not a
    // store, written by a newer model or failing to migrate. A full disk, an
    // I/O, permission or lock error is not: the file may be sound.
    bool isDamage() const;

private:
    int resultCode_ = 0;
};

}  // namespace stowage
