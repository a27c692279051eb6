// The results store against plain SQLite on the same schema: 10,000 check
// results saved one save each, both sides in this process, runs interleaved
// (the side that goes first alternates), medians and their ratio printed in
// wall-clock and CPU time.
//
//   build-bench/bench/vitrine_store_bench [--runs 10000] [--rounds 5]
//
// Plain SQLite writes the same rows into a file made by the store (same
// tables, indexes, WAL and synchronous setting): one transaction a save, its
// statements prepared once, the latency series as the same property-list
// bytes (made once). After the first round the two files' rows are compared.

#include <sqlite3.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "../CheckResultFixture.hpp"
#include "../Rounds.hpp"
#include "BedrockValue/TextFormats.hpp"
#include "LinkprobeKit/ResultsModel.hpp"
#include "LinkprobeKit/ResultsStorageManager.hpp"

namespace {

namespace fs = std::filesystem;

using vitrine::bench::fillRun;
using vitrine::bench::kHosts;
using vitrine::bench::kLatencies;

// Owns a fresh temporary directory and deletes it with all its contents when destroyed. In main it
// is declared before the paths built from it, so both the normal return and the early one after a
// mismatch clean up.
struct Folder {
    Folder() {
        // mkdtemp writes the chosen name over the X characters, so this has to be a writable
        // array, not a pointer to a literal.
        char pattern[] = "/tmp/store-bench-XXXXXX";
        if (!mkdtemp(pattern)) throw std::runtime_error("mkdtemp failed");
        path = pattern;
    }
    ~Folder() { fs::remove_all(path); }
    fs::path path;
};

// Seconds spent in one measured body. CPU time can exceed wall time if several threads work at
// once.
struct Times {
    double wall = 0;
    double cpu = 0;
};

// CPU seconds used so far by all threads of the process, so work done on a background thread
// counts too. Only the difference between two readings is of use here.
double processCPU() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Runs body once and returns the time it took on both clocks. Whatever the caller does before or
// after the call stays out of the figures, and an exception from body passes straight through
// without a result.
template <class F>
Times measure(F&& body) {
    const auto wallStart = std::chrono::steady_clock::now();
    const double cpuStart = processCPU();
    body();
    return {std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count(),
            processCPU() - cpuStart};
}

// The store is opened before measure starts and closed after its result is taken, so only filling
// and saving are timed. sqliteSide draws the same boundary around its connection and prepared
// statements.
Times storeSide(const fs::path& file, int runs) {
    linkprobekit::ResultsStorageManager store(file);
    return measure([&] {
        for (int i = 0; i < runs; ++i) {
            // The loop index selects the run's values, and sqliteSide derives its values from the
            // same index. A change in the fixture needs the matching change there, or the
            // first-round comparison fails.
            fillRun(*store.newSourceTestResult(), i);
            store.save();
        }
    });
}

// Owns one SQLite handle and the statements prepared on it, and turns SQLite errors in exec,
// prepare and run into exceptions.
class Connection {
public:
    explicit Connection(const fs::path& file) {
        // Without SQLITE_OPEN_CREATE a missing file is an error, so a wrong path cannot silently
        // give an empty database.
        if (sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
            throw std::runtime_error("cannot open " + file.string());
        exec("PRAGMA journal_mode=WAL");
        // Unlike WAL mode, which is recorded in the file, this setting belongs to the connection
        // and must be made on each open.
        exec("PRAGMA synchronous=NORMAL");
    }
    ~Connection() {
        // Statements go first: sqlite3_close refuses to close a handle that still has unfinalized
        // statements.
        for (sqlite3_stmt* statement : statements_) sqlite3_finalize(statement);
        sqlite3_close(db_);
    }
    void exec(const char* sql) {
        if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK) fail(sql);
    }
    // The returned statement stays owned by the connection, so callers must not finalize it or use
    // it after the connection is gone.
    sqlite3_stmt* prepare(const std::string& sql) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) fail(sql.c_str());
        statements_.push_back(statement);
        return statement;
    }
    // Steps a bound statement to its end and makes it ready again.
    void run(sqlite3_stmt* statement) {
        // Fits only statements that return no rows; a SELECT would give SQLITE_ROW and be reported
        // as a failure. The reset keeps the bound values, so a parameter holds its last value
        // until it is bound again.
        if (sqlite3_step(statement) != SQLITE_DONE) fail(sqlite3_sql(statement));
        sqlite3_reset(statement);
    }
    // Key of the latest insert on this connection. Read it before the next insert replaces it; an
    // UPDATE leaves it alone.
    sqlite3_int64 lastKey() const { return sqlite3_last_insert_rowid(db_); }
    sqlite3* handle() const { return db_; }

