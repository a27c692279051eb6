#pragma once
// A thin wrapper over one SQLite connection: prepared statements with bound
// values only. Internal to stowage; sqlite3.h stays in the .cpp.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "Bedrock/Value.hpp"

struct sqlite3;
struct sqlite3_stmt;

namespace stowage::detail {

class Statement {
public:
    Statement(sqlite3* db, const std::string& sql);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // Binds in order from position 1 (null, integer, real, text, data).
    void bind(int position, const bedrock::Value& value);
    // True while a row is available.
    bool step();
    void reset();
    int columnCount() const;
    // The column as stored: null, integer, real, text or data.
    bedrock::Value column(int index) const;
    std::string columnName(int index) const;

private:
    sqlite3* db_;
    sqlite3_stmt* statement_ = nullptr;
};

class Database {
public:
    // Opens or creates the file; throws StoreError::cannotOpen.
    explicit Database(const std::filesystem::path& file);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // Runs a statement of fixed text (no outside values).
    void execute(const std::string& sql);
    // The first column of the first row of a fixed statement.
    bedrock::Value scalar(const std::string& sql);
    std::int64_t lastInsertRowID() const;
    sqlite3* handle() const { return db_; }

private:
    sqlite3* db_ = nullptr;
};

// A name made safe to stand in SQL: double-quoted.
std::string quoted(const std::string& identifier);

}  // namespace stowage::detail
