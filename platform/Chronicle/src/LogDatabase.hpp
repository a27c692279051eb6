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
#include <utility>

#include "Chronicle/LogEntry.hpp"

struct sqlite3;
struct sqlite3_stmt;

namespace chronicle::detail {

// A row of the log: its id and its entry.
using RowVisit = std::function<void(std::int64_t id, LogEntry&&)>;

// The highest id the log gives. Its ids are consecutive within a file and
// stay far below it; a row above it is damage read as one, never an entry.
inline constexpr std::int64_t kHighestId = std::int64_t{1} << 62;
// continueAfter starts a file only where this many ids are left below kHighestId.
inline constexpr std::int64_t kIdRoom = std::int64_t{1} << 40;

class LogDatabaseError : public std::runtime_error {
public:
    explicit LogDatabaseError(const std::string& message, int code = 0, std::string details = {})
        : std::runtime_error(message), code_(code), details_(std::move(details)) {}

    // SQLite's extended result code; 0 when the failure is none of SQLite's.
    int code() const { return code_; }
    // Whether the file is damaged or no database: writing it again later cannot help.
    bool isDamage() const;
    // Whether the disk is full: a smaller write may still fit.
    bool isFull() const;
    // Whether interrupt() ended it.
    bool isInterrupt() const;
    // Every problem a check found, one a line (the message names the first);
    // empty for other failures.
    const std::string& details() const { return details_; }

private:
    int code_;
    std::string details_;
};

class LogDatabase {
public:
    // Opens or creates the file; throws LogDatabaseError when it cannot be
    // opened for writing or is not a log database (damage too when its own
    // ids are beyond kHighestId: past them SQLite picks ids at random).
    explicit LogDatabase(const std::filesystem::path& path);
    ~LogDatabase();
    LogDatabase(const LogDatabase&) = delete;
    LogDatabase& operator=(const LogDatabase&) = delete;

    // The first `count` entries in one transaction, their ids from above the
    // highest the file holds (whoever wrote it) and 1 at least; nothing is
    // written when it throws, and the WAL then holds no room. Throws damage
    // where the ids would pass kHighestId.
    void insert(const std::deque<LogEntry>& entries, std::size_t count = std::numeric_limits<std::size_t>::max());
    // Every entry after id `after`, in logged order; `after` follows the
    // entries visited, so a read that throws can go on from there.
    void read(const RowVisit& visit, std::int64_t& after);
    // Deletes the oldest entries beyond the newest `keep`, whatever their
    // ids. Costs nothing while the file holds no more than `keep` for
    // certain (its inserts are counted from its lowest and highest id at
    // opening); the rows are counted once where that cannot say, and again
    // where another connection wrote since (PRAGMA data_version), so rows
    // another program deleted are not counted.
    void prune(std::int64_t keep);
    // Moves the write-ahead log into the database file, which then stands
    // alone. `waitForReaders`: the checkpoint waits (SQLite's busy handler)
    // for readers of older snapshots and takes the whole WAL; else it takes
    // what it can at once.
    void checkpoint(bool waitForReaders = true);
    // The file, for check().
    std::filesystem::path file() const;
    // Checks the log database `file` as it is on disk, on a connection of its
    // own that only reads (SQLite's quick_check), so it can run on a thread
    // of its own beside the writer; throws a LogDatabaseError that is damage
    // when it finds some, naming the first problem and how many more there
    // are. interruptAll() does not end it: quick_check reads every page
    // before it looks at an interrupt.
    static void check(const std::filesystem::path& file);
    // New entries take ids above `id`: while the file's own ids are below
    // it, the next insert starts there (a file an earlier version made
    // continues the ids of those set aside this way). Throws a
    // LogDatabaseError where the ids would have no room to grow.
    void continueAfter(std::int64_t id);

    // Every SQLite call of the log, on any connection, ends at once with
    // SQLITE_INTERRUPT, and waiting for a lock ends too; an insert it ends is
    // rolled back without truncating the WAL. For process exit.
    static void interruptAll();

private:
    void execute(const char* sql);
    // The file's data_version: another connection's commit changes it.
    std::int64_t dataVersion();
    // rows_ from the lowest and highest id, as of the file's data_version
    // now; answers the highest.
    std::int64_t estimateRows();
    // Ends a failed insert, and when `truncate`, truncates the WAL.
    void rollBack(bool truncate);
    [[noreturn]] void fail(const char* what);

    sqlite3* db_ = nullptr;
    sqlite3_stmt* insert_ = nullptr;
    sqlite3_stmt* highest_ = nullptr;  // the highest id, read by each insert
    sqlite3_stmt* dataVersion_ = nullptr;
    std::int64_t nextId_ = 0;  // the next insert's first id at least
    // The rows it holds at most, and whether that is their count.
    std::int64_t rows_ = 0;
    bool rowsCounted_ = false;
    std::int64_t rowsVersion_ = 0;  // the data_version they are known at
};

// What a log database held when this was made, read on a connection of its
// own that only reads, so that the writer goes on beside it (WAL): writes
// after it are not seen, and none waits for it. Throws a LogDatabaseError
// when the file cannot be opened or read.
class LogSnapshot {
public:
    explicit LogSnapshot(const std::filesystem::path& path);
    ~LogSnapshot();
    LogSnapshot(const LogSnapshot&) = delete;
    LogSnapshot& operator=(const LogSnapshot&) = delete;

    // As LogDatabase::read.
    void read(const RowVisit& visit, std::int64_t& after);

private:
    sqlite3* db_ = nullptr;
};

}  // namespace chronicle::detail
