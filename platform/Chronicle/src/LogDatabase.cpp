#include "LogDatabase.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <limits>
#include <optional>
#include <string>

#include "LogFormat.hpp"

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

constexpr const char* kInsert =
    "INSERT INTO entries (identifier, date, level, module, category, text, user_info, error_info, file, function,"
    " line, thread, stack_trace) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";

// kSelect and kSelectRange answer the columns in this order, kCopy takes them so.
constexpr int kColumns = 14;

constexpr const char* kSelect =
    "SELECT id, identifier, date, level, module, category, text, user_info, error_info, file, function, line,"
    " thread, stack_trace FROM entries WHERE id > ? ORDER BY id";

constexpr const char* kSelectRange =
    "SELECT id, identifier, date, level, module, category, text, user_info, error_info, file, function, line,"
    " thread, stack_trace FROM entries WHERE id BETWEEN ? AND ? ORDER BY id";

constexpr const char* kCopy =
    "INSERT OR IGNORE INTO entries (id, identifier, date, level, module, category, text, user_info, error_info, file,"
    " function, line, thread, stack_trace) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";

// Rows copied from a damaged database per transaction.
constexpr int kSalvageBatch = 5000;

// Finalizes a statement on scope exit.
struct Statement {
    sqlite3_stmt* handle = nullptr;
    ~Statement() { sqlite3_finalize(handle); }
};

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

std::string columnText(sqlite3_stmt* statement, int index) {
    auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, index));
    return text ? std::string(text, sqlite3_column_bytes(statement, index)) : std::string();
}

bool columnIsNull(sqlite3_stmt* statement, int index) {
    return sqlite3_column_type(statement, index) == SQLITE_NULL;
}

// An entry from a row of kSelect or kSelectRange.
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

// Reads what can still be read of a damaged log database, on a read-only
// connection of its own. Past a range that fails, ids further on are tried at
// growing distances, so a damaged end costs a few steps; the ids skipped are
// then read by halves, down to single ids, so only rows on damaged pages are
// lost. Before the first row read, where ids may not exist at all, the start
// of what can be read is searched by halves instead.
class DamagedReader {
public:
    using Visit = std::function<void(sqlite3_stmt*)>;

    explicit DamagedReader(const std::filesystem::path& path) {
        if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK)
            return;
        // Pages whose cells do not fit are damage, not rows; a file shorter
        // than its header says is read as far as it goes.
        sqlite3_exec(db_, "PRAGMA cell_size_check=ON; PRAGMA writable_schema=ON", nullptr, nullptr, nullptr);
        sqlite3_prepare_v2(db_, kSelectRange, -1, &select_.handle, nullptr);
    }
    ~DamagedReader() {
        sqlite3_finalize(select_.handle);
        select_.handle = nullptr;
        sqlite3_close(db_);
    }

    // Each row that can be read with an id after `after`, in order.
    void each(std::int64_t after, const Visit& visit) {
        if (!select_.handle) return;
        bool readSome = after > 0;
        for (std::int64_t from = after + 1;;) {
            const std::int64_t start = from;
            if (read(from, kLast, visit)) return;
            readSome = readSome || from != start;
            // `from` could not be read: look further on.
            std::int64_t failed = from;
            std::int64_t found = 0;
            std::optional<std::int64_t> next;
            for (std::int64_t step = 1;; step *= 2) {
                if (step > kLast - from) return;  // nothing further on can be read
                found = from + step;
                if ((next = firstFrom(found))) break;
                failed = found;
                if (step > kLast / 2) return;
            }
            if (readSome) {
                readByHalves(from, *next == kEnd ? found - 1 : *next - 1, visit);
                if (*next == kEnd) return;
                from = *next;
            } else {
                while (found - failed > 1) {
                    const std::int64_t middle = failed + (found - failed) / 2;
                    (firstFrom(middle) ? found : failed) = middle;
                }
                from = found;
            }
        }
    }

