/*
 * Runs SQL on one SQLite connection and turns its failures into StoreError. A statement is
 * prepared from its text, given values by position, stepped row by row and read back as bedrock
 * values. Statements for repeated use stay in a cache keyed by their text and are lent out as a
 * CachedStatement, whose end resets and returns them. The mutex covers the cache's bookkeeping,
 * not the running of a lent statement.
 */
#include "Database.hpp"

#include <sqlite3.h>

#include <system_error>

#include "Stowage/StoreError.hpp"

namespace stowage::detail {

namespace {

// SQLite's message, with the system's reason when a system call failed.
std::string reason(sqlite3* db) {
    if (!db) return "out of memory";
    std::string text = sqlite3_errmsg(db);
    switch (sqlite3_errcode(db)) {
        case SQLITE_IOERR:
        case SQLITE_CANTOPEN:
        case SQLITE_FULL:
        case SQLITE_PERM:
        case SQLITE_READONLY:
            if (int number = sqlite3_system_errno(db))
                text += " (" + std::error_code(number, std::generic_category()).message() + ")";
            break;
        default:
            break;
    }
    return text;
}

// Must follow the failing call directly, because the connection keeps the error of its latest call
// alone. Without a connection there is nothing to ask, so the code is SQLITE_NOMEM.
[[noreturn]] void fail(sqlite3* db, const std::string& what) {
    throw StoreError::sqlite(what + ": " + reason(db), db ? sqlite3_extended_errcode(db) : SQLITE_NOMEM,
                             db ? sqlite3_system_errno(db) : 0);
}

}  // namespace

std::string quoted(const std::string& identifier) {
    return "\"" + identifier + "\"";
}

Statement::Statement(sqlite3* db, const std::string& sql, bool persistent) : db_(db) {
    if (sqlite3_prepare_v3(db, sql.c_str(), static_cast<int>(sql.size()), persistent ? SQLITE_PREPARE_PERSISTENT : 0,
                           &statement_, nullptr) != SQLITE_OK)
        fail(db, "prepare");
}

Statement::~Statement() {
    sqlite3_finalize(statement_);
}

void Statement::bind(int position, const bedrock::Value& value) {
    int rc = SQLITE_OK;
    // SQLite has no boolean or date type: true is stored as 1 and a date as its seconds in a
    // double, so column() gives them back as integer and real.
    switch (value.kind()) {
        case bedrock::Value::Kind::null:
            rc = sqlite3_bind_null(statement_, position);
            break;
        case bedrock::Value::Kind::boolean:
            rc = sqlite3_bind_int64(statement_, position, *value.asBool() ? 1 : 0);
            break;
        case bedrock::Value::Kind::integer:
            rc = sqlite3_bind_int64(statement_, position, *value.asInteger());
            break;
        case bedrock::Value::Kind::real:
            rc = sqlite3_bind_double(statement_, position, *value.asReal());
            break;
        case bedrock::Value::Kind::date:
            rc = sqlite3_bind_double(statement_, position, value.asDate()->timeIntervalSinceReferenceDate);
            break;
        case bedrock::Value::Kind::text: {
            const std::string& text = *value.asText();
            // SQLITE_TRANSIENT makes SQLite copy the bytes, so the value may be gone before the
            // statement is stepped.
            rc = sqlite3_bind_text64(statement_, position, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
            break;
        }
        case bedrock::Value::Kind::data: {
            const bedrock::Data& data = *value.asData();
            rc = sqlite3_bind_blob64(statement_, position, data.data(), data.size(), SQLITE_TRANSIENT);
            break;
        }
        default:
            throw StoreError::sqlite("a value of this kind cannot be bound");
    }
    if (rc != SQLITE_OK) fail(db_, "bind");
}

bool Statement::step() {
    int rc = sqlite3_step(statement_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    fail(db_, "step");
}

void Statement::run() {
    while (step()) {
    }
}

// Bindings outlive a reset and would reach the next user of a cached statement, so they are
// cleared too. The result of sqlite3_reset is ignored because it repeats a failure step() has
// already thrown.
void Statement::reset() {
    sqlite3_reset(statement_);
    sqlite3_clear_bindings(statement_);
}

int Statement::columnCount() const {
    return sqlite3_column_count(statement_);
}

std::string Statement::columnName(int index) const {
    return sqlite3_column_name(statement_, index);
}

bedrock::Value Statement::column(int index) const {
    switch (sqlite3_column_type(statement_, index)) {
        case SQLITE_INTEGER:
            return bedrock::Value(static_cast<long long>(sqlite3_column_int64(statement_, index)));
        case SQLITE_FLOAT:
            return bedrock::Value(sqlite3_column_double(statement_, index));
        case SQLITE_TEXT: {
            auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement_, index));
            // The length is asked for after the text, so it counts the UTF-8 bytes just fetched;
            // text with a zero byte inside stays whole.
            return bedrock::Value(std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(statement_, index))));
        }
        case SQLITE_BLOB: {
            auto* bytes = static_cast<const std::uint8_t*>(sqlite3_column_blob(statement_, index));
            int size = sqlite3_column_bytes(statement_, index);
            return bedrock::Value(bedrock::Data(bytes, bytes + size));
        }
        default:
            return bedrock::Value();
    }
}