private:
    [[noreturn]] void fail(const char* what) {
        throw std::runtime_error(std::string(what) + ": " + sqlite3_errmsg(db_));
    }
    sqlite3* db_ = nullptr;
    std::vector<sqlite3_stmt*> statements_;
};

// Writes the rows by hand into an existing file that already has the tables. Each run becomes one
// transaction: the run's row first, because the others need its key, and the link to the wireless
// row last.
Times sqliteSide(const fs::path& file, int runs, const bedrock::Data& latencyBytes) {
    Connection db(file);
    sqlite3_stmt* insertRun = db.prepare(
        "INSERT INTO NetworkTestResult (testDate, manualTest, collectedDualbandInfo, collectedInternalMetrics) "
        "VALUES (?, 0, 0, 0)");
    sqlite3_stmt* insertThroughput = db.prepare(
        "INSERT INTO ThroughputTestResult (url, speed, totalMegabytesDownloaded, sourceTest, Z_ORD_sourceTest) "
        "VALUES (?, ?, ?, ?, 0)");
    sqlite3_stmt* insertLatency = db.prepare(
        "INSERT INTO LatencyTestResult (url, timeout, packetsLost, totalAttempts, latencies, sourceTest, "
        "Z_ORD_sourceTest) VALUES (?, 0.0, 0, ?, ?, ?, 0)");
    sqlite3_stmt* insertHost = db.prepare(
        "INSERT INTO HostReachabilityTestResult (url, reachable, sourceTest, Z_ORD_sourceTest) VALUES (?, 1, ?, ?)");
    sqlite3_stmt* insertOlvane =
        db.prepare("INSERT INTO OlvaneTestResult (foundOlvaneService, sourceTest, Z_ORD_sourceTest) VALUES (?, ?, 0)");
    // The fixed values in these statements have to equal what the store writes for the same run,
    // since dump compares every column.
    sqlite3_stmt* insertWifi = db.prepare(
        "INSERT INTO WirelessNetwork (ssid, channel, dualbandChannel, rssi, noise, transferRate, transmitPower, "
        "collectedInternalMetrics, sourceTest) VALUES ('Shop', 36, ?, 0, 0, 0, 0, 0, ?)");
    // The two rows refer to each other. The run's row is inserted before the wireless row has a
    // key, so its side of the link is filled in by an update.
    sqlite3_stmt* linkWifi = db.prepare("UPDATE NetworkTestResult SET wirelessNetwork = ? WHERE Z_PK = ?");
    sqlite3_stmt* begin = db.prepare("BEGIN");
    sqlite3_stmt* commit = db.prepare("COMMIT");
    const std::string throughputURL = "https://speed.test/test_64MB.bin";
    const std::string latencyURL = "https://voice.test";
    return measure([&] {
        for (int i = 0; i < runs; ++i) {
            db.run(begin);
            sqlite3_bind_double(insertRun, 1, 700000000.0 + i);
            db.run(insertRun);
            // Kept in a variable because the inserts below change lastKey.
            const sqlite3_int64 run = db.lastKey();
            // SQLITE_STATIC makes SQLite use the caller's memory without copying, so the strings
            // are created outside the loop and outlive every step.
            sqlite3_bind_text(insertThroughput, 1, throughputURL.c_str(), -1, SQLITE_STATIC);
            // Cycles through 40 to 89: run 0 gives 40, run 49 gives 89, run 50 gives 40 again.
            sqlite3_bind_double(insertThroughput, 2, 40 + i % 50);
            sqlite3_bind_double(insertThroughput, 3, 96);
            sqlite3_bind_int64(insertThroughput, 4, run);
            db.run(insertThroughput);
            sqlite3_bind_text(insertLatency, 1, latencyURL.c_str(), -1, SQLITE_STATIC);
            sqlite3_bind_int(insertLatency, 2, 10);
            sqlite3_bind_blob(insertLatency, 3, latencyBytes.data(), static_cast<int>(latencyBytes.size()),
                              SQLITE_STATIC);
            sqlite3_bind_int64(insertLatency, 4, run);
            db.run(insertLatency);
            for (int h = 0; h < 3; ++h) {
                sqlite3_bind_text(insertHost, 1, kHosts[h], -1, SQLITE_STATIC);
                sqlite3_bind_int64(insertHost, 2, run);
                // The host's index is also its stored position, so the three rows get 0, 1 and 2.
                sqlite3_bind_int(insertHost, 3, h);
                db.run(insertHost);
            }
            // Even runs store 1, odd runs 0.
            sqlite3_bind_int(insertOlvane, 1, i % 2 == 0);
            sqlite3_bind_int64(insertOlvane, 2, run);
            db.run(insertOlvane);
            sqlite3_bind_int(insertWifi, 1, linkprobekit::WirelessNetwork::noDualbandChannel);
            sqlite3_bind_int64(insertWifi, 2, run);
            db.run(insertWifi);
            // The wireless row was the last insert, so lastKey is its key here. Another insert
            // placed in between would link the wrong row.
            sqlite3_bind_int64(linkWifi, 1, db.lastKey());
            sqlite3_bind_int64(linkWifi, 2, run);
            db.run(linkWifi);
            db.run(commit);
        }
    });
}

