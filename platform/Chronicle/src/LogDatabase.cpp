#include "LogDatabase.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <limits>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "LogFormat.hpp"
#include "LogRows.hpp"

namespace chronicle::detail {
namespace {

constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS entries ("
    " id INTEGER PRIMARY KEY,"
    " identifier TEXT NOT NULL,"
    " date REAL NOT NULL,"  // seconds since 2001-01-01 00:00:00 UTC
    " level TEXT NOT NULL,"
    " module TEXT NOT NULL,"
    " category TEXT,"
    " text TEXT NOT NULL,"
    " user_info TEXT,"   // JSON object
    " error_info TEXT,"  // JSON object
    " file TEXT NOT NULL,"
    " function TEXT NOT NULL,"
    " line INTEGER NOT NULL,"
    " thread TEXT NOT NULL,"
    " stack_trace TEXT)";

// The id is bound only where the file's ids must jump (continueAfter); NULL
// takes SQLite's next.
constexpr const char* kInsert =
    "INSERT INTO entries (id, identifier, date, level, module, category, text, user_info, error_info, file,"
    " function, line, thread, stack_trace) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";

constexpr const char* kSelect =
    "SELECT id, identifier, date, level, module, category, text, user_info, error_info, file, function, line,"
    " thread, stack_trace FROM entries WHERE id > ? ORDER BY id";

// While set, every statement of the log ends (interruptAll).
std::atomic<bool> interrupted{false};

// The log's open connections, for interruptAll: sqlite3_interrupt also ends
// a checkpoint, which the progress handler never sees.
std::mutex connectionsMutex;
std::set<sqlite3*>& connections() {
    static auto* const open = new std::set<sqlite3*>();
    return *open;
}

void track(sqlite3* db) {
    std::lock_guard lock(connectionsMutex);
    connections().insert(db);
    if (interrupted.load(std::memory_order_relaxed)) sqlite3_interrupt(db);
}

// Before the connection is closed.
void untrack(sqlite3* db) {
    std::lock_guard lock(connectionsMutex);
    connections().erase(db);
}

// Waits for a lock in steps of 10 ms, for 2 s at most, unless interrupted.
int waitForLock(void*, int tries) {
    if (interrupted.load(std::memory_order_relaxed) || tries >= 200) return 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return 1;
}

void watchForInterrupt(sqlite3* db) {
    sqlite3_progress_handler(db, 256, endWhenInterrupted, nullptr);
    sqlite3_busy_handler(db, waitForLock, nullptr);
}

void bindText(sqlite3_stmt* statement, int index, const std::string& text) {
    sqlite3_bind_text(statement, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

void bindOptionalText(sqlite3_stmt* statement, int index, const std::string* text) {
    if (text) {
        bindText(statement, index, *text);
    } else {
        sqlite3_bind_null(statement, index);
    }
}

bool columnIsNull(sqlite3_stmt* statement, int index) {
    return sqlite3_column_type(statement, index) == SQLITE_NULL;
}

// A connection to `path`, or LogDatabaseError saying why there is none.
sqlite3* openOrThrow(const std::filesystem::path& path, int flags) {
    sqlite3* db = nullptr;
    const int status = sqlite3_open_v2(path.c_str(), &db, flags | SQLITE_OPEN_NOMUTEX, nullptr);
    if (status == SQLITE_OK) return db;
    std::string message = db ? errorText(db) : sqlite3_errstr(status);
    const int code = db ? sqlite3_extended_errcode(db) : status;
    sqlite3_close(db);
    throw LogDatabaseError(message, code);
}
}  // namespace

int endWhenInterrupted(void*) {
    return interrupted.load(std::memory_order_relaxed) ? 1 : 0;
}

std::string columnText(sqlite3_stmt* statement, int index) {
    auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, index));
    return text ? std::string(text, sqlite3_column_bytes(statement, index)) : std::string();
}

LogEntry entryFromRow(sqlite3_stmt* row) {
    LogEntry entry;
    entry.identifier = columnText(row, 1);
    entry.date = bedrock::Date{sqlite3_column_double(row, 2)};
    entry.level = logLevelFromRawValue(columnText(row, 3)).value_or(LogLevel::info);
    entry.module = columnText(row, 4);
    if (!columnIsNull(row, 5)) entry.category = LogCategory{columnText(row, 5)};
    entry.text = columnText(row, 6);
    if (!columnIsNull(row, 7)) entry.userInfo = dictionaryFromJSON(columnText(row, 7));
    if (!columnIsNull(row, 8)) entry.errorInfo = dictionaryFromJSON(columnText(row, 8));
    entry.file = columnText(row, 9);
    entry.function = columnText(row, 10);
    entry.line = static_cast<int>(sqlite3_column_int64(row, 11));
    entry.thread = columnText(row, 12);
    entry.stackTrace = columnText(row, 13);
    return entry;
}

bool isReadFailure(int code) {
    switch (code & 0xff) {
        case SQLITE_CORRUPT:
        case SQLITE_NOTADB:
        case SQLITE_FORMAT:
        case SQLITE_RANGE:
        case SQLITE_ERROR:  // no table of entries: a file that holds none
            return false;
        case SQLITE_IOERR:
            // A file shorter than its header says is damage.
            return code != SQLITE_IOERR_SHORT_READ;
        default:
            return true;
    }
}

std::string errorText(sqlite3* db) {
    std::string text = sqlite3_errmsg(db);
    if (const int cause = sqlite3_system_errno(db);
        cause != 0 && (sqlite3_extended_errcode(db) & 0xff) == SQLITE_CANTOPEN)
        text += std::string(": ") + std::strerror(cause);
    return text;
}

bool LogDatabaseError::isDamage() const {
    return (code_ & 0xff) == SQLITE_CORRUPT || (code_ & 0xff) == SQLITE_NOTADB;
}

bool LogDatabaseError::isFull() const {
    return (code_ & 0xff) == SQLITE_FULL;
}

bool LogDatabaseError::isInterrupt() const {
    return (code_ & 0xff) == SQLITE_INTERRUPT;
}

void LogDatabase::interruptAll() {
    interrupted.store(true, std::memory_order_relaxed);
    std::lock_guard lock(connectionsMutex);
    for (sqlite3* db : connections()) sqlite3_interrupt(db);
}

LogDatabase::LogDatabase(const std::filesystem::path& path) {
    db_ = openOrThrow(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    try {
        if (sqlite3_db_readonly(db_, "main") == 1) throw LogDatabaseError("the file is read-only");
        watchForInterrupt(db_);
        track(db_);
        // Setting up a new file needs no syncing: a torn one is set aside and made again.
        execute("PRAGMA synchronous=OFF");
        execute("PRAGMA journal_mode=WAL");
        // A WAL grown by a large batch is cut back to this once checkpointed.
        execute("PRAGMA journal_size_limit=1048576");
        execute(kSchema);
        // Commits reach the disk at checkpoints (each flush), the file stays consistent always.
        execute("PRAGMA synchronous=NORMAL");
        if (sqlite3_prepare_v3(db_, kInsert, -1, SQLITE_PREPARE_PERSISTENT, &insert_, nullptr) != SQLITE_OK) {
            fail("cannot prepare the insert");
        }
        if (sqlite3_prepare_v3(db_, "PRAGMA data_version", -1, SQLITE_PREPARE_PERSISTENT, &dataVersion_, nullptr) !=
            SQLITE_OK)
            fail("cannot read the log");
        if (const std::int64_t highest = estimateRows(); highest > kHighestId)
            throw LogDatabaseError("it holds an id beyond any the log gives (" + std::to_string(highest) + ")",
                                   SQLITE_CORRUPT);
        if (sqlite3_prepare_v3(db_, "SELECT max(id) FROM entries", -1, SQLITE_PREPARE_PERSISTENT, &highest_, nullptr) !=
            SQLITE_OK)
            fail("cannot read the log");
    } catch (...) {
        untrack(db_);
        sqlite3_finalize(insert_);
        sqlite3_finalize(dataVersion_);
        sqlite3_finalize(highest_);
        sqlite3_close(db_);
        db_ = nullptr;
        throw;
    }
}

LogDatabase::~LogDatabase() {
    untrack(db_);
    sqlite3_finalize(insert_);
    sqlite3_finalize(dataVersion_);
    sqlite3_finalize(highest_);
    sqlite3_close(db_);
}

void LogDatabase::insert(const std::deque<LogEntry>& entries, std::size_t count) {
    execute("BEGIN IMMEDIATE");
    const std::int64_t changesBefore = sqlite3_total_changes64(db_);
    bool first = true;
    try {
        // The ids go on from the highest the file holds, whoever wrote it,
        // and stay within those a read shows (1 to kHighestId): the first is
        // bound, SQLite's next follows it.
        count = std::min(count, entries.size());
        sqlite3_reset(highest_);
        if (sqlite3_step(highest_) != SQLITE_ROW) fail("cannot read the log");
        const std::int64_t highest = sqlite3_column_int64(highest_, 0);
        sqlite3_reset(highest_);
        if (highest > kHighestId - static_cast<std::int64_t>(count))
            throw LogDatabaseError("its ids leave no room for new entries (it holds " + std::to_string(highest) + ")",
                                   SQLITE_CORRUPT);
        const std::int64_t firstId = std::max({highest + 1, nextId_, std::int64_t{1}});
        for (const LogEntry& entry : entries) {
            if (count-- == 0) break;
            sqlite3_reset(insert_);
            sqlite3_clear_bindings(insert_);
            if (first) sqlite3_bind_int64(insert_, 1, firstId);
            first = false;
            bindText(insert_, 2, entry.identifier);
            sqlite3_bind_double(insert_, 3, entry.date.timeIntervalSinceReferenceDate);
            sqlite3_bind_text(insert_, 4, rawValue(entry.level).data(), static_cast<int>(rawValue(entry.level).size()),
                              SQLITE_STATIC);
            bindText(insert_, 5, entry.module);
            bindOptionalText(insert_, 6, entry.category ? &entry.category->name : nullptr);
            bindText(insert_, 7, entry.text);
            std::string userInfo = entry.userInfo ? dictionaryJSON(*entry.userInfo) : std::string();
            bindOptionalText(insert_, 8, entry.userInfo ? &userInfo : nullptr);
            std::string errorInfo = entry.errorInfo ? dictionaryJSON(*entry.errorInfo) : std::string();
            bindOptionalText(insert_, 9, entry.errorInfo ? &errorInfo : nullptr);
            bindText(insert_, 10, entry.file);
            bindText(insert_, 11, entry.function);
            sqlite3_bind_int64(insert_, 12, entry.line);
            bindText(insert_, 13, entry.thread);
            bindOptionalText(insert_, 14, entry.stackTrace.empty() ? nullptr : &entry.stackTrace);
            if (sqlite3_step(insert_) != SQLITE_DONE) fail("cannot insert an entry");
        }
        sqlite3_reset(insert_);
        execute("COMMIT");
        // The ids go on from the first.
        if (!first) nextId_ = 0;
        const std::int64_t added = sqlite3_total_changes64(db_) - changesBefore;
        rows_ = rows_ > std::numeric_limits<std::int64_t>::max() - added ? std::numeric_limits<std::int64_t>::max()
                                                                         : rows_ + added;
    } catch (const LogDatabaseError& error) {
        // Waiting for a lock wrote nothing; a damaged file is left as it is;
        // at exit, no checkpoint (no interrupt ends one).
        const int code = error.code() & 0xff;
        rollBack(code != SQLITE_BUSY && code != SQLITE_LOCKED && !error.isDamage() && !error.isInterrupt() &&
                 !interrupted.load(std::memory_order_relaxed));
        throw;
    } catch (...) {
        rollBack(!interrupted.load(std::memory_order_relaxed));
        throw;
    }
}

void LogDatabase::rollBack(bool truncate) {
    sqlite3_reset(insert_);
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    if (!truncate) return;
    // What the transaction wrote to the WAL would keep its room (on a full
    // disk, all the room there was): the WAL is truncated.
    sqlite3_wal_checkpoint_v2(db_, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
}

void LogDatabase::read(const RowVisit& visit, std::int64_t& after) {
    Statement select;
    if (sqlite3_prepare_v2(db_, kSelect, -1, &select.handle, nullptr) != SQLITE_OK) fail("cannot read the log");
    sqlite3_bind_int64(select.handle, 1, after);
    int status;
    while ((status = sqlite3_step(select.handle)) == SQLITE_ROW) {
        const std::int64_t id = sqlite3_column_int64(select.handle, 0);
        visit(id, entryFromRow(select.handle));
        after = id;
    }
    if (status != SQLITE_DONE) fail("cannot read the log");
}

std::int64_t LogDatabase::dataVersion() {
    sqlite3_reset(dataVersion_);
    if (sqlite3_step(dataVersion_) != SQLITE_ROW) fail("cannot read the log");
    const std::int64_t version = sqlite3_column_int64(dataVersion_, 0);
    sqlite3_reset(dataVersion_);
    return version;
}

std::int64_t LogDatabase::estimateRows() {
    rowsVersion_ = dataVersion();
    Statement ids;
    if (sqlite3_prepare_v2(db_, "SELECT (SELECT min(id) FROM entries), (SELECT max(id) FROM entries)", -1, &ids.handle,
                           nullptr) != SQLITE_OK ||
        sqlite3_step(ids.handle) != SQLITE_ROW)
        fail("cannot read the log");
    const std::int64_t lowest = sqlite3_column_int64(ids.handle, 0);
    const std::int64_t highest = sqlite3_column_int64(ids.handle, 1);
    // Ids are unique: no more rows than ids between the two. (Each is
    // one seek; together in one aggregate they would read every row.)
    // Ids below 1, which the log never gives, say nothing: the rows are
    // counted at the first prune.
    if (columnIsNull(ids.handle, 0)) {
        rows_ = 0;
    } else if (lowest >= 1) {
        rows_ = highest - lowest + 1;
    } else {
        rows_ = std::numeric_limits<std::int64_t>::max();
    }
    rowsCounted_ = rows_ <= 1;
    return highest;
}

void LogDatabase::prune(std::int64_t keep) {
    keep = std::max<std::int64_t>(keep, 0);
    if (rows_ <= keep) return;
    // What is counted is what is deleted from: no other program writes between.
    execute("BEGIN IMMEDIATE");
    try {
        // Another connection wrote since the rows were last known (a purge,
        // a DELETE or INSERT of another program): they are known again.
        if (dataVersion() != rowsVersion_) estimateRows();
        if (rows_ > keep && !rowsCounted_) {
            Statement count;
            if (sqlite3_prepare_v2(db_, "SELECT count(*) FROM entries", -1, &count.handle, nullptr) != SQLITE_OK ||
                sqlite3_step(count.handle) != SQLITE_ROW)
                fail("cannot prune the log");
            rows_ = sqlite3_column_int64(count.handle, 0);
            rowsCounted_ = true;
        }
        if (rows_ > keep) {
            // The oldest rows beyond `keep`, found from the start: as many
            // steps as rows deleted.
            Statement remove;
            if (sqlite3_prepare_v2(
                    db_, "DELETE FROM entries WHERE id < (SELECT id FROM entries ORDER BY id LIMIT 1 OFFSET ?1)", -1,
                    &remove.handle, nullptr) != SQLITE_OK)
                fail("cannot prune the log");
            sqlite3_bind_int64(remove.handle, 1, rows_ - keep);
            if (sqlite3_step(remove.handle) != SQLITE_DONE) fail("cannot prune the log");
            rows_ -= sqlite3_changes64(db_);
        }
        execute("COMMIT");
    } catch (...) {
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

void LogDatabase::checkpoint(bool waitForReaders) {
    if (interrupted.load(std::memory_order_relaxed)) throw LogDatabaseError("interrupted", SQLITE_INTERRUPT);
    if (sqlite3_wal_checkpoint_v2(db_, nullptr, waitForReaders ? SQLITE_CHECKPOINT_TRUNCATE : SQLITE_CHECKPOINT_PASSIVE,
                                  nullptr, nullptr) != SQLITE_OK) {
        fail("cannot checkpoint the log");
    }
}

std::filesystem::path LogDatabase::file() const {
    return sqlite3_db_filename(db_, "main");
}

void LogDatabase::check(const std::filesystem::path& file) {
    sqlite3* own = nullptr;
    Statement check;
    int status = sqlite3_open_v2(file.c_str(), &own, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
    if (status == SQLITE_OK) {
        watchForInterrupt(own);
        status = sqlite3_prepare_v2(own, "PRAGMA quick_check", -1, &check.handle, nullptr);
    }
    // Its rows, each of one or more lines; the first line may name the schema checked.
    std::vector<std::string> problems;
    while (status == SQLITE_OK || status == SQLITE_ROW) {
        if ((status = sqlite3_step(check.handle)) != SQLITE_ROW) break;
        const std::string text = columnText(check.handle, 0);
        for (std::size_t at = 0; at < text.size();) {
            std::size_t end = text.find('\n', at);
            if (end == std::string::npos) end = text.size();
            std::string line = text.substr(at, end - at);
            if (!line.empty() && !line.starts_with("*** ") && line != "ok") problems.push_back(std::move(line));
            at = end + 1;
        }
    }
    const int code = own ? sqlite3_extended_errcode(own) : status;
    const std::string message = own ? sqlite3_errmsg(own) : sqlite3_errstr(status);
    sqlite3_finalize(check.handle);
    check.handle = nullptr;
    sqlite3_close(own);
    if (!problems.empty()) {
        // One line names the first; the whole list goes with it.
        std::string first = "database disk image is malformed (" + problems.front();
        if (problems.size() > 1) first += ", and " + std::to_string(problems.size() - 1) + " more";
        std::string all;
        for (const std::string& problem : problems) all += problem + "\n";
        all.pop_back();
        throw LogDatabaseError(first + ")", SQLITE_CORRUPT, std::move(all));
    }
    if (status == SQLITE_DONE) return;
    throw LogDatabaseError("cannot check the log: " + message, code);
}

void LogDatabase::continueAfter(std::int64_t id) {
    Statement last;
    if (sqlite3_prepare_v2(db_, "SELECT coalesce(max(id), 0) FROM entries", -1, &last.handle, nullptr) != SQLITE_OK ||
        sqlite3_step(last.handle) != SQLITE_ROW)
        fail("cannot read the log");
    const std::int64_t own = sqlite3_column_int64(last.handle, 0);
    if (id > kHighestId - kIdRoom)
        throw LogDatabaseError("the ids would leave no room to grow (" + std::to_string(id) + ")");
    nextId_ = own < id ? id + 1 : 0;
}

LogSnapshot::LogSnapshot(const std::filesystem::path& path) {
    db_ = openOrThrow(path, SQLITE_OPEN_READONLY);
    watchForInterrupt(db_);
    track(db_);
    // Never the one to fold the WAL in, or to remove it.
    sqlite3_db_config(db_, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    // The snapshot is taken at the transaction's first read.
    if (sqlite3_exec(db_, "BEGIN; SELECT 1 FROM entries LIMIT 1", nullptr, nullptr, nullptr) != SQLITE_OK) {
        LogDatabaseError error(std::string("cannot read the log: ") + sqlite3_errmsg(db_),
                               sqlite3_extended_errcode(db_));
        untrack(db_);
        sqlite3_close(db_);
        db_ = nullptr;
        throw error;
    }
}

LogSnapshot::~LogSnapshot() {
    untrack(db_);
    sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db_);
}

void LogSnapshot::read(const RowVisit& visit, std::int64_t& after) {
    Statement select;
    int status = sqlite3_prepare_v2(db_, kSelect, -1, &select.handle, nullptr);
    if (status == SQLITE_OK) {
        sqlite3_bind_int64(select.handle, 1, after);
        while ((status = sqlite3_step(select.handle)) == SQLITE_ROW) {
            const std::int64_t id = sqlite3_column_int64(select.handle, 0);
            visit(id, entryFromRow(select.handle));
            after = id;
        }
    }
    if (status != SQLITE_DONE)
        throw LogDatabaseError(std::string("cannot read the log: ") + sqlite3_errmsg(db_),
                               sqlite3_extended_errcode(db_));
}

void LogDatabase::execute(const char* sql) {
    if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK) fail(sql);
}

void LogDatabase::fail(const char* what) {
    throw LogDatabaseError(std::string(what) + ": " + sqlite3_errmsg(db_), sqlite3_extended_errcode(db_));
}

}  // namespace chronicle::detail
