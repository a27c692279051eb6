#pragma once
// Failures of the object store.
//
//   cannotOpen       "The store could not be opened: <detail>"
//   migrationFailed  "The store could not be migrated: <detail>"
//   sqlite           "The store failed: <detail>"
//   validation       "<Entity>.<key> is required."
//   notLoaded        "The store is not loaded."
//
// A failure SQLite reported keeps SQLite's extended result code and the
// system's error number; isDamage() tells a fault of the file itself from
// one of where it is kept, isFullDisk() a disk without room from a lock.

#include <string>

#include "Bedrock/EnumError.hpp"

namespace stowage {

enum class StoreErrorCase { cannotOpen, migrationFailed, sqlite, validation, notLoaded };

class StoreError final : public bedrock::EnumError<StoreErrorCase, std::string> {
public:
    using EnumError::EnumError;
    StoreError(Case errorCase, std::string detail, int resultCode, int systemError = 0)
        : EnumError(errorCase, std::move(detail)), resultCode_(resultCode), systemError_(systemError) {}

    static StoreError cannotOpen(std::string detail, int resultCode = 0, int systemError = 0) {
        return StoreError(Case::cannotOpen, std::move(detail), resultCode, systemError);
    }
    static StoreError migrationFailed(std::string detail, int resultCode = 0, int systemError = 0) {
        return StoreError(Case::migrationFailed, std::move(detail), resultCode, systemError);
    }
    static StoreError sqlite(std::string detail, int resultCode = 0, int systemError = 0) {
        return StoreError(Case::sqlite, std::move(detail), resultCode, systemError);
    }
    static StoreError validation(std::string entityAndKey) {
        return StoreError(Case::validation, std::move(entityAndKey));
    }
    static StoreError notLoaded() { return StoreError(Case::notLoaded); }

    std::string message() const override;

    // SQLite's extended result code behind the failure; 0 when SQLite
    // reported none (the store's own findings).
    int resultCode() const { return resultCode_; }
    // The system's error number (errno) SQLite last saw fail; 0 when none.
    int systemError() const { return systemError_; }
    // Whether the file itself is at fault: not a database, damaged, not a
    // store, written by a newer model or failing to migrate. A full disk, an
    // I/O, permission or lock error is not: the file may be sound.
    bool isDamage() const;
    // Whether it is what a full disk gives: SQLITE_FULL, a WAL index
    // (shared-memory file) that could not be made or grown, a file beside the
    // store that could not be made, or an I/O error of ENOSPC or EDQUOT. Not
    // a busy or locked store.
    bool isFullDisk() const;
    // Whether another connection holds the store (SQLITE_BUSY, SQLITE_LOCKED):
    // a short wait, the file is sound.
    bool isBusy() const;

private:
    int resultCode_ = 0;
    int systemError_ = 0;
};

}  // namespace stowage