// Every row of every table as text, for comparing the two files.
std::string dump(const fs::path& file) {
    Connection db(file);
    std::vector<std::string> tables;
    // Sorting by name makes the text independent of the order in which tables were created.
    sqlite3_stmt* names = db.prepare("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name");
    while (sqlite3_step(names) == SQLITE_ROW)
        tables.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(names, 0)));
    std::string text;
    for (const auto& table : tables) {
        if (table == "Z_METADATA") continue;  // the store's identifier differs
        text += "# " + table + "\n";
        // Rowid order makes the comparison cover the keys and the order of insertion, not just the
        // set of rows.
        sqlite3_stmt* rows = db.prepare("SELECT * FROM \"" + table + "\" ORDER BY rowid");
        while (sqlite3_step(rows) == SQLITE_ROW) {
            for (int c = 0; c < sqlite3_column_count(rows); ++c) {
                text += sqlite3_column_name(rows, c);
                text += '=';
                switch (sqlite3_column_type(rows, c)) {
                    case SQLITE_NULL:
                        text += "null";
                        break;
                    case SQLITE_BLOB: {
                        const auto* p = static_cast<const unsigned char*>(sqlite3_column_blob(rows, c));
                        char hex[3];
                        // Two hex digits a byte, so 10 becomes "0a". An empty blob adds nothing,
                        // as the loop never reads the pointer.
                        for (int k = 0; k < sqlite3_column_bytes(rows, c); ++k) {
                            std::snprintf(hex, sizeof hex, "%02x", p[k]);
                            text += hex;
                        }
                        break;
                    }
                    default:
                        // The type code in front keeps equal-looking values apart: integer 1 gives
                        // "1:1", text "1" gives "3:1", and text "null" differs from a real NULL.
                        text += std::to_string(sqlite3_column_type(rows, c)) + ":" +
                                reinterpret_cast<const char*>(sqlite3_column_text(rows, c));
                }
                text += ' ';
            }
            text += '\n';
        }
    }
    return text;
}

using vitrine::bench::loadAverage;
using vitrine::bench::median;

}  // namespace

