#pragma once
// A fresh log database per test, and a look at it from outside the logger.

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "Chronicle/Logger.hpp"
#include "Orbis/Clock.hpp"
#include "TestSupport.hpp"

namespace chronicle::testing {

// A sqlite3 shell in a process of its own that runs `sql` on a database and
// holds what it took (a read, a write lock) until it is killed. The SQL ends
// with a SELECT whose first column is 'held'; the shell's output up to that
// line is kept.
class SqliteShell {
public:
    SqliteShell(const std::filesystem::path& database, const std::string& sql) {
        int input[2];
        int output[2];
        if (pipe(input) != 0 || pipe(output) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, input[0], 0);
        posix_spawn_file_actions_adddup2(&actions, output[1], 1);
        posix_spawn_file_actions_adddup2(&actions, output[1], 2);
        posix_spawn_file_actions_addclose(&actions, input[1]);
        posix_spawn_file_actions_addclose(&actions, output[0]);
        std::string path = database.string();
        char* argv[] = {const_cast<char*>("sqlite3"), path.data(), nullptr};
        if (posix_spawnp(&pid_, "sqlite3", &actions, nullptr, argv, environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(input[0]);
        close(output[1]);
        input_ = input[1];
        output_ = fdopen(output[0], "r");
        if (pid_ <= 0) return;
        if (write(input_, sql.data(), sql.size()) != static_cast<ssize_t>(sql.size())) return;
        char line[256];
        while (!lastLine_.starts_with("held") && fgets(line, sizeof line, output_)) {
            lastLine_ = line;
            answer_ += line;
        }
    }
    ~SqliteShell() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (input_ >= 0) close(input_);
        if (output_) fclose(output_);
    }
    SqliteShell(const SqliteShell&) = delete;
    SqliteShell& operator=(const SqliteShell&) = delete;

    // What it printed, through the 'held' line.
    const std::string& answer() const { return answer_; }
    const std::string& lastLine() const { return lastLine_; }

private:
    pid_t pid_ = -1;
    int input_ = -1;
    FILE* output_ = nullptr;
    std::string answer_;
    std::string lastLine_;
};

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
