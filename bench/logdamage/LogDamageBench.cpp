// Reading a log of 250,000 entries whose file is damaged in its middle, against
// reading the same log sound, interleaved (Rounds.hpp). Each round reads a
// fresh copy: the first read of a damaged one finds the damage, sets the file
// aside and reads it where it is; a later read reads the file set aside and
// the new database.
//   build-bench/bench/vitrine_log_damage_bench [rounds]   (default 7)

#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../Rounds.hpp"
#include "Chronicle/Logger.hpp"

namespace fs = std::filesystem;
using vitrine::bench::Side;

namespace {

constexpr int kEntries = 250'000;
constexpr int kPageSize = 4096;

void execute(sqlite3* db, const std::string& sql) {
    char* error = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
        std::fprintf(stderr, "%s: %s\n", sql.c_str(), error);
        std::exit(1);
    }
}

// A log as the logger leaves it: its first entry logged, the rest added in
// one transaction.
void makeLog(const fs::path& database) {
    chronicle::Logger::setDatabaseFileURL(database);
    chronicle::Logger("com.example.bench").info("entry 1");
    chronicle::Logger::setDatabaseFileURL(database.parent_path() / "elsewhere.sqlite");
    sqlite3* db = nullptr;
    if (sqlite3_open(database.c_str(), &db) != SQLITE_OK) std::exit(1);
    execute(db, "WITH RECURSIVE n(x) AS (SELECT 2 UNION ALL SELECT x + 1 FROM n WHERE x < " + std::to_string(kEntries) +
                    ") INSERT INTO entries (identifier, date, level, module, text, user_info, file, function, line,"
                    " thread) SELECT 'entry-' || x, x, 'info', 'com.example.bench', 'entry ' || x,"
                    " '{\"n\":' || x || '}', 'Bench.cpp', 'f', 1, 'main' FROM n");
    execute(db, "PRAGMA wal_checkpoint(TRUNCATE)");
    sqlite3_close(db);
}

// 16 pages overwritten in the file's middle.
void damage(const fs::path& database) {
    const auto pages = static_cast<std::streamoff>(fs::file_size(database) / kPageSize);
    std::fstream file(database, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(pages / 2 * kPageSize);
    const std::string bytes(16 * kPageSize, '\xff');
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::size_t read() {
    std::size_t count = 0;
    chronicle::Logger::eachEntry([&](chronicle::LogEntry&&) { ++count; });
    return count;
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 7;
    const fs::path work = fs::temp_directory_path() / ("log-damage-bench-" + std::to_string(getpid()));
    fs::create_directories(work / "template");
    const fs::path sound = work / "template" / "sound.sqlite";
    makeLog(sound);
    const fs::path damaged = work / "template" / "damaged.sqlite";
    fs::copy_file(sound, damaged);
    damage(damaged);
    std::printf("a log of %d entries, %.1f MB; load average %s\n", kEntries,
                static_cast<double>(fs::file_size(sound)) / 1e6, vitrine::bench::loadAverage().c_str());

    // A fresh folder holding a copy of `from` as the log, which the logger then uses.
    int copies = 0;
    auto fresh = [&](const fs::path& from) {
        const fs::path folder = work / std::to_string(++copies);
        fs::create_directories(folder);
        fs::copy_file(from, folder / "logs.sqlite");
        chronicle::Logger::setDatabaseFileURL(folder / "logs.sqlite");
    };
    // Entries each side's last read showed.
    std::size_t shown[3] = {};
    std::vector<Side> sides;
    sides.push_back({"read a sound log", false, [&] { shown[0] = read(); }, [&] { fresh(sound); }});
    sides.push_back({"first read of a damaged log", true, [&] { shown[1] = read(); }, [&] { fresh(damaged); }});
    sides.push_back({"later read of a damaged log", true, [&] { shown[2] = read(); },
                     [&] {
                         fresh(damaged);
                         read();
                     }});
    // The damage notes go to standard error; the figures to standard output.
    vitrine::bench::runRounds(sides, rounds);
    vitrine::bench::report("Reading a log of 250,000 entries", sides);
    std::printf("  entries shown: %zu, %zu, %zu; load average %s\n", shown[0], shown[1], shown[2],
                vitrine::bench::loadAverage().c_str());
    chronicle::Logger::setDatabaseFileURL(std::nullopt);
    fs::remove_all(work);
}
