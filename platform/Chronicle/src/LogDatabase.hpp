#pragma once
// The log database: one SQLite file in WAL mode with one table of entries,
// written in batches by the log writer. Only bound values reach SQL. Not
// thread-safe: the store serialises every use.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <limits>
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
    // Whether the disk is full: a smaller write may still fit.
    bool isFull() const;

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

    // The first `count` entries in one transaction; nothing is written when
    // it throws, and the WAL then holds no room.
    void insert(const std::deque<LogEntry>& entries, std::size_t count = std::numeric_limits<std::size_t>::max());
    // Every entry after id `after`, in logged order; `after` follows the
    // entries visited, so a read that throws can go on from there.
    void read(const std::function<void(LogEntry&&)>& visit, std::int64_t& after);
    // Deletes the oldest entries beyond the most recent `keep`.
    void prune(std::int64_t keep);
    // Moves the write-ahead log into the database file, which then stands alone.
    void checkpoint();
    // Checks the file as it is on disk, on a connection of its own (SQLite's
    // quick_check); throws a LogDatabaseError that is damage when it finds some.
    void check();
    // Copies the entries that can still be read of the damaged database at
    // `damaged`, after id `through`, with their ids; `through` follows what
    // is committed, so a copy that throws can go on from there.
    void salvage(const std::filesystem::path& damaged, std::int64_t& through);
    // Every entry that can still be read of a damaged database, after id
    // `after`, in logged order: rows are read by ranges of ids, and a range
    // that fails is split down to single ids, so only the entries on damaged
    // pages are lost.
    static void readDamaged(const std::filesystem::path& damaged, std::int64_t after,
                            const std::function<void(LogEntry&&)>& visit);

private:
    void execute(const char* sql);
    // Ends a failed insert, and when `truncate`, truncates the WAL.
    void rollBack(bool truncate);
    [[noreturn]] void fail(const char* what);

    sqlite3* db_ = nullptr;
    sqlite3_stmt* insert_ = nullptr;
};

}  // namespace chronicle::detail
