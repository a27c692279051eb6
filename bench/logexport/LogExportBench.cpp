// The peak memory and time of each way of reading the whole log out: the
// entries in memory, the JSON export's result, the CSV file and the staff
// archive (vitrinecore::Logger::exportAll), on a full log of 250,000
// realistic entries (300 to 400 bytes of text, about 150 of user info), and
// on three such files (two set aside after damage, then the database). Each
// call runs in a fresh process of its own; its peak is the resident memory it
// added (VmHWM after, less VmRSS before, the peak reset first).
//   build-bench/bench/vitrine_log_export_bench [rounds]   (default 1)
// The figures go to standard output, one line a call.

#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../Rounds.hpp"
#include "Chronicle/Logger.hpp"
#include "VitrineCore/Logger.hpp"

namespace fs = std::filesystem;

namespace {

constexpr int kEntries = 250'000;

void execute(sqlite3* db, const std::string& sql) {
    char* error = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
        std::fprintf(stderr, "%s: %s\n", sql.c_str(), error);
        std::exit(1);
    }
}

// A full log whose ids start after `after`, as the logger leaves it, made
// with SQL: texts of 300 to 400 bytes, user info of about 150.
void makeLog(const fs::path& database, std::int64_t after) {
    chronicle::Logger::setDatabaseFileURL(database);
    chronicle::Logger("com.example.bench").info("first");
    chronicle::Logger::setDatabaseFileURL(database.parent_path() / "elsewhere.sqlite");
    sqlite3* db = nullptr;
    if (sqlite3_open(database.c_str(), &db) != SQLITE_OK) std::exit(1);
    execute(db, "DELETE FROM entries");
    execute(db, "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < " + std::to_string(kEntries) +
                    ") INSERT INTO entries (id, identifier, date, level, module, category, text, user_info, file,"
                    " function, line, thread) SELECT " +
                    std::to_string(after) +
                    " + x, printf('%08X-%04X-4%03X-8%03X-%012X', abs(random()) % 4294967296, x % 65536, x % 4096,"
                    " abs(random()) % 4096, abs(random()) % 281474976710656), 700000000 + x * 2.5,"
                    " CASE x % 10 WHEN 0 THEN 'error' ELSE 'info' END, 'com.kelda.vzr.vitrine', 'Playback',"
                    " 'Playing the attract loop item ' || x || ' of the catalog: ' ||"
                    " substr(replace(hex(randomblob(200)), '0', ' '), 1, 250 + abs(random()) % 100),"
                    " '{\"item\":\"' || lower(hex(randomblob(16))) || '\",\"file\":\"Library/Caches/Content/' ||"
                    " lower(hex(randomblob(20))) || '.mp4\",\"position\":' || (x % 600) || ',\"rate\":1.0}',"
                    " 'Vitrine/src/Playback/ScreensaverViewController.cpp', 'void vitrine::Playback::advance()',"
                    " 100 + x % 400, '4242 (main)' FROM n");
    execute(db, "PRAGMA wal_checkpoint(TRUNCATE)");
    sqlite3_close(db);
}

std::int64_t statusKB(const char* field) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with(field)) return std::stoll(line.substr(std::string(field).size()));
    return -1;
}

// In the child: one call on the log at `database`; prints "<peak MB> <seconds> <count>".
int runCall(const std::string& call, const fs::path& database, const fs::path& work) {
    chronicle::Logger::setDatabaseFileURL(database);
    std::ofstream("/proc/self/clear_refs") << "5";
    const std::int64_t before = statusKB("VmRSS:");
    const auto start = std::chrono::steady_clock::now();
    std::size_t count = 0;
    if (call == "entries") {
        count = chronicle::Logger::entries().size();
    } else if (call == "exportJSON") {
        count = chronicle::Logger::exportJSON({})->entries.size();
    } else if (call == "CSV") {
        chronicle::Logger::exportLogsToCSVFile(work / "logs.csv");
        count = fs::file_size(work / "logs.csv");
    } else if (call == "exportAll") {
        const fs::path archive = vitrinecore::Logger::exportAll();
        count = fs::file_size(archive.parent_path() / vitrinecore::Logger::jsonFileName);
        fs::remove_all(archive.parent_path());
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const std::int64_t peak = statusKB("VmHWM:") - before;
    std::printf("%.0f %.2f %zu\n", static_cast<double>(peak) / 1024, seconds, count);
    std::fflush(stdout);
    fs::remove(work / "logs.csv");
    std::_Exit(0);
}

struct Figures {
    double megabytes = -1;
    double seconds = -1;
};

Figures measure(const std::string& call, const fs::path& database, const fs::path& work) {
    std::string command = "'" + fs::read_symlink("/proc/self/exe").string() + "' --call " + call + " '" +
                          database.string() + "' '" + work.string() + "'";
    std::FILE* child = popen(command.c_str(), "r");
    Figures figures;
    std::size_t count = 0;
    if (!child || std::fscanf(child, "%lf %lf %zu", &figures.megabytes, &figures.seconds, &count) != 3) figures = {};
    if (child && pclose(child) != 0) figures = {};
    return figures;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::string(argv[1]) == "--call") return runCall(argv[2], argv[3], argv[4]);
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 1;
    const fs::path work = fs::temp_directory_path() / ("log-export-bench-" + std::to_string(getpid()));
    setenv("VITRINE_HOME", (work / "home").c_str(), 1);
    fs::create_directories(work / "one");
    fs::create_directories(work / "three");
    makeLog(work / "one" / "logs.sqlite", 0);
    makeLog(work / "three" / "logs.sqlite.damaged-100", 0);
    makeLog(work / "three" / "logs.sqlite.damaged-200", kEntries);
    makeLog(work / "three" / "logs.sqlite", 2 * kEntries);
    chronicle::Logger::setDatabaseFileURL(std::nullopt);
    std::printf("full logs of %d entries, %.1f MB each; load average %s\n", kEntries,
                static_cast<double>(fs::file_size(work / "one" / "logs.sqlite")) / 1e6,
                vitrine::bench::loadAverage().c_str());
    std::printf("%-12s %-6s %10s %10s\n", "call", "files", "peak MB", "seconds");
    for (int round = 0; round < rounds; ++round)
        for (const char* call : {"entries", "exportJSON", "CSV", "exportAll"})
            for (const char* files : {"one", "three"}) {
                const Figures figures = measure(call, work / files / "logs.sqlite", work / files);
                std::printf("%-12s %-6s %10.0f %10.2f\n", call, files, figures.megabytes, figures.seconds);
                std::fflush(stdout);
            }
    fs::remove_all(work);
}
