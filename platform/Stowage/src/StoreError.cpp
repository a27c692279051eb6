/*
 * Turns a StoreError into text for a person and sorts it into kinds that callers act on
 * differently. The judgement rests on the SQLite result code the error carries, plus the system's
 * errno for I/O errors. A damaged file, a full disk and a file held by another connection are told
 * apart, so that a healthy store is not taken for a broken one.
 */
#include "Stowage/StoreError.hpp"

#include <sqlite3.h>

#include <cerrno>

namespace stowage {

std::string StoreError::message() const {
    switch (errorCase()) {
        case Case::cannotOpen:
            return "The store could not be opened: " + payload();
        case Case::migrationFailed:
            return "The store could not be migrated: " + payload();
        case Case::sqlite:
            return "The store failed: " + payload();
        case Case::validation:
            return payload() + " is required.";
        case Case::notLoaded:
            return "The store is not loaded.";
    }
    return {};
}

bool StoreError::isDamage() const {
    if (errorCase() == Case::validation || errorCase() == Case::notLoaded) return false;
    // The store's own findings have no code: an SQL failure without one is a misuse.
    if (resultCode_ == 0) return errorCase() != Case::sqlite;
    // The low byte of an extended code is its primary code, so SQLITE_IOERR_SHMMAP is judged here
    // as SQLITE_IOERR.
    switch (resultCode_ & 0xff) {
        case SQLITE_FULL:
        case SQLITE_IOERR:
        case SQLITE_CANTOPEN:
        case SQLITE_PERM:
        case SQLITE_READONLY:
        case SQLITE_AUTH:
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
        case SQLITE_NOMEM:
        case SQLITE_NOLFS:
        case SQLITE_PROTOCOL:
        case SQLITE_INTERRUPT:
            return false;
        default:
            return true;
    }
}

bool StoreError::isFullDisk() const {
    // Compared whole, before masking: masked, these would be plain SQLITE_IOERR, which counts as a
    // full disk only with a matching errno.
    switch (resultCode_) {
        case SQLITE_IOERR_SHMOPEN:
        case SQLITE_IOERR_SHMSIZE:
        case SQLITE_IOERR_SHMMAP:
            return true;
        default:
            break;
    }
    switch (resultCode_ & 0xff) {
        case SQLITE_FULL:
        // With no file free, the WAL index cannot be made: SQLite then tries it
        // read-only and reports the plain code.
        case SQLITE_CANTOPEN:
            return true;
        case SQLITE_IOERR:
            return systemError_ == ENOSPC || systemError_ == EDQUOT;
        default:
            return false;
    }
}

bool StoreError::isBusy() const {
    const int primary = resultCode_ & 0xff;
    return primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
}

}  // namespace stowage
