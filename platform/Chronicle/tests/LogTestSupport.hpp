#pragma once
// A fresh log database per test, and a look at it from outside the logger.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "Chronicle/Logger.hpp"
#include "Orbis/Clock.hpp"
#include "TestSupport.hpp"

namespace chronicle::testing {

class LogTest : public ::testing::Test {
protected:
    void SetUp() override { Logger::setDatabaseFileURL(database()); }
    void TearDown() override {
        Logger::setDatabaseFileURL(std::nullopt);
        orbis::Clock::setCurrent(nullptr);
    }

    std::filesystem::path database() const { return folder / "logs.sqlite"; }

    vitrine::testing::TemporaryDirectory folder;
};

// Runs one query with the sqlite3 command-line shell on its own connection
// and answers its output, trimmed.
inline std::string sqliteQuery(const std::filesystem::path& database, const std::string& sql) {
    std::string command = "sqlite3 -readonly '" + database.string() + "' \"" + sql + "\" 2>&1";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), &pclose);
    std::string output;
    char buffer[256];
    while (pipe && fgets(buffer, sizeof buffer, pipe.get())) output += buffer;
    while (!output.empty() && (output.back() == '\n' || output.back() == '\r')) output.pop_back();
    return output;
}

constexpr int kPageSize = 4096;  // SQLite's default, which the log keeps

inline int pageCount(const std::filesystem::path& database) {
    return static_cast<int>(std::filesystem::file_size(database) / kPageSize);
}

// Rows of the entries on its leaf pages first..last, as SQLite's page
// statistics count them.
inline int rowsOnLeafPages(const std::filesystem::path& database, int first, int last) {
    return std::stoi(sqliteQuery(database,
                                 "SELECT coalesce(sum(ncell), 0) FROM dbstat WHERE name = 'entries' AND pagetype = "
                                 "'leaf' AND pageno BETWEEN " +
                                     std::to_string(first) + " AND " + std::to_string(last)));
}

// Whether any of pages first..last is an interior page of the entries.
inline bool interiorPagesIn(const std::filesystem::path& database, int first, int last) {
    return sqliteQuery(database,
                       "SELECT count(*) FROM dbstat WHERE name = 'entries' AND pagetype = 'internal' AND"
                       " pageno BETWEEN " +
                           std::to_string(first) + " AND " + std::to_string(last)) != "0";
}

// Overwrites whole pages in place, as a failing card would, under whoever
// has the file open.
inline void overwritePages(const std::filesystem::path& database, int first, int count) {
    std::fstream file(database, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(static_cast<std::streamoff>(first - 1) * kPageSize);
    const std::string bytes(static_cast<std::size_t>(count) * kPageSize, '\xff');
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace chronicle::testing
