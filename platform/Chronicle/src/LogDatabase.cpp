#include "LogDatabase.hpp"

#include <sqlite3.h>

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

constexpr const char* kSelect =
    "SELECT identifier, date, level, module, category, text, user_info, error_info, file, function, line, thread,"
    " stack_trace FROM entries ORDER BY id";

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

}  // namespace

bool LogDatabaseError::isDamage() const {
    return (code_ & 0xff) == SQLITE_CORRUPT || (code_ & 0xff) == SQLITE_NOTADB;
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

void LogDatabase::insert(const std::deque<LogEntry>& entries) {
    execute("BEGIN IMMEDIATE");
    try {
        for (const LogEntry& entry : entries) {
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
    } catch (...) {
        sqlite3_reset(insert_);
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

void LogDatabase::read(const std::function<void(LogEntry&&)>& visit) {
    Statement select;
    if (sqlite3_prepare_v2(db_, kSelect, -1, &select.handle, nullptr) != SQLITE_OK) fail("cannot read the log");
    int status;
    while ((status = sqlite3_step(select.handle)) == SQLITE_ROW) {
        sqlite3_stmt* row = select.handle;
        LogEntry entry;
        entry.identifier = columnText(row, 0);
        entry.date = bedrock::Date{sqlite3_column_double(row, 1)};
        entry.level = logLevelFromRawValue(columnText(row, 2)).value_or(LogLevel::info);
        entry.module = columnText(row, 3);
        if (!columnIsNull(row, 4)) entry.category = LogCategory{columnText(row, 4)};
        entry.text = columnText(row, 5);
        if (!columnIsNull(row, 6)) entry.userInfo = dictionaryFromJSON(columnText(row, 6));
        if (!columnIsNull(row, 7)) entry.errorInfo = dictionaryFromJSON(columnText(row, 7));
        entry.file = columnText(row, 8);
        entry.function = columnText(row, 9);
        entry.line = static_cast<int>(sqlite3_column_int64(row, 10));
        entry.thread = columnText(row, 11);
        entry.stackTrace = columnText(row, 12);
        visit(std::move(entry));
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

void LogDatabase::execute(const char* sql) {
    if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK) fail(sql);
}

void LogDatabase::fail(const char* what) {
    throw LogDatabaseError(std::string(what) + ": " + sqlite3_errmsg(db_), sqlite3_extended_errcode(db_));
}

}  // namespace chronicle::detail
