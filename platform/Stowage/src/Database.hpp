#pragma once
// A thin wrapper over one SQLite connection: prepared statements with bound
// values only, and a cache of them by text. Internal to stowage; sqlite3.h
// stays in the .cpp.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "BedrockValue/Value.hpp"

struct sqlite3;
struct sqlite3_stmt;

namespace stowage::detail {

class Statement {
public:
    // `persistent`: kept for many uses (SQLite then allocates it apart).
    Statement(sqlite3* db, const std::string& sql, bool persistent = false);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // Binds in order from position 1 (null, integer, real, text, data).
    void bind(int position, const bedrock::Value& value);
    // True while a row is available.
    bool step();
    // Steps to the end.
    void run();
    // Ready for the next use: reset, bindings cleared.
    void reset();
    int columnCount() const;
    // The column as stored: null, integer, real, text or data.
    bedrock::Value column(int index) const;
    std::string columnName(int index) const;
    sqlite3_stmt* handle() const { return statement_; }

private:
    sqlite3* db_;
    sqlite3_stmt* statement_ = nullptr;
};

class Database;

// A statement lent by a database's cache for one use; reset, its bindings
// cleared and given back when the loan ends. Lives on the stack, never
// beyond its database.
class CachedStatement {
public:
    ~CachedStatement();
    CachedStatement(const CachedStatement&) = delete;
    CachedStatement& operator=(const CachedStatement&) = delete;

    Statement& operator*() const { return *statement_; }
    Statement* operator->() const { return statement_; }

private:
    friend class Database;
    struct Entry;
    CachedStatement(Database& database, Entry* entry, std::unique_ptr<Statement> own);

    Database& database_;
    Entry* entry_;                    // the cache's, or null for a statement of its own
    std::unique_ptr<Statement> own_;  // when the cached one was in use
    Statement* statement_;
};

class Database {
public:
    // Opens or creates the file; throws StoreError::cannotOpen, also for a
    // file it could only read.
    explicit Database(const std::filesystem::path& file);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // Runs a statement of fixed text (no outside values), prepared for this
    // one use (schema changes and pragmas).
    void execute(const std::string& sql);
    // The statement of this text, prepared on first use and kept (up to
    // kCacheLimit texts, the least recently used going first). A text whose
    // statement is already lent out gets one of its own for this use.
    CachedStatement cached(const std::string& sql);
    // Runs a cached statement of fixed text.
    void executeCached(const std::string& sql);
    // The first column of the first row of a fixed statement.
    bedrock::Value scalar(const std::string& sql);
    std::int64_t lastInsertRowID() const;
    sqlite3* handle() const { return db_; }
    // How long a statement waits for another connection's lock before it
    // fails as busy; kBusyTimeout from the start.
    void setBusyTimeout(int milliseconds);

    static constexpr std::size_t kCacheLimit = 128;
    static constexpr int kBusyTimeout = 5000;

private:
    friend class CachedStatement;
    void giveBack(CachedStatement::Entry* entry);

    sqlite3* db_ = nullptr;
    std::mutex cacheMutex_;
    std::unordered_map<std::string, std::unique_ptr<CachedStatement::Entry>> cache_;
    std::uint64_t uses_ = 0;
};

// A name made safe to stand in SQL: double-quoted.
std::string quoted(const std::string& identifier);

}  // namespace stowage::detail