Database::Database(const std::filesystem::path& file) {
    int rc = sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                             nullptr);
    // SQLite can fall back to opening a write-protected file for reading and still report success.
    // Asking here makes that fail at once instead of at the first write.
    if (rc == SQLITE_OK && sqlite3_db_readonly(db_, "main") == 1) rc = SQLITE_READONLY;
    if (rc != SQLITE_OK) {
        std::string message = rc == SQLITE_READONLY ? "the file cannot be written" : reason(db_);
        int code = db_ && rc != SQLITE_READONLY ? sqlite3_extended_errcode(db_) : rc;
        int systemError = db_ && rc != SQLITE_READONLY ? sqlite3_system_errno(db_) : 0;
        // A failed open can still leave a connection, and the destructor does not run when the
        // constructor throws. Its error is read above, before closing.
        sqlite3_close(db_);
        db_ = nullptr;
        throw StoreError::cannotOpen(file.string() + ": " + message, code, systemError);
    }
    setBusyTimeout(kBusyTimeout);
}

void Database::setBusyTimeout(int milliseconds) {
    sqlite3_busy_timeout(db_, milliseconds);
}

Database::~Database() {
    // Every statement finalized first: SQLite will not close a connection
    // that still has some.
    cache_.clear();
    sqlite3_close(db_);
}

void Database::execute(const std::string& sql) {
    Statement(db_, sql).run();
}

struct CachedStatement::Entry {
    Entry(sqlite3* db, const std::string& sql) : statement(db, sql, true) {}
    Statement statement;
    bool lent = false;
    std::uint64_t lastUse = 0;
};

// Either entry or own is set, not both. statement_ is initialized after own_ has taken the
// pointer, so the members must keep their declared order.
CachedStatement::CachedStatement(Database& database, Entry* entry, std::unique_ptr<Statement> own)
    : database_(database), entry_(entry), own_(std::move(own)), statement_(entry ? &entry->statement : own_.get()) {}

CachedStatement::~CachedStatement() {
    // Reset before the entry is given back, since another thread may borrow it right after.
    statement_->reset();
    if (entry_) database_.giveBack(entry_);
}

CachedStatement Database::cached(const std::string& sql) {
    std::lock_guard guard(cacheMutex_);
    auto found = cache_.find(sql);
    if (found != cache_.end()) {
        CachedStatement::Entry* entry = found->second.get();
        // Stepping one statement from two places would mix their rows and bindings, so the second
        // user gets its own, finalized when the loan ends.
        if (entry->lent) return CachedStatement(*this, nullptr, std::make_unique<Statement>(db_, sql));
        entry->lent = true;
        entry->lastUse = ++uses_;
        return CachedStatement(*this, entry, nullptr);
    }
    // When full, the free entry lent longest ago makes room. With last uses 3 (still lent), 7 and
    // 9, the one at 7 goes.
    if (cache_.size() >= kCacheLimit) {
        auto oldest = cache_.end();
        for (auto it = cache_.begin(); it != cache_.end(); ++it)
            if (!it->second->lent && (oldest == cache_.end() || it->second->lastUse < oldest->second->lastUse))
                oldest = it;
        // All are lent, and erasing one would leave its borrower with a dangling pointer, so this
        // text is not cached.
        if (oldest == cache_.end()) return CachedStatement(*this, nullptr, std::make_unique<Statement>(db_, sql));
        cache_.erase(oldest);
    }
    auto entry = std::make_unique<CachedStatement::Entry>(db_, sql);
    entry->lent = true;
    entry->lastUse = ++uses_;
    CachedStatement::Entry* lent = entry.get();
    cache_.emplace(sql, std::move(entry));
    return CachedStatement(*this, lent, nullptr);
}

void Database::giveBack(CachedStatement::Entry* entry) {
    std::lock_guard guard(cacheMutex_);
    entry->lent = false;
}

void Database::executeCached(const std::string& sql) {
    cached(sql)->run();
}

// Null stands both for no row and for a NULL in the first column.
bedrock::Value Database::scalar(const std::string& sql) {
    Statement statement(db_, sql);
    return statement.step() ? statement.column(0) : bedrock::Value();
}

// The number belongs to the connection, not to a statement: read it before another insert runs
// there.
std::int64_t Database::lastInsertRowID() const {
    return sqlite3_last_insert_rowid(db_);
}

}  // namespace stowage::detail