private:
    static constexpr std::int64_t kLast = std::numeric_limits<std::int64_t>::max() - 1;
    static constexpr std::int64_t kEnd = std::numeric_limits<std::int64_t>::max();  // no row further on

    // Visits the rows of [from, to] in order, `from` following them; false when
    // a row could not be read (`from` is then the first id not read).
    bool read(std::int64_t& from, std::int64_t to, const Visit& visit) {
        sqlite3_reset(select_.handle);
        sqlite3_bind_int64(select_.handle, 1, from);
        sqlite3_bind_int64(select_.handle, 2, to);
        int status;
        while ((status = sqlite3_step(select_.handle)) == SQLITE_ROW) {
            const std::int64_t id = sqlite3_column_int64(select_.handle, 0);
            if (id < from || id > to) continue;  // not a row of this range: damage read as one
            visit(select_.handle);
            if (id == to) return true;
            from = id + 1;
        }
        return status == SQLITE_DONE;
    }

    // The id of the first row from `from` on (kEnd: none), or nullopt when
    // looking for it fails.
    std::optional<std::int64_t> firstFrom(std::int64_t from) {
        sqlite3_reset(select_.handle);
        sqlite3_bind_int64(select_.handle, 1, from);
        sqlite3_bind_int64(select_.handle, 2, kLast);
        const int status = sqlite3_step(select_.handle);
        if (status == SQLITE_ROW) return std::max<std::int64_t>(from, sqlite3_column_int64(select_.handle, 0));
        if (status == SQLITE_DONE) return kEnd;
        return std::nullopt;
    }

    void readByHalves(std::int64_t from, std::int64_t to, const Visit& visit) {
        if (from > to || read(from, to, visit) || from >= to) return;
        const std::int64_t middle = from + (to - from) / 2;
        readByHalves(from, middle, visit);
        readByHalves(middle + 1, to, visit);
    }

    sqlite3* db_ = nullptr;
    Statement select_;
};

}  // namespace

bool LogDatabaseError::isDamage() const {
    return (code_ & 0xff) == SQLITE_CORRUPT || (code_ & 0xff) == SQLITE_NOTADB;
}

bool LogDatabaseError::isFull() const {
    return (code_ & 0xff) == SQLITE_FULL;
}

LogDatabase::LogDatabase(const std::filesystem::path& path) {
    int status =
        sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (status != SQLITE_OK) {
        std::string message = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(status);
        const int code = db_ ? sqlite3_extended_errcode(db_) : status;
        sqlite3_close(db_);
        db_ = nullptr;
        throw LogDatabaseError(message, code);
    }
    try {
        if (sqlite3_db_readonly(db_, "main") == 1) throw LogDatabaseError("the file is read-only");
        sqlite3_busy_timeout(db_, 2000);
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
    } catch (...) {
        sqlite3_close(db_);
        db_ = nullptr;
        throw;
    }
}

LogDatabase::~LogDatabase() {
    sqlite3_finalize(insert_);
    sqlite3_close(db_);
}