int main(int argc, char** argv) {
    int runs = 10000, rounds = 5;
    // Reads name and value in pairs. An unknown name is skipped with its value, and a last
    // argument without a partner is ignored.
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--runs") == 0)
            runs = std::atoi(argv[i + 1]);
        else if (std::strcmp(argv[i], "--rounds") == 0)
            rounds = std::atoi(argv[i + 1]);
    }
    // atoi gives 0 for text that is not a number, so "--runs abc" ends here too.
    if (runs < 1 || rounds < 1) {
        std::fprintf(stderr, "usage: %s [--runs N] [--rounds R]\n", argv[0]);
        return 2;
    }
    Folder folder;
    // The empty store file plain SQLite starts from each round.
    const fs::path empty = folder.path / "empty.sqlite";
    { linkprobekit::ResultsStorageManager made(empty); }
    const bedrock::Data latencyBytes = bedrock::plist::serialize(
        bedrock::Value(bedrock::Array(kLatencies.begin(), kLatencies.end())), bedrock::plist::Format::binary);

    std::printf("load average before: %s\n", loadAverage().c_str());
    std::printf("%-6s %12s %12s %12s %12s\n", "round", "store s", "sqlite s", "store cpu", "sqlite cpu");
    std::vector<double> storeWall, sqliteWall, storeCPU, sqliteCPU, wallRatios, cpuRatios;
    for (int round = 0; round < rounds; ++round) {
        const fs::path storeFile = folder.path / "store.sqlite";
        const fs::path sqliteFile = folder.path / "plain.sqlite";
        fs::copy_file(empty, sqliteFile, fs::copy_options::overwrite_existing);
        Times store, plain;
        // With the default five rounds the store goes first in rounds 1, 3 and 5 as printed, plain
        // SQLite in 2 and 4.
        if (round % 2 == 0) {
            store = storeSide(storeFile, runs);
            plain = sqliteSide(sqliteFile, runs, latencyBytes);
        } else {
            plain = sqliteSide(sqliteFile, runs, latencyBytes);
            store = storeSide(storeFile, runs);
        }
        // Both sides have closed their files by now, and the dumps fall outside the measured
        // times. Later rounds skip them.
        if (round == 0 && dump(storeFile) != dump(sqliteFile)) {
            std::fprintf(stderr, "the two files hold different rows\n");
            return 1;
        }
        // The log and shared-memory files go as well, so the next round's files of the same names
        // start without leftovers. Removing a file that is not there is no error.
        for (const char* suffix : {"", "-wal", "-shm"}) {
            fs::remove(storeFile.string() + suffix);
            fs::remove(sqliteFile.string() + suffix);
        }
        storeWall.push_back(store.wall);
        sqliteWall.push_back(plain.wall);
        storeCPU.push_back(store.cpu);
        sqliteCPU.push_back(plain.cpu);
        // Each ratio pairs two times from the same round, so a slow spell of the machine tends to
        // affect both. The median of these can differ from the ratio of the medians: 2, 3, 10
        // against 1, 2, 4 gives ratios 2, 1.5, 2.5 with median 2, while the medians give 3 / 2 =
        // 1.5.
        wallRatios.push_back(store.wall / plain.wall);
        cpuRatios.push_back(store.cpu / plain.cpu);
        std::printf("%-6d %12.3f %12.3f %12.3f %12.3f\n", round + 1, store.wall, plain.wall, store.cpu, plain.cpu);
        // Shows each round as it finishes even when the output goes to a pipe or file, where it
        // would otherwise be buffered.
        std::fflush(stdout);
    }
    std::printf("median %12.3f %12.3f %12.3f %12.3f\n", median(storeWall), median(sqliteWall), median(storeCPU),
                median(sqliteCPU));
    std::printf("store / plain SQLite, %d saves: %.2fx wall, %.2fx CPU (medians of per-round ratios)\n", runs,
                median(wallRatios), median(cpuRatios));
    std::printf("load average after: %s\n", loadAverage().c_str());
    return 0;
}
