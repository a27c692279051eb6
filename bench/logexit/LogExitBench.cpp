// A program of the library that ends with exit(0) while its log writer is
// busy on a slow disk: bench/logexit/exit-on-slow-disk.sh runs it under the
// slow disk (the tests' SQLite shim, by LD_PRELOAD) and times it.
//   vitrine_log_exit_bench make <database> <entries>
//       a sound log of that many entries, as runs of the logger leave it
//   vitrine_log_exit_bench exit <database> <entries> <milliseconds>
//       logs that many entries ("before exit <n>"), then ends after that long

#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "Chronicle/Logger.hpp"

namespace fs = std::filesystem;

namespace {

int usage() {
    std::fprintf(stderr,
                 "usage: vitrine_log_exit_bench make <database> <entries>\n"
                 "       vitrine_log_exit_bench exit <database> <entries> <milliseconds>\n");
    return 2;
}

void makeLog(const fs::path& database, int entries) {
    chronicle::Logger::setDatabaseFileURL(database);
    chronicle::Logger("com.example.big").info("big 1");
    chronicle::Logger::setDatabaseFileURL(database.parent_path() / "elsewhere.sqlite");
    sqlite3* db = nullptr;
    if (sqlite3_open(database.c_str(), &db) != SQLITE_OK) std::exit(1);
    const std::string sql = "WITH RECURSIVE n(x) AS (SELECT 2 UNION ALL SELECT x + 1 FROM n WHERE x < " +
                            std::to_string(entries) +
                            ") INSERT INTO entries (identifier, date, level, module, text, user_info, file,"
                            " function, line, thread) SELECT 'big-' || x, x, 'info', 'com.example.big', 'big ' || x,"
                            " '{\"padding\":\"' || hex(zeroblob(100)) || '\"}', 'Big.cpp', 'f', 1, 'main' FROM n;"
                            " PRAGMA wal_checkpoint(TRUNCATE)";
    char* error = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
        std::fprintf(stderr, "%s\n", error);
        std::exit(1);
    }
    sqlite3_close(db);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) return usage();
    const std::string mode = argv[1];
    const fs::path database = argv[2];
    const int entries = std::atoi(argv[3]);
    if (mode == "make") {
        makeLog(database, entries);
        return 0;
    }
    if (mode != "exit" || argc < 5) return usage();
    chronicle::Logger::setDatabaseFileURL(database);
    const chronicle::Logger logger("com.example.exit");
    for (int i = 0; i < entries; ++i) logger.info("before exit " + std::to_string(i));
    std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(argv[4])));
    std::exit(0);
}