void LogDatabase::insert(const std::deque<LogEntry>& entries, std::size_t count) {
    execute("BEGIN IMMEDIATE");
    try {
        for (const LogEntry& entry : entries) {
            if (count-- == 0) break;
            sqlite3_reset(insert_);
            sqlite3_clear_bindings(insert_);
            bindText(insert_, 1, entry.identifier);
            sqlite3_bind_double(insert_, 2, entry.date.timeIntervalSinceReferenceDate);
            sqlite3_bind_text(insert_, 3, rawValue(entry.level).data(), static_cast<int>(rawValue(entry.level).size()),
                              SQLITE_STATIC);
            bindText(insert_, 4, entry.module);
            bindOptionalText(insert_, 5, entry.category ? &entry.category->name : nullptr);
            bindText(insert_, 6, entry.text);
            std::string userInfo = entry.userInfo ? dictionaryJSON(*entry.userInfo) : std::string();
            bindOptionalText(insert_, 7, entry.userInfo ? &userInfo : nullptr);
            std::string errorInfo = entry.errorInfo ? dictionaryJSON(*entry.errorInfo) : std::string();
            bindOptionalText(insert_, 8, entry.errorInfo ? &errorInfo : nullptr);
            bindText(insert_, 9, entry.file);
            bindText(insert_, 10, entry.function);
            sqlite3_bind_int64(insert_, 11, entry.line);
            bindText(insert_, 12, entry.thread);
            bindOptionalText(insert_, 13, entry.stackTrace.empty() ? nullptr : &entry.stackTrace);
            if (sqlite3_step(insert_) != SQLITE_DONE) fail("cannot insert an entry");
        }
        sqlite3_reset(insert_);
        execute("COMMIT");
    } catch (const LogDatabaseError& error) {
        // Waiting for a lock wrote nothing; a damaged file is left as it is.
        const int code = error.code() & 0xff;
        rollBack(code != SQLITE_BUSY && code != SQLITE_LOCKED && !error.isDamage());
        throw;
    } catch (...) {
        rollBack(true);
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

void LogDatabase::read(const std::function<void(LogEntry&&)>& visit, std::int64_t& after) {
    Statement select;
    if (sqlite3_prepare_v2(db_, kSelect, -1, &select.handle, nullptr) != SQLITE_OK) fail("cannot read the log");
    sqlite3_bind_int64(select.handle, 1, after);
    int status;
    while ((status = sqlite3_step(select.handle)) == SQLITE_ROW) {
        visit(entryFromRow(select.handle));
        after = sqlite3_column_int64(select.handle, 0);
    }
    if (status != SQLITE_DONE) fail("cannot read the log");
}

void LogDatabase::prune(std::int64_t keep) {
    Statement remove;
    if (sqlite3_prepare_v2(db_, "DELETE FROM entries WHERE id <= (SELECT MAX(id) FROM entries) - ?", -1, &remove.handle,
                           nullptr) != SQLITE_OK) {
        fail("cannot prune the log");
    }
    sqlite3_bind_int64(remove.handle, 1, keep);
    if (sqlite3_step(remove.handle) != SQLITE_DONE) fail("cannot prune the log");
}

void LogDatabase::checkpoint() {
    if (sqlite3_wal_checkpoint_v2(db_, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr) != SQLITE_OK) {
        fail("cannot checkpoint the log");
    }
}

void LogDatabase::check() {
    sqlite3* own = nullptr;
    Statement check;
    int status =
        sqlite3_open_v2(sqlite3_db_filename(db_, "main"), &own, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
    if (status == SQLITE_OK) status = sqlite3_prepare_v2(own, "PRAGMA quick_check", -1, &check.handle, nullptr);
    if (status == SQLITE_OK) status = sqlite3_step(check.handle);
    std::string problem = status == SQLITE_ROW ? columnText(check.handle, 0) : "";
    const int code = own ? sqlite3_extended_errcode(own) : status;
    const std::string message = own ? sqlite3_errmsg(own) : sqlite3_errstr(status);
    sqlite3_finalize(check.handle);
    check.handle = nullptr;
    sqlite3_close(own);
    if (status == SQLITE_ROW && problem == "ok") return;
    if (status == SQLITE_ROW)
        throw LogDatabaseError("database disk image is malformed (" + problem + ")", SQLITE_CORRUPT);
    throw LogDatabaseError("cannot check the log: " + message, code);
}

void LogDatabase::salvage(const std::filesystem::path& damaged, std::int64_t& through) {
    Statement copy;
    if (sqlite3_prepare_v2(db_, kCopy, -1, &copy.handle, nullptr) != SQLITE_OK) fail("cannot copy the log");
    DamagedReader reader(damaged);
    std::int64_t copied = through;
    int inTransaction = 0;
    try {
        reader.each(through, [&](sqlite3_stmt* row) {
            if (inTransaction == 0) execute("BEGIN IMMEDIATE");
            sqlite3_reset(copy.handle);
            for (int i = 0; i < kColumns; ++i) sqlite3_bind_value(copy.handle, i + 1, sqlite3_column_value(row, i));
            if (sqlite3_step(copy.handle) != SQLITE_DONE) fail("cannot copy an entry");
            copied = sqlite3_column_int64(row, 0);
            if (++inTransaction == kSalvageBatch) {
                execute("COMMIT");
                inTransaction = 0;
                through = copied;
            }
        });
        if (inTransaction > 0) execute("COMMIT");
        through = copied;
    } catch (...) {
        sqlite3_reset(copy.handle);
        if (inTransaction > 0) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

void LogDatabase::readDamaged(const std::filesystem::path& damaged, std::int64_t after,
                              const std::function<void(LogEntry&&)>& visit) {
    DamagedReader(damaged).each(after, [&](sqlite3_stmt* row) { visit(entryFromRow(row)); });
}

void LogDatabase::execute(const char* sql) {
    if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK) fail(sql);
}

void LogDatabase::fail(const char* what) {
    throw LogDatabaseError(std::string(what) + ": " + sqlite3_errmsg(db_), sqlite3_extended_errcode(db_));
}

}  // namespace chronicle::detail
