#pragma once
// The log database: one SQLite file in WAL mode with one table of entries,
// written in batches by the log writer. Only bound values reach SQL. Not
// thread-safe: the store serialises every use.

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>

#include "Chronicle/LogEntry.hpp"

struct sqlite3;
struct sqlite3_stmt;

namespace chronicle::detail {

class LogDatabaseError : public std::runtime_error {
public:
    explicit LogDatabaseError(const std::string& message, int code = 0) : std::runtime_error(message), code_(code) {}

    // SQLite's extended result code; 0 when the failure is none of SQLite's.
    int code() const { return code_; }
    // Whether the file is damaged or no database: writing it again later cannot help.
    bool isDamage() const;

private:
    int code_;
};

class LogDatabase {
public:
    // Opens or creates the file; throws LogDatabaseError when it cannot be
    // opened for writing or is not a log database.
    explicit LogDatabase(const std::filesystem::path& path);
    ~LogDatabase();
    LogDatabase(const LogDatabase&) = delete;
    LogDatabase& operator=(const LogDatabase&) = delete;

    // All entries in one transaction; nothing is written when it throws.
    void insert(const std::deque<LogEntry>& entries);
    // Every entry in logged order.
    void read(const std::function<void(LogEntry&&)>& visit);
    // Deletes the oldest entries beyond the most recent `keep`.
    void prune(std::int64_t keep);
    // Moves the write-ahead log into the database file, which then stands alone.
    void checkpoint();

private:
    void execute(const char* sql);
    [[noreturn]] void fail(const char* what);

    sqlite3* db_ = nullptr;
    sqlite3_stmt* insert_ = nullptr;
};

}  // namespace chronicle::detail
