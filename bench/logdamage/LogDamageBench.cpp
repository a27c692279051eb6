// Reading a log of 250,000 entries whose file is damaged in its middle, against
// reading the same log sound, interleaved (Rounds.hpp). Each round reads a
// fresh copy: the first read of a damaged one finds the damage, sets the file
// aside and reads it where it is; a later read reads the file set aside and
// the new database, also while another process (a sqlite3 shell) holds a read
// on the file set aside. And a log whose ids jump in its middle (to 2^61),
// damaged on the leaf that holds the jump and on the third leaf after it.
//   build-bench/bench/vitrine_log_damage_bench [rounds]   (default 7)

#include <signal.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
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

// A log of kEntries whose ids jump from kEntries / 2 to 2^61.
void makeJumpedLog(const fs::path& database) {
    makeLog(database);
    sqlite3* db = nullptr;
    if (sqlite3_open(database.c_str(), &db) != SQLITE_OK) std::exit(1);
    execute(db, "UPDATE entries SET id = id + " + std::to_string((std::int64_t{1} << 61) - kEntries / 2) +
                    " WHERE id > " + std::to_string(kEntries / 2));
    execute(db, "VACUUM");
    execute(db, "PRAGMA wal_checkpoint(TRUNCATE)");
    sqlite3_close(db);
}

// The leaf that holds the jump, and the third leaf after it, overwritten.
void damageBesideTheJump(const fs::path& database) {
    sqlite3* db = nullptr;
    sqlite3_stmt* leaves = nullptr;
    if (sqlite3_open(database.c_str(), &db) != SQLITE_OK ||
        sqlite3_prepare_v2(db,
                           "SELECT pageno, ncell FROM dbstat WHERE name = 'entries' AND pagetype = 'leaf'"
                           " ORDER BY path",
                           -1, &leaves, nullptr) != SQLITE_OK)
        std::exit(1);
    std::vector<int> pages;
    int rows = 0;
    int jump = -1;
    while (sqlite3_step(leaves) == SQLITE_ROW) {
        pages.push_back(sqlite3_column_int(leaves, 0));
        rows += sqlite3_column_int(leaves, 1);
        if (jump < 0 && rows > kEntries / 2) jump = static_cast<int>(pages.size()) - 1;
    }
    sqlite3_finalize(leaves);
    sqlite3_close(db);
    std::fstream file(database, std::ios::in | std::ios::out | std::ios::binary);
    const std::string bytes(kPageSize, '\xff');
    for (const int leaf : {jump, jump + 3}) {
        file.seekp(static_cast<std::streamoff>(pages.at(leaf) - 1) * kPageSize);
        file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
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

// A sqlite3 shell holding a read transaction on a database until destroyed.
class OutsideReader {
public:
    explicit OutsideReader(const fs::path& database) {
        int input[2];
        int output[2];
        if (pipe(input) != 0 || pipe(output) != 0) std::exit(1);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, input[0], 0);
        posix_spawn_file_actions_adddup2(&actions, output[1], 1);
        posix_spawn_file_actions_addclose(&actions, input[1]);
        posix_spawn_file_actions_addclose(&actions, output[0]);
        std::string path = database.string();
        char* argv[] = {const_cast<char*>("sqlite3"), path.data(), nullptr};
        if (posix_spawnp(&pid_, "sqlite3", &actions, nullptr, argv, environ) != 0) std::exit(1);
        posix_spawn_file_actions_destroy(&actions);
        close(input[0]);
        close(output[1]);
        input_ = input[1];
        output_ = fdopen(output[0], "r");
        const std::string sql = "BEGIN;\nSELECT count(*) FROM (SELECT id FROM entries LIMIT 1);\n";
        char line[64];
        if (write(input_, sql.data(), sql.size()) != static_cast<ssize_t>(sql.size()) ||
            !fgets(line, sizeof line, output_) || line[0] != '1') {
            std::fprintf(stderr, "the shell holds no read on %s\n", path.c_str());
            std::exit(1);
        }
    }
    ~OutsideReader() {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        close(input_);
        fclose(output_);
    }
    OutsideReader(const OutsideReader&) = delete;
    OutsideReader& operator=(const OutsideReader&) = delete;

private:
    pid_t pid_ = -1;
    int input_ = -1;
    FILE* output_ = nullptr;
};

fs::path setAsideIn(const fs::path& folder) {
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.find(".damaged-") != std::string::npos && !name.ends_with("-wal") && !name.ends_with("-shm"))
            return entry.path();
    }
    std::fprintf(stderr, "nothing set aside in %s\n", folder.c_str());
    std::exit(1);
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
    const fs::path jumped = work / "template" / "jumped.sqlite";
    makeJumpedLog(jumped);
    damageBesideTheJump(jumped);
    std::printf("a log of %d entries, %.1f MB; load average %s\n", kEntries,
                static_cast<double>(fs::file_size(sound)) / 1e6, vitrine::bench::loadAverage().c_str());

    // A fresh folder holding a copy of `from` as the log, which the logger then uses.
    int copies = 0;
    fs::path folder;
    auto fresh = [&](const fs::path& from) {
        folder = work / std::to_string(++copies);
        fs::create_directories(folder);
        fs::copy_file(from, folder / "logs.sqlite");
        chronicle::Logger::setDatabaseFileURL(folder / "logs.sqlite");
    };
    // Entries each side's last read showed.
    std::size_t shown[5] = {};
    std::unique_ptr<OutsideReader> holder;
    std::vector<Side> sides;
    sides.push_back({"read a sound log", false, [&] { shown[0] = read(); }, [&] { fresh(sound); }});
    sides.push_back({"first read of a damaged log", true, [&] { shown[1] = read(); }, [&] { fresh(damaged); }});
    sides.push_back({"later read of a damaged log", true, [&] { shown[2] = read(); },
                     [&] {
                         fresh(damaged);
                         read();
                     }});
    sides.push_back({"later read, file held by a shell", true, [&] { shown[3] = read(); },
                     [&] {
                         holder.reset();
                         fresh(damaged);
                         read();
                         holder = std::make_unique<OutsideReader>(setAsideIn(folder));
                     }});
    sides.push_back(
        {"first read, damaged beside a jump in its ids", true, [&] { shown[4] = read(); }, [&] { fresh(jumped); }});
    // The damage notes go to standard error; the figures to standard output.
    vitrine::bench::runRounds(sides, rounds);
    vitrine::bench::report("Reading a log of 250,000 entries", sides);
    holder.reset();
    std::printf("  entries shown: %zu, %zu, %zu, %zu, %zu; load average %s\n", shown[0], shown[1], shown[2], shown[3],
                shown[4], vitrine::bench::loadAverage().c_str());
    chronicle::Logger::setDatabaseFileURL(std::nullopt);
    fs::remove_all(work);
}
