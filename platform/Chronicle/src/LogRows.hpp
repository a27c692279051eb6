#pragma once
// What the log database and the reader of files set aside share: reading a
// row of the table of entries, and telling a failure from damage.

#include <sqlite3.h>

#include <string>

#include "Chronicle/LogEntry.hpp"

namespace chronicle::detail {

// Finalizes a statement on scope exit.
struct Statement {
    sqlite3_stmt* handle = nullptr;
    ~Statement() { sqlite3_finalize(handle); }
};

// A progress handler that ends every statement once the log is interrupted
// (LogDatabase::interruptAll).
int endWhenInterrupted(void*);

std::string columnText(sqlite3_stmt* statement, int index);

// An entry from a row whose columns are those of the table, in its order.
LogEntry entryFromRow(sqlite3_stmt* row);

// A failure of a read that is no damage of the file: reading it again may do better.
bool isReadFailure(int code);

// SQLite's message, with the system's error where a file could not be
// opened ("unable to open database file: Too many open files"). (Other
// failures may leave an older error there.)
std::string errorText(sqlite3* db);

}  // namespace chronicle::detail
