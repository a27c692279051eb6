// Files set aside after damage, read where they are: by the log and by
// other processes at the same time, with the ids new entries take, a move
// cut short by a kill, and what damage took.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <latch>
#include <limits>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "../src/LogDatabase.hpp"
#include "../src/LogStore.hpp"
#include "Chronicle/Logger.hpp"
#include "LogTestSupport.hpp"
#include "Orbis/Paths.hpp"
#include "PowerCutDisk.hpp"
#include "ReadOnlyFolder.hpp"
#include "SlowSqlite.hpp"
#include "SmallDisk.hpp"
#include "TestSupport.hpp"

extern char** environ;

namespace chronicle {
namespace {

namespace fs = std::filesystem;
using bedrock::Dictionary;
using testing::interiorPagesIn;
using testing::kPageSize;
using testing::overwritePages;
using testing::pageCount;
using testing::rowsOnLeafPages;
using vitrine::testing::readFile;
using vitrine::testing::SlowSqlite;

// Runs SQL on the database with the sqlite3 shell.
void sqliteExecute(const fs::path& database, const std::string& sql) {
    const std::string command = "sqlite3 '" + database.string() + "' \"" + sql + "\"";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

std::int64_t sqliteNumber(const fs::path& database, const std::string& sql) {
    const std::string answer = testing::sqliteQuery(database, sql);
    try {
        return std::stoll(answer);
    } catch (const std::exception&) {
        ADD_FAILURE() << sql << ": " << answer;
        return -1;
    }
}

std::vector<std::string> shownTexts(const std::string& module) {
    std::vector<std::string> texts;
    for (LogEntry& entry : Logger::entries())
        if (entry.module == module) texts.push_back(std::move(entry.text));
    return texts;
}

std::vector<LogEntry> notesWith(const std::vector<LogEntry>& entries, const std::string& text) {
    std::vector<LogEntry> found;
    for (const LogEntry& entry : entries)
        if (entry.module == "chronicle" && entry.text.find(text) != std::string::npos) found.push_back(entry);
    return found;
}

// A sqlite3 shell in a process of its own, holding a read transaction on a
// database until it is killed (with `exclusive`, in SQLite's exclusive
// locking mode: no other connection reads it meanwhile).
class OutsideReader : public testing::SqliteShell {
public:
    explicit OutsideReader(const fs::path& database, bool exclusive = false)
        : SqliteShell(database, std::string(exclusive ? "PRAGMA locking_mode=EXCLUSIVE;\n" : "") +
                                    "BEGIN;\nSELECT 'held', count(*) > 0 FROM (SELECT id FROM entries LIMIT 1);\n") {}

    // Whether it holds its read.
    bool holding() const { return lastLine().starts_with("held|1"); }
};

// How long `work` takes.
std::chrono::steady_clock::duration timed(const std::function<void()>& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::steady_clock::now() - start;
}

// A wait for a lock (2 s, SQLite's busy handler) shows as time beyond what
// the same work takes without one, however slow the build.
void expectNoWaitForALock(std::chrono::steady_clock::duration took, std::chrono::steady_clock::duration alone) {
    EXPECT_LT(took, 2 * alone + std::chrono::seconds(1)) << std::chrono::duration<double>(took).count() << " s against "
                                                         << std::chrono::duration<double>(alone).count() << " s";
}

class LogSetAsideTest : public testing::LogTest {
protected:
    fs::path aside(const char* seconds) const { return folder / (std::string("logs.sqlite.damaged-") + seconds); }

    // A sound log of `count` entries "<prefix> <n>" as a run leaves it (ids
    // 1..count, its WAL folded in), set aside under `seconds`.
    void makeSetAside(const char* seconds, int count, const std::string& prefix) {
        const Logger logger("com.example.aside");
        for (int i = 0; i < count; ++i) logger.info(prefix + " " + std::to_string(i));
        Logger::setDatabaseFileURL(folder / "elsewhere.sqlite");
        fs::rename(database(), aside(seconds));
        Logger::setDatabaseFileURL(database());
    }

    // `each` entries in the file and as many more only in its WAL, which
    // another process reading the database kept from being folded in, set
    // aside under "100" with the WAL; that process still reads when `holding`.
    std::unique_ptr<OutsideReader> setAsideWithItsWal(const Logger& logger, bool holding, int each = 500) {
        for (int i = 0; i < each; ++i) logger.info("in file " + std::to_string(i));
        Logger::flush();
        auto shell = std::make_unique<OutsideReader>(database());
        EXPECT_TRUE(shell->holding()) << shell->answer();
        for (int i = 0; i < each; ++i) logger.info("in wal " + std::to_string(i));
        Logger::setDatabaseFileURL(folder / "elsewhere.sqlite");
        if (!holding) shell.reset();
        EXPECT_GT(fs::file_size(folder / "logs.sqlite-wal"), 0u);
        for (const char* companion : {"", "-wal", "-shm"})
            fs::rename(folder / (std::string("logs.sqlite") + companion), aside("100").string() + companion);
        return shell;
    }
};

// A read that finds damage while files set aside are open for that read: the
// new database never waits on the read's own connections. Here the file set
// aside holds the highest ids (a log an earlier version copied into its new
// file): every entry is still shown once, in order.
TEST_F(LogSetAsideTest, DamageFoundByAReadNeverWaitsOnTheReadAndShowsEachEntryOnce) {
    const Logger logger("com.example.aside");
    for (int i = 0; i < 3000; ++i)
        logger.info("earlier " + std::to_string(i), Dictionary{{"padding", std::string(300, 'p')}});
    Logger::setDatabaseFileURL(folder / "elsewhere.sqlite");
    fs::copy_file(database(), aside("100"));
    sqliteExecute(database(), "DELETE FROM entries WHERE id > 2000; VACUUM");
    int first = pageCount(database()) / 2;
    while (interiorPagesIn(database(), first, first + 3)) ++first;
    overwritePages(database(), first, 4);

    ::testing::internal::CaptureStderr();
    Logger::setDatabaseFileURL(database());
    std::vector<LogEntry> entries;
    const auto took = timed([&] { entries = Logger::entries(); });
    logger.info("after damage");
    Logger::flush();
    // The same files read again, with no damage to find.
    expectNoWaitForALock(took, timed([] { Logger::entries(); }));
    ::testing::internal::GetCapturedStderr();

    ASSERT_EQ(notesWith(entries, "it was set aside as").size(), 1u);
    EXPECT_TRUE(notesWith(entries, "could not be read").empty());
    EXPECT_EQ(sqliteNumber(database(), "SELECT min(id) FROM entries"), 1) << "a new file's ids are its own";
    const std::vector<std::string> shown = shownTexts(logger.module());
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.back(), "after damage");
    EXPECT_EQ(std::count(shown.begin(), shown.end(), "earlier 2999"), 1);
}

// Another process reading a file set aside (an idle shell, the README's
// query) and the log read it at the same time, both in full.
TEST_F(LogSetAsideTest, AnotherProcessReadingAFileSetAsideAndTheLogReadTogether) {
    makeSetAside("100", 1000, "earlier");
    OutsideReader shell(aside("100"));
    ASSERT_TRUE(shell.holding()) << shell.answer();

    const Logger logger("com.example.aside");
    const auto took = timed([&] {
        for (int i = 0; i < 5; ++i) logger.info("new " + std::to_string(i));
        Logger::flush();
    });
    // The log opened anew elsewhere, with nothing set aside.
    Logger::setDatabaseFileURL(folder / "elsewhere" / "logs.sqlite");
    fs::create_directory(folder / "elsewhere");
    expectNoWaitForALock(took, timed([&] {
                             for (int i = 0; i < 5; ++i) logger.info("elsewhere " + std::to_string(i));
                             Logger::flush();
                         }));
    Logger::setDatabaseFileURL(database());
    EXPECT_EQ(testing::sqliteQuery(database(), "SELECT min(id), max(id) FROM entries"), "1|5");

    std::vector<LogEntry> entries = Logger::entries();
    EXPECT_TRUE(notesWith(entries, "could not be read").empty());
    EXPECT_EQ(entries.size(), 1005u);

    // The query run while the log's read is in the file: the read is held at
    // its first read of it.
    SlowSqlite::install(std::chrono::microseconds(0), "damaged-100");
    SlowSqlite::hold();
    auto read = std::async(std::launch::async, [] { return Logger::entries(); });
    const bool held = SlowSqlite::waitUntilHeld(std::chrono::seconds(10));
    const std::string query = testing::sqliteQuery(aside("100"), "SELECT count(*) FROM entries");
    SlowSqlite::release();
    entries = read.get();
    SlowSqlite::uninstall();
    ASSERT_TRUE(held);
    EXPECT_EQ(query, "1000");
    EXPECT_TRUE(notesWith(entries, "could not be read").empty());
    EXPECT_EQ(entries.size(), 1005u);
}

// A file set aside with its WAL still beside it (another process held the
// database at the move, so the close could not fold the WAL in): while that
// process reads it, the log reads it too, both in full; once it is alone,
// the WAL is folded in and the file stands alone.
TEST_F(LogSetAsideTest, AWalLeftBesideAFileSetAsideIsReadBesideAnotherReaderThenFoldedIn) {
    const Logger logger("com.example.aside");
    auto shell = setAsideWithItsWal(logger, true);
    ASSERT_FALSE(HasFailure());

    Logger::setDatabaseFileURL(database());
    std::vector<LogEntry> entries = Logger::entries();
    EXPECT_TRUE(notesWith(entries, "could not be read").empty());
    EXPECT_EQ(entries.size(), 1000u);
    EXPECT_EQ(testing::sqliteQuery(aside("100"), "SELECT count(*) FROM entries"), "1000");
    EXPECT_GT(fs::file_size(aside("100").string() + "-wal"), 0u) << "not folded in while another process reads it";

    shell.reset();
    entries = Logger::entries();
    EXPECT_EQ(entries.size(), 1000u);
    EXPECT_FALSE(fs::exists(aside("100").string() + "-wal"));
    logger.info("next");
    EXPECT_EQ(shownTexts(logger.module()).back(), "next");
}

// `readers` reads at once, `rounds` times, each round after `prepare`: how
// many did not show `expected` of `module`, or said a file could not be read
// (`first`: the first of them).
int shortReadsAtOnce(int rounds, int readers, const std::function<void()>& prepare, const std::string& module,
                     const std::vector<std::string>& expected, std::string& first) {
    int shortReads = 0;
    for (int round = 0; round < rounds; ++round) {
        prepare();
        std::latch start(readers);
        std::vector<std::future<std::vector<LogEntry>>> reads;
        for (int reader = 0; reader < readers; ++reader)
            reads.push_back(std::async(std::launch::async, [&] {
                start.arrive_and_wait();
                return Logger::entries();
            }));
        for (auto& read : reads) {
            const std::vector<LogEntry> entries = read.get();
            std::vector<std::string> shown;
            for (const LogEntry& entry : entries)
                if (entry.module == module) shown.push_back(entry.text);
            const std::vector<LogEntry> notes = notesWith(entries, "could not be read");
            if (shown == expected && notes.empty()) continue;
            if (++shortReads == 1)
                first = "round " + std::to_string(round) + ": " + std::to_string(shown.size()) + " shown" +
                        (notes.empty() ? std::string() : ", " + notes.front().text);
        }
    }
    return shortReads;
}

// A file set aside whose last entries are only in its WAL (as an exit by
// _Exit leaves one), read by several threads at once, round after round: each
// read shows every entry, and none says the sound file could not be read.
// So too on a disk too full to fold the WAL in or to make a shared-memory
// file beside it, where a read holds the file alone while it reads.
TEST_F(LogSetAsideTest, ReadsAtOnceOfAFileWithItsWalEachShowEveryEntry) {
    constexpr int kEach = 1000;
    constexpr int kReaders = 3;
    const Logger logger("com.example.aside");
    setAsideWithItsWal(logger, false, kEach);
    ASSERT_FALSE(HasFailure());
    Logger::setDatabaseFileURL(database());
    const fs::path kept = folder / "kept";
    fs::create_directory(kept);
    for (const char* companion : {"", "-wal", "-shm"})
        fs::copy_file(aside("100").string() + companion, kept / (std::string("aside") + companion));
    ASSERT_GT(fs::file_size(kept / "aside-wal"), 0u);
    std::vector<std::string> expected;
    for (const char* where : {"in file ", "in wal "})
        for (int i = 0; i < kEach; ++i) expected.push_back(where + std::to_string(i));
    // The file set aside as the move left it, beside `database`.
    auto restore = [&](const fs::path& database, bool withIndex) {
        for (const char* companion : {"", "-wal", "-shm"}) {
            const fs::path file = database.string() + ".damaged-100" + companion;
            fs::remove(file);
            if (withIndex || companion != std::string("-shm"))
                fs::copy_file(kept / (std::string("aside") + companion), file);
        }
    };

    std::string first;
    EXPECT_EQ(shortReadsAtOnce(
                  20, kReaders, [&] { restore(database(), true); }, logger.module(), expected, first),
              0)
        << "of " << 20 * kReaders << " reads; the first: " << first;
    EXPECT_FALSE(fs::exists(aside("100").string() + "-wal"));

    vitrine::testing::SmallDisk disk(folder / "small", 8 << 20, 64);
    if (!disk.mounted()) GTEST_SKIP() << "mounting a tmpfs needs root";
    const fs::path cramped = folder / "small" / "logs.sqlite";
    ::testing::internal::CaptureStderr();
    Logger::setDatabaseFileURL(cramped);
    const int cut = shortReadsAtOnce(
        5, kReaders,
        [&] {
            disk.empty();
            restore(cramped, false);
            disk.fillCompletely();
        },
        logger.module(), expected, first);
    Logger::setDatabaseFileURL(database());
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(cut, 0) << "of " << 5 * kReaders << " reads on a full disk; the first: " << first;
    EXPECT_GT(fs::file_size(cramped.string() + ".damaged-100-wal"), 0u) << "not folded in: no room";
}

// A file set aside that another process holds alone (its WAL must be read):
// the log stores its entries at once all the same, and the read says what it
// could not show.
TEST_F(LogSetAsideTest, AFileSetAsideAnotherProcessHoldsAloneKeepsNothingWaiting) {
    const Logger logger("com.example.aside");
    setAsideWithItsWal(logger, false);
    ASSERT_FALSE(HasFailure());
    auto shell = std::make_unique<OutsideReader>(aside("100"), true);
    ASSERT_TRUE(shell->holding()) << shell->answer();

    ::testing::internal::CaptureStderr();
    Logger::setDatabaseFileURL(database());
    logger.info("stored");
    Logger::flush();
    const std::vector<LogEntry> entries = Logger::entries();
    const std::string reported = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(reported.find("keeping the log in memory"), std::string::npos) << reported;
    EXPECT_EQ(testing::sqliteQuery(database(), "SELECT count(*) FROM entries WHERE text = 'stored'"), "1");
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(entries.back().text, "stored");
    EXPECT_EQ(notesWith(entries, "could not be read to its end (database is locked)").size(), 1u);

    shell.reset();
    EXPECT_EQ(shownTexts(logger.module()).size(), 1001u);
}

// Reading a file set aside that stands alone makes nothing beside it; in a
// folder that cannot be written, the log and the file set aside are read in
// full.
TEST_F(LogSetAsideTest, AFileThatStandsAloneIsReadWholeAndNothingIsMadeBesideIt) {
    makeSetAside("100", 500, "earlier");
    const Logger logger("com.example.aside");
    for (int i = 0; i < 1000; ++i) logger.info("sound " + std::to_string(i));
    Logger::setDatabaseFileURL(folder / "elsewhere.sqlite");  // closed cleanly
    Logger::setDatabaseFileURL(database());
    auto besideAside = [&] {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder.path()))
            if (entry.path().filename().string().starts_with("logs.sqlite.damaged-100"))
                names.insert(entry.path().filename().string());
        return names;
    };
    ASSERT_EQ(besideAside(), std::set<std::string>{"logs.sqlite.damaged-100"});
    EXPECT_EQ(Logger::entries().size(), 1500u);
    EXPECT_EQ(besideAside(), std::set<std::string>{"logs.sqlite.damaged-100"});

    Logger::setDatabaseFileURL(folder / "elsewhere.sqlite");
    vitrine::testing::ReadOnlyFolder readOnly(folder.path());
    if (!readOnly.active()) GTEST_SKIP() << "a read-only bind mount needs root";
    ::testing::internal::CaptureStderr();
    Logger::setDatabaseFileURL(database());
    const std::vector<LogEntry> entries = Logger::entries();
    Logger::setDatabaseFileURL(std::nullopt);
    readOnly.end();
    ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(notesWith(entries, "could not be read").empty());
    std::vector<std::string> texts;
    for (const LogEntry& entry : entries)
        if (entry.module == "com.example.aside") texts.push_back(entry.text);
    ASSERT_EQ(texts.size(), 1500u);
    EXPECT_EQ(texts[499], "earlier 499");
    EXPECT_EQ(texts[1499], "sound 999");
}

// Whether this process is the child of a death test, which runs the test's
// body again up to its statement.
bool inDeathTestChild() {
    return !GTEST_FLAG_GET(internal_run_death_test).empty();
}

int killAtStep = 0;

void killAt(int step) {
    if (step == killAtStep) raise(SIGKILL);
}

// In a death test's child: opens `database` (found damaged) with a kill at
// step `step` of its move aside, then, where the move ends first, anyway.
void killedAtMoveStep(const fs::path& database, int step) {
    killAtStep = step;
    orbis::paths::setMoveAsideStepObserver(killAt);
    ::testing::internal::CaptureStderr();
    Logger::setDatabaseFileURL(database);
    Logger("com.example.killed").info("killed run");
    Logger::flush();
    raise(SIGKILL);
}

// Death tests run in a fresh process that inherits the environment, so the
// folder is handed over in a variable.
fs::path sharedFolder(const char* variable) {
    if (const char* inherited = std::getenv(variable)) return inherited;
    fs::path path = vitrine::testing::dataRoot() / variable;
    setenv(variable, path.c_str(), 1);
    return path;
}

// Logs 3,000 entries to `database`, has another process hold a read on it
// so that `inWal` more stay in its WAL, then damages the file's middle and
// leaves it. The reader is returned, still holding.
std::unique_ptr<OutsideReader> damagedWithEntriesInItsWal(const fs::path& database, int inWal) {
    Logger::setDatabaseFileURL(database);
    const Logger logger("com.example.moved");
    for (int i = 0; i < 3000; ++i)
        logger.info("in file " + std::to_string(i), Dictionary{{"padding", std::string(200, 'p')}});
    Logger::flush();
    // The reader's snapshot is older than what follows, which stays in the WAL.
    auto shell = std::make_unique<OutsideReader>(database);
    if (!shell->holding()) return shell;
    for (int i = 0; i < inWal; ++i) logger.info("in wal " + std::to_string(i));
    Logger::setDatabaseFileURL(database.parent_path() / "elsewhere.sqlite");
    int first = pageCount(database) / 2;
    while (interiorPagesIn(database, first, first + 3)) ++first;
    overwritePages(database, first, 4);
    return shell;
}

// The steps of a move aside, where its process is killed: its record is
// written, the file is renamed, its WAL, its shared-memory file, the record
// removed; then the oldest file set aside loses its WAL, its shared-memory
// file, and goes. Then, where a record was left, the step of the next start
// finishing the move from it where that start is killed too (0: none): the
// names still to rename, then the record's removal.
struct KillSteps {
    int move;
    int finish;
};

class KilledWhileSettingAsideTest : public ::testing::TestWithParam<KillSteps> {};

// A log whose WAL cannot be folded in at the move (another process holds a
// read on it), found damaged at start: a kill at any step of the move, or
// of finishing it at the next start, loses nothing the file held, a start
// finishes the move, and no file is left that nothing removes.
TEST_P(KilledWhileSettingAsideTest, TheNextStartFinishesTheMoveAndLosesNothing) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const fs::path folder = sharedFolder(
        ("CHRONICLE_KILLED_MOVE_" + std::to_string(GetParam().move) + "_" + std::to_string(GetParam().finish)).c_str());
    const fs::path database = folder / "logs.sqlite";
    constexpr int kInWal = 50;
    std::unique_ptr<OutsideReader> shell;
    if (!inDeathTestChild()) {
        fs::remove_all(folder);
        fs::create_directories(folder);
        // Two files set aside before, the older with its companions.
        Logger::setDatabaseFileURL(folder / "older.sqlite");
        Logger("com.example.older").info("older");
        Logger::setDatabaseFileURL(folder / "elsewhere.sqlite");
        for (const char* name : {"logs.sqlite.damaged-100", "logs.sqlite.damaged-200"})
            fs::copy_file(folder / "older.sqlite", folder / name);
        vitrine::testing::writeFile(folder / "logs.sqlite.damaged-100-wal", "");
        vitrine::testing::writeFile(folder / "logs.sqlite.damaged-100-shm", "");
        fs::remove(folder / "older.sqlite");

        shell = damagedWithEntriesInItsWal(database, kInWal);
        ASSERT_TRUE(shell->holding()) << shell->answer();
        ASSERT_GT(fs::file_size(folder / "logs.sqlite-wal"), 0u);
    }
    EXPECT_EXIT(killedAtMoveStep(database, GetParam().move), ::testing::KilledBySignal(SIGKILL), "");
    shell.reset();
    if (GetParam().finish > 0) {
        ASSERT_TRUE(fs::exists(folder / "logs.sqlite.damaged.moving"));
        EXPECT_EXIT(
            {
                killAtStep = GetParam().finish;
                orbis::paths::setMoveAsideStepObserver(killAt);
                ::testing::internal::CaptureStderr();
                Logger::setDatabaseFileURL(database);
                Logger::flush();
                raise(SIGKILL);
            },
            ::testing::KilledBySignal(SIGKILL), "");
    }

    ::testing::internal::CaptureStderr();
    Logger::setDatabaseFileURL(database);
    Logger("com.example.restarted").info("restarted");
    const std::vector<LogEntry> entries = Logger::entries();
    Logger::setDatabaseFileURL(std::nullopt);
    ::testing::internal::GetCapturedStderr();

    std::set<std::string> texts;
    std::set<std::string> identifiers;
    for (const LogEntry& entry : entries) {
        texts.insert(entry.text);
        EXPECT_TRUE(identifiers.insert(entry.identifier).second) << entry.text;
    }
    for (int i = 0; i < kInWal; ++i) EXPECT_TRUE(texts.count("in wal " + std::to_string(i))) << i;
    EXPECT_TRUE(texts.count("killed run"));
    EXPECT_TRUE(texts.count("restarted"));
    EXPECT_TRUE(texts.count("in file 0"));
    EXPECT_TRUE(texts.count("in file 2999"));

    // Two files set aside, and besides them and their companions only the log.
    const std::vector<fs::path> setAside = orbis::paths::filesSetAside(database, ".damaged");
    EXPECT_EQ(setAside.size(), 2u);
    std::set<std::string> expected = {"logs.sqlite",      "logs.sqlite-wal",      "logs.sqlite-shm",
                                      "elsewhere.sqlite", "elsewhere.sqlite-wal", "elsewhere.sqlite-shm"};
    for (const fs::path& file : setAside)
        for (const char* companion : {"", "-wal", "-shm"}) expected.insert(file.filename().string() + companion);
    for (const auto& entry : fs::directory_iterator(folder))
        EXPECT_TRUE(expected.count(entry.path().filename().string())) << entry.path().filename() << " is left over";
    fs::remove_all(folder);
}

const KillSteps kKillSteps[] = {{1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}, {6, 0}, {7, 0}, {8, 0}, {9, 0},
                                {1, 1}, {1, 2}, {1, 3}, {1, 4}, {2, 1}, {2, 2}, {2, 3}, {3, 1}, {3, 2}};

INSTANTIATE_TEST_SUITE_P(Steps, KilledWhileSettingAsideTest, ::testing::ValuesIn(kKillSteps), [](const auto& info) {
    return "AfterStep" + std::to_string(info.param.move) +
           (info.param.finish ? "ThenFinishingStep" + std::to_string(info.param.finish) : std::string());
});

// What a person or another program changes after a kill right after a move
// aside wrote its record, before the next start.
struct HandChange {
    const char* name;
    // Changes the folder of `database`, whose move's record names `target`;
    // `older` is a sound log of 3,000 entries beside it.
    void (*change)(const fs::path& database, const std::string& target, const fs::path& older);
    // Whether the database under its name is the one moved after the change.
    bool databaseStays;
    // Whether the older log is a log's after the change: set aside, or the database.
    bool olderIsALogs;
    // The step of the move after which its process was killed: its record,
    // or the file's rename.
    int killedAfterStep = 1;
};

// The README's query of the log, run as it stands there on `database`.
void readmeQuery(const fs::path& database) {
    const std::string readme = readFile(fs::path(std::getenv("VITRINE_TEST_SOURCE_DIR")) / "../../README.md");
    std::size_t at = readme.find("Then the latest 50 entries");
    ASSERT_NE(at, std::string::npos);
    at = readme.find("\n\n", at) + 2;
    std::string command = "log='" + database.string() + "'\n";
    for (std::size_t end; readme.compare(at, 4, "    ") == 0; at = end + 1) {
        end = readme.find('\n', at);
        command += readme.substr(at + 4, end - at - 4) + "\n";
    }
    std::system(("sh -c \"$1\" sh '" + command + "' >/dev/null 2>&1").c_str());
}

// Writes `target` in place of the name the record names.
void recordNames(const fs::path& database, const std::string& target) {
    const fs::path record = database.string() + ".damaged.moving";
    std::string text = readFile(record);
    text.replace(0, text.find('\n'), target);
    vitrine::testing::writeFile(record, text);
}

void byHand(const std::string& command) {
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

const HandChange kHandChanges[] = {
    {"TargetNameTaken",
     [](const fs::path& database, const std::string& target, const fs::path& older) {
         byHand("cp '" + older.string() + "' '" + (database.parent_path() / target).string() + "'");
     },
     true, true},
    {"RecordNamesTheFolderAbove",
     [](const fs::path& database, const std::string&, const fs::path&) { recordNames(database, ".."); }, true, false},
    {"RecordNamesTheFolder",
     [](const fs::path& database, const std::string&, const fs::path&) { recordNames(database, "."); }, true, false},
    {"RecordNamesASymlink",
     [](const fs::path& database, const std::string&, const fs::path& older) {
         fs::create_symlink(older.filename(), database.parent_path() / "logs.sqlite.damaged-0000000001");
         recordNames(database, "logs.sqlite.damaged-0000000001");
     },
     true, true},
    {"RecordNamesAnotherFile",
     [](const fs::path& database, const std::string&, const fs::path& older) {
         recordNames(database, older.filename().string());
     },
     true, false},
    {"BackupCopiedInAfterARemoval",
     [](const fs::path& database, const std::string&, const fs::path& older) {
         byHand("rm '" + database.string() + "' && cp '" + older.string() + "' '" + database.string() + "'");
     },
     false, true},
    {"BackupRenamedOver",
     [](const fs::path& database, const std::string&, const fs::path& older) {
         byHand("cp '" + older.string() + "' '" + database.string() + ".restored' && mv '" + database.string() +
                ".restored' '" + database.string() + "'");
     },
     false, true},
    {"ModeChanged",
     [](const fs::path& database, const std::string&, const fs::path&) {
         byHand("chmod 640 '" + database.string() + "'");
     },
     true, false},
    {"AccessTimeTouched",
     [](const fs::path& database, const std::string&, const fs::path&) {
         byHand("touch -a '" + database.string() + "'");
     },
     true, false},
    {"EmptyFileAfterTheRename",
     [](const fs::path& database, const std::string&, const fs::path&) { byHand(": > '" + database.string() + "'"); },
     true, false, 2},
    {"ReadmeQueryBesideAnEmptyFile",
     [](const fs::path& database, const std::string&, const fs::path&) {
         byHand(": > '" + database.string() + "'");
         readmeQuery(database);
     },
     true, false, 2},
    {"DatabaseRemoved",
     [](const fs::path& database, const std::string&, const fs::path&) { byHand("rm '" + database.string() + "'"); },
     false, false},
};

void PrintTo(const HandChange& change, std::ostream* out) {
    *out << change.name;
}

class HandChangeAfterARecordTest : public ::testing::TestWithParam<HandChange> {};

// A log found damaged at a start, its WAL held by another process's read,
// killed right after its move aside wrote its record; then a hand change;
// then a start. The move is finished only where the record is one a move
// wrote, the names it goes to are free and each name is still the file it
// lists: no file is written over or given another's WAL, and every entry of
// every file is shown, or the note says where its WAL was moved apart.
TEST_P(HandChangeAfterARecordTest, NoFileTakesAnothersWalAndEveryEntryIsShownOrSaid) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const fs::path folder = sharedFolder((std::string("CHRONICLE_HAND_CHANGE_") + GetParam().name).c_str());
    const fs::path database = folder / "logs.sqlite";
    const fs::path older = folder / "older.sqlite";
    constexpr int kInWal = 500;
    std::unique_ptr<OutsideReader> shell;
    if (!inDeathTestChild()) {
        fs::remove_all(folder);
        fs::create_directories(folder);
        Logger::setDatabaseFileURL(older);
        for (int i = 0; i < 3000; ++i)
            Logger("com.example.older")
                .info("older " + std::to_string(i), Dictionary{{"padding", std::string(200, 'o')}});
        shell = damagedWithEntriesInItsWal(database, kInWal);
        ASSERT_TRUE(shell->holding()) << shell->answer();
    }
    EXPECT_EXIT(killedAtMoveStep(database, GetParam().killedAfterStep), ::testing::KilledBySignal(SIGKILL), "");
    shell.reset();
    const std::string record = readFile(folder / "logs.sqlite.damaged.moving");
    ASSERT_FALSE(record.empty());
    const std::string target = record.substr(0, record.find('\n'));
    const auto walBytes = fs::file_size(folder / "logs.sqlite-wal");
    ASSERT_GT(walBytes, 32u);
    GetParam().change(database, target, older);
    ASSERT_FALSE(HasFailure());

    ::testing::internal::CaptureStderr();
    Logger::setDatabaseFileURL(database);
    Logger("com.example.restarted").info("restarted");
    const std::vector<LogEntry> entries = Logger::entries();
    Logger::setDatabaseFileURL(std::nullopt);
    const std::string reported = ::testing::internal::GetCapturedStderr();

    std::set<std::string> texts;
    for (const LogEntry& entry : entries)
        EXPECT_TRUE(texts.insert(entry.module + " " + entry.text).second) << entry.text;
    EXPECT_TRUE(texts.count("com.example.restarted restarted"));
    // The older log: whole wherever it is, and shown where it is a log's.
    EXPECT_EQ(testing::sqliteQuery(older, "PRAGMA quick_check"), "ok");
    EXPECT_EQ(testing::sqliteQuery(older, "SELECT count(*) FROM entries"), "3000");
    EXPECT_FALSE(fs::exists(older.string() + "-wal") && fs::file_size(older.string() + "-wal") > 0);
    int olderShown = 0;
    for (int i = 0; i < 3000; ++i) olderShown += texts.count("com.example.older older " + std::to_string(i));
    EXPECT_EQ(olderShown, GetParam().olderIsALogs ? 3000 : 0);
    if (GetParam().name == std::string("TargetNameTaken")) {
        EXPECT_EQ(testing::sqliteQuery(folder / target, "SELECT count(*) FROM entries"), "3000");
        EXPECT_FALSE(fs::exists(folder / (target + "-wal")) && fs::file_size(folder / (target + "-wal")) > 0);
    }
    // The log moved: every entry of its WAL shown where the database under its
    // name is still the one moved; else the WAL is kept apart, whole, and said.
    int walShown = 0;
    for (int i = 0; i < kInWal; ++i) walShown += texts.count("com.example.moved in wal " + std::to_string(i));
    if (GetParam().databaseStays) {
        EXPECT_EQ(walShown, kInWal);
        EXPECT_TRUE(notesWith(entries, "it was moved apart").empty()) << reported;
        // Those of the file: shown, or counted lost on its damaged pages.
        std::int64_t fileShownOrLost = 0;
        for (int i = 0; i < 3000; ++i) fileShownOrLost += texts.count("com.example.moved in file " + std::to_string(i));
        for (const LogEntry& note : notesWith(entries, "entries on its damaged pages are lost"))
            fileShownOrLost += note.userInfo->find("lost")->asInteger().value_or(0);
        EXPECT_GE(fileShownOrLost, 3000);
        EXPECT_TRUE(texts.count("com.example.moved in file 0"));
        EXPECT_TRUE(texts.count("com.example.moved in file 2999"));
    } else {
        EXPECT_EQ(walShown, 0);
        const std::vector<LogEntry> said = notesWith(entries, "it was moved apart as logs.sqlite-wal.unowned-");
        ASSERT_EQ(said.size(), 1u) << reported;
        const std::string name = said[0].text.substr(said[0].text.find("logs.sqlite-wal.unowned-"));
        const fs::path apart = folder / name.substr(0, name.find(','));
        ASSERT_TRUE(fs::exists(apart)) << apart;
        EXPECT_EQ(fs::file_size(apart), walBytes);
        EXPECT_NE(reported.find(apart.filename().string()), std::string::npos) << reported;
    }
    fs::remove_all(folder);
}

INSTANTIATE_TEST_SUITE_P(Changes, HandChangeAfterARecordTest, ::testing::ValuesIn(kHandChanges),
                         [](const auto& info) { return std::string(info.param.name); });

class PowerCutInAMoveTest : public ::testing::TestWithParam<int> {};

// A log on an ext4 disk: 3,000 entries in its file, 1,000 in its WAL (held
// there by another process's read) that reached the disk, 500 more that did
// not; found damaged at a start, whose move aside is cut by the power at
// step `GetParam()` (after its record is synced, after the file's rename, after
// its WAL's). Started on what the disk holds, the log shows every entry that
// reached it, and no note says a WAL or shared-memory file is no move's.
TEST_P(PowerCutInAMoveTest, TheWalThatReachedTheDiskFollowsItsFile) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const fs::path folder = sharedFolder(("CHRONICLE_POWER_CUT_" + std::to_string(GetParam())).c_str());
    const fs::path database = folder / "disk" / "logs.sqlite";
    constexpr int kSynced = 1000;
    std::unique_ptr<vitrine::testing::PowerCutDisk> disk;
    std::unique_ptr<OutsideReader> shell;
    if (!inDeathTestChild()) {
        fs::remove_all(folder);
        disk = std::make_unique<vitrine::testing::PowerCutDisk>(database.parent_path());
        if (!disk->unavailable().empty()) GTEST_SKIP() << disk->unavailable();
        Logger::setDatabaseFileURL(database);
        const Logger logger("com.example.moved");
        for (int i = 0; i < 3000; ++i)
            logger.info("in file " + std::to_string(i), Dictionary{{"padding", std::string(200, 'p')}});
        Logger::flush();
        shell = std::make_unique<OutsideReader>(database);
        ASSERT_TRUE(shell->holding()) << shell->answer();
        for (int i = 0; i < kSynced; ++i) logger.info("synced " + std::to_string(i));
        Logger::setDatabaseFileURL(folder / "elsewhere.sqlite");
        disk->sync();
        Logger::setDatabaseFileURL(database);
        for (int i = 0; i < 500; ++i) logger.info("not synced " + std::to_string(i));
        Logger::setDatabaseFileURL(folder / "elsewhere.sqlite");
        int first = pageCount(database) / 2;
        while (interiorPagesIn(database, first, first + 3)) ++first;
        overwritePages(database, first, 4);
        // The damage is on the disk, the WAL's last 500 entries are not.
        const int damaged = ::open(database.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(damaged, 0);
        ::fsync(damaged);
        ::close(damaged);
    }
    EXPECT_EXIT(killedAtMoveStep(database, GetParam()), ::testing::KilledBySignal(SIGKILL), "");
    shell.reset();
    auto afterCut = disk->afterPowerCut(folder / "cut");
    ASSERT_TRUE(afterCut->unavailable().empty()) << afterCut->unavailable();
    // A start after the cut finds the disk on the device it was on (here where
    // that is still free: the copy of the copy, as the first start leaves it).
    disk.reset();
    afterCut = afterCut->afterPowerCut(folder / "after");
    ASSERT_TRUE(afterCut->unavailable().empty()) << afterCut->unavailable();

    ::testing::internal::CaptureStderr();
    Logger::setDatabaseFileURL(afterCut->folder() / "logs.sqlite");
    const std::vector<LogEntry> entries = Logger::entries();
    Logger::setDatabaseFileURL(std::nullopt);
    const std::string reported = ::testing::internal::GetCapturedStderr();
    std::set<std::string> texts;
    for (const LogEntry& entry : entries) texts.insert(entry.text);
    int synced = 0;
    for (int i = 0; i < kSynced; ++i) synced += texts.count("synced " + std::to_string(i));
    EXPECT_EQ(synced, kSynced) << reported;
    EXPECT_TRUE(texts.count("in file 0"));
    EXPECT_TRUE(texts.count("in file 2999"));
    for (const char* said : {"no move of one", "another file is under its name", "is not the one the move"})
        EXPECT_TRUE(notesWith(entries, said).empty()) << said << "\n" << reported;
}

INSTANTIATE_TEST_SUITE_P(Steps, PowerCutInAMoveTest, ::testing::Values(1, 2, 3),
                         [](const auto& info) { return "AfterStep" + std::to_string(info.param); });

// A log of two files set aside (300 entries each) and the database (301),
// read and exported by a process with `spare` file descriptors left: each
// file's entries are all shown, or a note says why they are not, with its
// cause. Answers what the read and the export showed, one "module text" a
// line, each after a line that says which.
[[noreturn]] void readWithFewDescriptorsAndExit(const fs::path& database, int spare, const fs::path& answer) {
    ::testing::internal::CaptureStderr();
    Logger::setDatabaseFileURL(database);
    Logger::flush();
    const int lowest = dup(0);
    close(lowest);
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    const rlimit few{static_cast<rlim_t>(lowest + spare), limit.rlim_max};
    setrlimit(RLIMIT_NOFILE, &few);
    std::string shown = "read\n";
    try {
        for (const LogEntry& entry : Logger::entries()) shown += entry.module + " " + entry.text + "\n";
    } catch (const std::exception& error) {
        shown += "chronicle threw " + std::string(error.what()) + "\n";
    }
    shown += "export\n";
    try {
        if (const auto exported = Logger::exportJSON({}, std::nullopt, std::nullopt))
            for (const Dictionary& entry : exported->entries)
                shown += *entry.find("module")->asText() + " " + *entry.find("text")->asText() + "\n";
    } catch (const std::exception& error) {
        shown += "chronicle threw " + std::string(error.what()) + "\n";
    }
    setrlimit(RLIMIT_NOFILE, &limit);
    vitrine::testing::writeFile(answer, shown);
    std::_Exit(0);
}

std::string readWithFewDescriptors(const fs::path& database, int spare) {
    const fs::path answer = database.parent_path() / "shown.txt";
    if (!inDeathTestChild()) fs::remove(answer);
    EXPECT_EXIT(readWithFewDescriptorsAndExit(database, spare, answer), ::testing::ExitedWithCode(0), "");
    return readFile(answer);
}

// Whether `shown` (one read's lines) shows `count` entries "<prefix> <n>" of
// `module`, or says with its cause why not.
void expectShownOrSaid(const std::string& shown, const std::string& module, const std::string& prefix, int count,
                       const std::string& file, const std::string& cause) {
    int found = 0;
    for (int i = 0; i < count; ++i)
        found += shown.find(module + " " + prefix + " " + std::to_string(i) + "\n") != std::string::npos;
    if (found == count) return;
    const bool fileSaid = shown.find(file + " could not be read to its end (") != std::string::npos &&
                          shown.find(cause) != std::string::npos;
    const bool folderSaid = file != "logs.sqlite" &&
                            shown.find("could not be listed (" + cause + "); files set aside") != std::string::npos;
    EXPECT_TRUE(fileSaid || folderSaid) << found << " of " << count << " of " << file << " shown, and not said:\n"
                                        << shown.substr(0, 2000);
}

// A folder that cannot be listed or files that cannot be opened, for want of
// file descriptors (a process's limit, hit at each step of the read in turn)
// or of the right to list the folder: the read and the export say which files
// they could not show and why.
TEST_F(LogSetAsideTest, AReadThatCannotListOrOpenAFileSaysSoWithTheCause) {
#if defined(__SANITIZE_ADDRESS__)
    // The undefined-behaviour checker built with it tests an object's type
    // through a pipe of its own: with no descriptor left it reports every
    // sound exception as broken.
    GTEST_SKIP() << "the descriptor limits are not run under the address sanitizer";
#endif
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const fs::path shared = sharedFolder("CHRONICLE_FEW_DESCRIPTORS");
    const fs::path log = shared / "logs.sqlite";
    if (!inDeathTestChild()) {
        fs::remove_all(shared);
        fs::create_directories(shared);
        for (const char* seconds : {"100", "200"}) {
            Logger::setDatabaseFileURL(shared / "made.sqlite");
            for (int i = 0; i < 300; ++i)
                Logger("com.example.aside").info(std::string(seconds) + " " + std::to_string(i));
            Logger::setDatabaseFileURL(folder / "elsewhere.sqlite");
            fs::rename(shared / "made.sqlite", shared / (std::string("logs.sqlite.damaged-") + seconds));
        }
        Logger::setDatabaseFileURL(log);
        for (int i = 0; i < 301; ++i) Logger("com.example.live").info("live " + std::to_string(i));
        Logger::setDatabaseFileURL(folder / "elsewhere.sqlite");
    }
    int failing = 0;
    for (int spare = 0; spare <= 12; ++spare) {
        SCOPED_TRACE(spare);
        const std::string answer = readWithFewDescriptors(log, spare);
        // A death test's child runs the body up to its own death test.
        if (inDeathTestChild()) continue;
        const std::size_t exportAt = answer.find("export\n");
        ASSERT_NE(exportAt, std::string::npos) << answer;
        for (const std::string& shown : {answer.substr(0, exportAt), answer.substr(exportAt)}) {
            EXPECT_EQ(shown.find("chronicle threw"), std::string::npos) << shown;
            expectShownOrSaid(shown, "com.example.aside", "100", 300, "logs.sqlite.damaged-100", "Too many open files");
            expectShownOrSaid(shown, "com.example.aside", "200", 300, "logs.sqlite.damaged-200", "Too many open files");
            expectShownOrSaid(shown, "com.example.live", "live", 301, "logs.sqlite", "Too many open files");
        }
        failing += answer.find("Too many open files") != std::string::npos;
    }
    if (!inDeathTestChild()) EXPECT_GT(failing, 0) << "no limit was low enough to fail a read";

    if (geteuid() != 0) {
        // A folder that can be searched but not listed.
        if (!inDeathTestChild()) ASSERT_EQ(chmod(shared.c_str(), 0300), 0);
        const std::string answer = readWithFewDescriptors(log, 1000);
        chmod(shared.c_str(), 0700);
        const std::size_t exportAt = answer.find("export\n");
        ASSERT_NE(exportAt, std::string::npos) << answer;
        for (const std::string& shown : {answer.substr(0, exportAt), answer.substr(exportAt)}) {
            expectShownOrSaid(shown, "com.example.aside", "100", 300, "logs.sqlite.damaged-100", "Permission denied");
            expectShownOrSaid(shown, "com.example.live", "live", 301, "logs.sqlite", "Permission denied");
            EXPECT_NE(shown.find("could not be listed (Permission denied)"), std::string::npos) << shown;
        }
    }
    fs::remove_all(shared);
}

// An id no run gives, read in a file set aside (a damaged page decodes as
// any id): the new file's ids are its own, its entries follow those of the
// file set aside in a read, and the prune keeps them all.
class HighIdTest : public LogSetAsideTest, public ::testing::WithParamInterface<std::int64_t> {};

TEST_P(HighIdTest, NewEntriesFollowTheFileSetAsideAndThePruneKeepsThem) {
    makeSetAside("100", 8, "earlier");
    sqliteExecute(aside("100"),
                  "INSERT INTO entries (id, identifier, date, level, module, text, file, function, line, thread)"
                  " SELECT " +
                      std::to_string(GetParam()) +
                      ", 'stray', date, level, 'com.example.stray', text, file, function, line, thread"
                      " FROM entries WHERE id = 8");
    const Logger logger("com.example.aside");
    constexpr int kNew = 10'050;
    for (int i = 0; i < kNew; ++i) logger.info("new " + std::to_string(i));
    Logger::flush();

    EXPECT_EQ(testing::sqliteQuery(database(), "SELECT min(id), max(id), count(*) FROM entries"),
              "1|" + std::to_string(kNew) + "|" + std::to_string(kNew));
    const std::vector<LogEntry> entries = Logger::entries();
    EXPECT_TRUE(notesWith(entries, "lost").empty()) << "a sound file";
    // Every entry but the log's notes, in the order shown: the stray row is
    // one where its id is one the log gives, after the others of its file.
    std::vector<std::string> shown;
    for (const LogEntry& entry : entries)
        if (entry.module != "chronicle") shown.push_back(entry.module + ": " + entry.text);
    std::vector<std::string> expected;
    for (int i = 0; i < 8; ++i) expected.push_back("com.example.aside: earlier " + std::to_string(i));
    if (GetParam() <= detail::kHighestId) expected.push_back("com.example.stray: earlier 7");
    for (int i = 0; i < kNew; ++i) expected.push_back("com.example.aside: new " + std::to_string(i));
    EXPECT_EQ(shown, expected);
}

INSTANTIATE_TEST_SUITE_P(Ids, HighIdTest,
                         ::testing::Values(std::numeric_limits<std::int64_t>::max(),
                                           std::numeric_limits<std::int64_t>::max() - 1, std::int64_t{1} << 40),
                         [](const auto& info) {
                             if (info.param == std::numeric_limits<std::int64_t>::max()) return std::string("Highest");
                             return info.param == std::int64_t{1} << 40 ? std::string("BelowThoseTheLogGives")
                                                                        : std::string("OneBelow");
                         });

// The prune keeps the newest `keep` entries whatever their ids: a jump (a
// file an earlier version continued after those set aside), or an id no
// run gives.
TEST_F(LogSetAsideTest, ThePruneKeepsTheNewestWhateverTheirIds) {
    const fs::path file = folder / "pruned.sqlite";
    auto entries = [](int count) {
        std::deque<LogEntry> made(static_cast<std::size_t>(count));
        for (LogEntry& entry : made) entry.text = "entry";
        return made;
    };
    auto ids = [&] { return testing::sqliteQuery(file, "SELECT min(id), max(id), count(*) FROM entries"); };
    {
        detail::LogDatabase database(file);
        database.insert(entries(30));
        database.prune(10);
        EXPECT_EQ(ids(), "21|30|10");
    }
    fs::remove(file);
    {
        detail::LogDatabase database(file);
        database.insert(entries(30));
        database.continueAfter(35);
        database.insert(entries(10));
        database.prune(20);
        EXPECT_EQ(ids(), "21|45|20");
        database.prune(12);
        EXPECT_EQ(ids(), "29|45|12");
    }
    {
        // Opened again: counted from its ids, which jump.
        detail::LogDatabase database(file);
        database.prune(10);
        EXPECT_EQ(ids(), "36|45|10");
    }
    fs::remove(file);
    {
        detail::LogDatabase database(file);
        database.insert(entries(30));
        sqliteExecute(file,
                      "INSERT INTO entries (id, identifier, date, level, module, text, file, function, line,"
                      " thread) SELECT 4611686018427387903, identifier, date, level, module, text, file,"
                      " function, line, thread FROM entries WHERE id = 30");
    }
    {
        detail::LogDatabase database(file);
        database.prune(10);
        EXPECT_EQ(ids(), "22|4611686018427387903|10");
    }
}

// A row another program (a sqlite3 shell) wrote into the database between
// two runs, of an id the log would not give: the next run's entries take ids
// a read shows, whatever it holds, so every entry logged is shown once, in
// logged order, and the row itself where its id is one a read shows. (The
// database may be emptied first, leaving that row alone.)
struct StrayRow {
    const char* name;
    std::int64_t id;
    bool emptied;
};

const StrayRow kStrayRows[] = {
    {"HighestTheLogGives", detail::kHighestId, false},
    {"FiveHundredBelowIt", detail::kHighestId - 500, false},
    {"Lowest", std::numeric_limits<std::int64_t>::min(), false},
    {"LowestInAnEmptiedLog", std::numeric_limits<std::int64_t>::min(), true},
    {"Highest", std::numeric_limits<std::int64_t>::max(), false},
};

void PrintTo(const StrayRow& stray, std::ostream* out) {
    *out << stray.name;
}

class StrayRowTest : public LogSetAsideTest, public ::testing::WithParamInterface<StrayRow> {};

TEST_P(StrayRowTest, TheIdsTheLogGivesStayWithinThoseAReadShows) {
    constexpr int kRun = 1000;
    const Logger logger("com.example.ids");
    for (int i = 0; i < kRun; ++i) logger.info("before " + std::to_string(i));
    Logger::setDatabaseFileURL(folder / "elsewhere.sqlite");
    sqliteExecute(database(),
                  "INSERT INTO entries (id, identifier, date, level, module, text, file, function, line,"
                  " thread) SELECT " +
                      std::to_string(GetParam().id) +
                      ", 'stray', date, level, 'com.example.stray', 'stray', file, function, line,"
                      " thread FROM entries WHERE id = 1" +
                      (GetParam().emptied ? "; DELETE FROM entries WHERE module <> 'com.example.stray'" : ""));

    ::testing::internal::CaptureStderr();
    Logger::setDatabaseFileURL(database());
    for (int i = 0; i < kRun; ++i) logger.info("after " + std::to_string(i));
    Logger::flush();
    Logger::setDatabaseFileURL(folder / "elsewhere.sqlite");
    Logger::setDatabaseFileURL(database());
    const std::vector<LogEntry> entries = Logger::entries();
    ::testing::internal::GetCapturedStderr();

    std::vector<std::string> expected;
    for (const char* run : {"before ", "after "})
        for (int i = 0; i < kRun; ++i)
            if (!GetParam().emptied || run == std::string("after ")) expected.push_back(run + std::to_string(i));
    const std::vector<std::string> shown = shownTexts(logger.module());
    EXPECT_EQ(shown.size(), expected.size());
    EXPECT_EQ(shown, expected);
    const bool strayShown = GetParam().id >= 1 && GetParam().id <= detail::kHighestId;
    EXPECT_EQ(shownTexts("com.example.stray").size(), strayShown ? 1u : 0u);
    EXPECT_TRUE(notesWith(entries, "lost").empty());
    EXPECT_TRUE(notesWith(entries, "could not be read").empty());
    for (const auto& file : fs::directory_iterator(folder.path())) {
        const std::string name = file.path().filename().string();
        if (!name.starts_with("logs.sqlite") || name.ends_with("-wal") || name.ends_with("-shm")) continue;
        EXPECT_EQ(testing::sqliteQuery(file.path(),
                                       "SELECT count(*) FROM entries WHERE module = 'com.example.ids'"
                                       " AND (id < 1 OR id > " +
                                           std::to_string(detail::kHighestId) + ")"),
                  "0")
            << name;
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, StrayRowTest, ::testing::ValuesIn(kStrayRows),
                         [](const auto& info) { return std::string(info.param.name); });

// The bound on the entries holds at every opening, before anything is
// written, and after each write, whatever rows another program (a sqlite3
// shell) added: where the ids cannot say how many rows there are, they are
// counted. A run over the bound is opened by a run that only reads, then by
// two that log a few entries; the newest are kept.
struct BoundCase {
    const char* name;
    std::optional<std::int64_t> strayId;
};

const BoundCase kBoundCases[] = {
    {"OnlyTheLogsRows", std::nullopt},
    {"ARowOfTheLowestId", std::numeric_limits<std::int64_t>::min()},
    {"ARowOfANegativeId", -1},
    {"ARowFiveHundredBelowTheHighestTheLogGives", detail::kHighestId - 500},
};

void PrintTo(const BoundCase& bound, std::ostream* out) {
    *out << bound.name;
}

class BoundOverRunsTest : public LogSetAsideTest, public ::testing::WithParamInterface<BoundCase> {};

TEST_P(BoundOverRunsTest, HoldsAtEachOpeningAndWrite) {
    constexpr int kCapacity = 1000;
    const Logger logger("com.example.runs");
    int logged = 0;
    for (; logged < kCapacity + 500; ++logged) logger.info(std::to_string(logged));
    Logger::setDatabaseFileURL(folder / "elsewhere.sqlite");
    if (GetParam().strayId)
        sqliteExecute(database(),
                      "INSERT INTO entries (id, identifier, date, level, module, text, file, function,"
                      " line, thread) SELECT " +
                          std::to_string(*GetParam().strayId) +
                          ", 'stray', date, level, 'com.example.stray', 'stray', file, function, line,"
                          " thread FROM entries WHERE id = 1");
    struct Capacity {
        Capacity() { detail::LogStore::shared().setDatabaseCapacity(kCapacity); }
        ~Capacity() { detail::LogStore::shared().setDatabaseCapacity(detail::LogStore::kDatabaseCapacity); }
    } capacity;
    // The newest `kCapacity` rows, whatever their ids: the stray one among
    // them only where its id is the highest.
    auto expectTheNewest = [&](const char* after) {
        const int stray = std::stoi(
            testing::sqliteQuery(database(), "SELECT count(*) FROM entries WHERE module = 'com.example.stray'"));
        EXPECT_EQ(testing::sqliteQuery(database(), "SELECT count(*) FROM entries"), std::to_string(kCapacity)) << after;
        EXPECT_EQ(testing::sqliteQuery(database(),
                                       "SELECT min(CAST(text AS INTEGER)), max(CAST(text AS INTEGER))"
                                       " FROM entries WHERE module = 'com.example.runs'"),
                  std::to_string(logged - kCapacity + stray) + "|" + std::to_string(logged - 1))
            << after;
    };
    Logger::setDatabaseFileURL(database());
    Logger::entries();
    Logger::setDatabaseFileURL(folder / "elsewhere.sqlite");
    expectTheNewest("a run that only read");
    for (int run = 0; run < 2; ++run) {
        Logger::setDatabaseFileURL(database());
        for (int i = 0; i < 10; ++i) logger.info(std::to_string(logged++));
        Logger::flush();
        Logger::setDatabaseFileURL(folder / "elsewhere.sqlite");
        expectTheNewest("a run that logged");
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, BoundOverRunsTest, ::testing::ValuesIn(kBoundCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A file set aside in any state (a first page that answers an I/O error, as
// a bad block does; one row, of the highest id the log gives): the log
// stores its new entries, over two runs, and a read shows them after what
// it can show of the file, saying what it could not.
struct AsideState {
    const char* name;
    // Leaves the file set aside `file`, of 8 entries, in the state.
    void (*make)(const fs::path& file);
    // What the read says of the file; empty: nothing.
    const char* note;
};

const AsideState kAsideStates[] = {
    {"FirstPageAnswersAnIoError",
     [](const fs::path&) {
         SlowSqlite::install(std::chrono::microseconds(0), "damaged-100");
         SlowSqlite::failPage(1);
     },
     "could not be read to its end (disk I/O error)"},
    {"HighestIdTheLogGives",
     [](const fs::path& file) {
         sqliteExecute(file,
                       "INSERT INTO entries (id, identifier, date, level, module, text, file, function, line, thread)"
                       " SELECT 4611686018427387903, 'high', date, level, module, 'earlier high', file, function,"
                       " line, thread FROM entries WHERE id = 8; DELETE FROM entries WHERE id <= 8");
     },
     ""},
};

void PrintTo(const AsideState& state, std::ostream* out) {
    *out << state.name;
}

class AsideStateTest : public LogSetAsideTest, public ::testing::WithParamInterface<AsideState> {
protected:
    void TearDown() override {
        SlowSqlite::failPage(0);
        SlowSqlite::uninstall();
        LogSetAsideTest::TearDown();
    }
};

TEST_P(AsideStateTest, NeverKeepsTheLogFromTheDisk) {
    makeSetAside("100", 8, "earlier");
    GetParam().make(aside("100"));
    ::testing::internal::CaptureStderr();
    const Logger logger("com.example.new");
    for (int run = 0; run < 2; ++run) {
        Logger::setDatabaseFileURL(database());
        for (int i = 0; i < 500; ++i) logger.info("new " + std::to_string(run * 500 + i));
        Logger::flush();
        Logger::setDatabaseFileURL(folder / "elsewhere.sqlite");
    }
    Logger::setDatabaseFileURL(database());
    const std::vector<LogEntry> entries = Logger::entries();
    const std::string reported = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(reported.find("keeping the log in memory"), std::string::npos) << reported;
    EXPECT_EQ(testing::sqliteQuery(database(),
                                   "SELECT min(id), max(id), count(*) FROM entries WHERE module = "
                                   "'com.example.new'"),
              "1|1000|1000");
    std::vector<std::string> shown;
    for (const LogEntry& entry : entries)
        if (entry.module != "chronicle") shown.push_back(entry.text);
    ASSERT_GE(shown.size(), 1000u);
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(shown[shown.size() - 1000 + i], "new " + std::to_string(i));
    if (*GetParam().note) {
        EXPECT_EQ(notesWith(entries, GetParam().note).size(), 1u);
    } else {
        EXPECT_EQ(shown.size(), 1001u) << "the file's one row";
        EXPECT_TRUE(notesWith(entries, "could not be read").empty());
    }
}

INSTANTIATE_TEST_SUITE_P(States, AsideStateTest, ::testing::ValuesIn(kAsideStates),
                         [](const auto& info) { return std::string(info.param.name); });

// A read held in a file set aside (a disk that does not answer) holds up
// neither the writer nor a flush: the store's lock is not held meanwhile.
TEST_F(LogSetAsideTest, AReadHeldInAFileSetAsideHoldsUpNoWrite) {
    makeSetAside("100", 500, "earlier");
    const Logger logger("com.example.new");
    logger.info("before");
    Logger::flush();
    SlowSqlite::install(std::chrono::microseconds(0), "damaged-100");
    SlowSqlite::hold();
    auto read = std::async(std::launch::async, [] { return Logger::entries(); });
    const bool held = SlowSqlite::waitUntilHeld(std::chrono::seconds(10));
    auto written = std::async(std::launch::async, [&] {
        for (int i = 0; i < 100; ++i) logger.info("during " + std::to_string(i));
        Logger::flush();
    });
    const bool flushed = written.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    const std::string stored =
        testing::sqliteQuery(database(), "SELECT count(*) FROM entries WHERE text LIKE 'during %'");
    SlowSqlite::release();
    written.get();
    const std::vector<LogEntry> entries = read.get();
    SlowSqlite::uninstall();
    ASSERT_TRUE(held);
    EXPECT_TRUE(flushed) << "the flush waited for the read";
    EXPECT_EQ(stored, "100");
    // The read shows the log as it was when it began.
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(entries.back().text, "before");
    EXPECT_EQ(entries.size(), 501u);
}

// A WAL under the log database's name with no database and no record of a
// move (a database removed by hand after a kill, twice, or another
// database's WAL) is folded into nothing: the file set aside keeps all its
// entries, and the log says where the WAL went.
struct StrayWal {
    const char* name;
    // Leaves a WAL and its shared-memory file under `database`'s name, with no database.
    void (*make)(const fs::path& database);
    int rounds;
};

// Entries logged to `database` that stay in its WAL (a shell held a read),
// then the database removed by hand.
void walOfADatabaseRemovedByHand(const fs::path& database) {
    Logger::setDatabaseFileURL(database);
    const Logger logger("com.example.removed");
    logger.info("removed 0");
    Logger::flush();
    OutsideReader shell(database);
    EXPECT_TRUE(shell.holding()) << shell.answer();
    for (int i = 1; i < 2015; ++i) logger.info("removed " + std::to_string(i));
    Logger::setDatabaseFileURL(database.parent_path() / "elsewhere.sqlite");
    fs::remove(database);
    EXPECT_GT(fs::file_size(database.string() + "-wal"), 0u);
}

// The WAL of a database of pages of 1,024 bytes, written while it was open.
void walOfAnotherPageSize(const fs::path& database) {
    const fs::path other = database.parent_path() / "other.sqlite";
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(other.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db,
                           "PRAGMA page_size=1024; PRAGMA journal_mode=WAL; CREATE TABLE entries (id INTEGER PRIMARY"
                           " KEY, text TEXT); WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE"
                           " x < 500) INSERT INTO entries (text) SELECT hex(randomblob(100)) FROM n",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    for (const char* companion : {"-wal", "-shm"})
        fs::copy_file(other.string() + companion, database.string() + companion);
    sqlite3_close(db);
}

const StrayWal kStrayWals[] = {
    {"OfADatabaseRemovedByHand", walOfADatabaseRemovedByHand, 1},
    {"OfTwoDatabasesRemovedByHand", walOfADatabaseRemovedByHand, 2},
    {"OfAnotherPageSize", walOfAnotherPageSize, 1},
};

void PrintTo(const StrayWal& stray, std::ostream* out) {
    *out << stray.name;
}

class StrayWalTest : public LogSetAsideTest, public ::testing::WithParamInterface<StrayWal> {};

TEST_P(StrayWalTest, IsFoldedIntoNoFileAndSaid) {
    makeSetAside("100", 3000, "earlier");
    ::testing::internal::CaptureStderr();
    for (int round = 0; round < GetParam().rounds; ++round) {
        GetParam().make(database());
        ASSERT_FALSE(HasFailure());
        Logger::setDatabaseFileURL(database());
        Logger("com.example.after").info("after " + std::to_string(round));
        Logger::flush();
        ASSERT_FALSE(fs::exists(aside("100").string() + "-wal"));
        EXPECT_EQ(testing::sqliteQuery(aside("100"), "PRAGMA quick_check"), "ok");
        EXPECT_EQ(testing::sqliteQuery(aside("100"), "SELECT count(*) FROM entries"), "3000");
        // What the shell made beside it.
        for (const char* companion : {"-wal", "-shm"}) fs::remove(aside("100").string() + companion);
    }
    const std::vector<LogEntry> entries = Logger::entries();
    const std::string reported = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(shownTexts("com.example.aside").size(), 3000u);
    EXPECT_TRUE(shownTexts("com.example.removed").empty());
    // What a round before wrote went with the database removed by hand.
    EXPECT_EQ(shownTexts("com.example.after"),
              std::vector<std::string>{"after " + std::to_string(GetParam().rounds - 1)});
    EXPECT_TRUE(notesWith(entries, "lost").empty());
    EXPECT_EQ(notesWith(entries,
                        "logs.sqlite-wal was under the log database's name with no database and no move of "
                        "one: it was moved apart as logs.sqlite-wal.unowned-")
                  .size(),
              1u);
    EXPECT_EQ(notesWith(entries,
                        "logs.sqlite-shm was under the log database's name with no database and no move of "
                        "one: it was removed")
                  .size(),
              1u);
    std::size_t lines = 0;
    for (std::size_t at = 0;
         (at = reported.find("it was moved apart as logs.sqlite-wal.unowned-", at)) != std::string::npos; ++at)
        ++lines;
    EXPECT_EQ(lines, static_cast<std::size_t>(GetParam().rounds)) << reported;
    int apart = 0;
    for (const auto& entry : fs::directory_iterator(folder.path()))
        apart += entry.path().filename().string().starts_with("logs.sqlite-wal.unowned-");
    EXPECT_EQ(apart, GetParam().rounds);
}

INSTANTIATE_TEST_SUITE_P(Cases, StrayWalTest, ::testing::ValuesIn(kStrayWals),
                         [](const auto& info) { return std::string(info.param.name); });

// WALs of databases removed by hand, four times under a clock moved back and
// forth, beside one moved apart under a clock a day ahead: each is named
// after the newest there, and the two moved apart last are the two that stay.
TEST_F(LogSetAsideTest, WalsMovedApartUnderAMovedClockKeepTheTwoMovedLast) {
    const auto now =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    vitrine::testing::writeFile(folder / ("logs.sqlite-wal.unowned-" + std::to_string(now + 86'400)),
                                "moved apart under a clock a day ahead");
    ::testing::internal::CaptureStderr();
    for (const long long at : {now - 86'400, now + 3600, now - 2 * 86'400, now}) {
        orbis::Clock::setCurrent(
            std::make_shared<orbis::ManualClock>(bedrock::Date{static_cast<double>(at) - 978'307'200}));
        walOfADatabaseRemovedByHand(database());
        ASSERT_FALSE(HasFailure());
        Logger::setDatabaseFileURL(database());
        Logger("com.example.after").info("after");
        Logger::flush();
    }
    Logger::setDatabaseFileURL(folder / "elsewhere.sqlite");
    const std::string reported = ::testing::internal::GetCapturedStderr();
    std::vector<std::string> moved;
    const std::string said = "it was moved apart as ";
    for (std::size_t at = 0; (at = reported.find(said, at)) != std::string::npos; ++at)
        moved.push_back(reported.substr(at + said.size(), reported.find(',', at) - at - said.size()));
    ASSERT_EQ(moved.size(), 4u) << reported;
    std::set<std::string> apart;
    for (const auto& entry : fs::directory_iterator(folder.path()))
        if (entry.path().filename().string().starts_with("logs.sqlite-wal.unowned-"))
            apart.insert(entry.path().filename().string());
    EXPECT_EQ(apart, (std::set<std::string>{moved[2], moved[3]})) << reported;
}

// Damage a read passes over: the note says how many entries it lost and
// between which ids, on leaves or under an interior page of the table.
struct DamagedPlace {
    const char* name;
    bool interior;
};

void PrintTo(const DamagedPlace& place, std::ostream* out) {
    *out << place.name;
}

class DamageCountTest : public LogSetAsideTest, public ::testing::WithParamInterface<DamagedPlace> {};

TEST_P(DamageCountTest, TheNoteCountsTheEntriesLostAndNamesTheirIds) {
    const Logger logger("com.example.aside");
    constexpr int kCount = 20'000;
    for (int i = 0; i < kCount; ++i) logger.info("entry " + std::to_string(i));
    Logger::setDatabaseFileURL(folder / "elsewhere.sqlite");
    // A leaf in the middle, or an interior page below the root (neither the
    // first nor the last of them).
    const std::string pages = testing::sqliteQuery(
        database(), std::string("SELECT pageno FROM dbstat WHERE name = 'entries' AND ") +
                        (GetParam().interior ? "pagetype = 'internal' AND path LIKE '/___/'" : "pagetype = 'leaf'") +
                        " ORDER BY path");
    std::vector<int> candidates;
    for (std::size_t at = 0; at < pages.size();) {
        const std::size_t end = std::min(pages.find('\n', at), pages.size());
        candidates.push_back(std::stoi(pages.substr(at, end - at)));
        at = end + 1;
    }
    ASSERT_GE(candidates.size(), 3u) << pages;
    const int page = candidates[candidates.size() / 2];
    overwritePages(database(), page, 1);
    fs::rename(database(), aside("100"));

    ::testing::internal::CaptureStderr();
    Logger::setDatabaseFileURL(database());
    const std::vector<LogEntry> entries = Logger::entries();
    ::testing::internal::GetCapturedStderr();
    // Entry "entry <n>" has id n + 1.
    std::vector<int> missing;
    std::set<int> shown;
    for (const LogEntry& entry : entries)
        if (entry.module == logger.module()) shown.insert(std::stoi(entry.text.substr(6)));
    for (int n = 0; n < kCount; ++n)
        if (!shown.count(n)) missing.push_back(n + 1);
    ASSERT_FALSE(missing.empty());
    ASSERT_TRUE(shown.count(0) && shown.count(kCount - 1));

    const std::vector<LogEntry> notes = notesWith(entries, "entries on its damaged pages are lost");
    ASSERT_EQ(notes.size(), 1u);
    const std::string count = std::to_string(missing.size());
    EXPECT_NE(notes[0].text.find("is damaged: " + count + " entries"), std::string::npos) << notes[0].text;
    ASSERT_TRUE(notes[0].userInfo);
    auto number = [&](const char* key) {
        const bedrock::Value* value = notes[0].userInfo->find(key);
        return value ? value->asInteger().value_or(-1) : -1;
    };
    EXPECT_EQ(number("lost"), static_cast<std::int64_t>(missing.size()));
    EXPECT_EQ(number("firstLostId"), missing.front());
    EXPECT_EQ(number("lastLostId"), missing.back());
    if (missing.back() - missing.front() + 1 == static_cast<int>(missing.size())) {
        const std::string ids = "(ids " + std::to_string(missing.front()) + "-" + std::to_string(missing.back()) + ")";
        EXPECT_NE(notes[0].text.find(ids), std::string::npos) << notes[0].text;
    }
}

// Damage between the log's last rows and rows of ids far above them (another
// program's, or damage read as ids): the ids between stand for far more
// entries than the file's pages could hold, so the note counts at most as
// many as they could (a page of 4 KiB holds at most 215 rows); and the read
// ends in a time the file's size bounds, not the ids', with the rows past
// the damage shown.
TEST_F(LogSetAsideTest, TheLostCountIsCutToWhatTheFilesPagesCouldHold) {
    const Logger logger("com.example.aside");
    constexpr int kCount = 2000;
    constexpr int kFar = 200;
    constexpr std::int64_t kFarId = std::int64_t{1} << 61;
    for (int i = 0; i < kCount; ++i) logger.info("entry " + std::to_string(i));
    Logger::setDatabaseFileURL(folder / "elsewhere.sqlite");
    sqliteExecute(database(), "WITH RECURSIVE n(k) AS (SELECT 0 UNION ALL SELECT k + 1 FROM n WHERE k < " +
                                  std::to_string(kFar - 1) +
                                  ") INSERT INTO entries (id, identifier, date, level, module, text, file, function,"
                                  " line, thread) SELECT " +
                                  std::to_string(kFarId) +
                                  " + k, 'far ' || k, date, level, 'com.example.far', 'far ' || k, file,"
                                  " function, line, thread FROM n, entries WHERE entries.id = " +
                                  std::to_string(kCount));
    // The leaf that holds the first of the far rows, and the rows up to its end.
    const std::string leaves = testing::sqliteQuery(
        database(), "SELECT pageno, ncell FROM dbstat WHERE name = 'entries' AND pagetype = 'leaf' ORDER BY path");
    int page = 0;
    int rows = 0;
    for (std::size_t at = 0; at < leaves.size() && page == 0;) {
        const std::size_t end = std::min(leaves.find('\n', at), leaves.size());
        const std::string line = leaves.substr(at, end - at);
        rows += std::stoi(line.substr(line.find('|') + 1));
        if (rows > kCount) page = std::stoi(line);
        at = end + 1;
    }
    ASSERT_GT(page, 0) << leaves;
    ASSERT_LT(rows, kCount + kFar) << "far rows on the leaves after it";
    overwritePages(database(), page, 1);
    // The query's read-only connection left an empty WAL beside the file.
    const fs::path wal = database().string() + "-wal";
    if (fs::exists(wal)) {
        ASSERT_EQ(fs::file_size(wal), 0u);
    }
    for (const char* companion : {"-wal", "-shm"}) fs::remove(database().string() + companion);
    fs::rename(database(), aside("100"));

    Logger::setDatabaseFileURL(database());
    const auto start = std::chrono::steady_clock::now();
    const std::vector<LogEntry> entries = Logger::entries();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    EXPECT_EQ(shownTexts("com.example.far").size(), static_cast<std::size_t>(kCount + kFar - rows));
    const std::vector<LogEntry> notes = notesWith(entries, "entries on its damaged pages are lost");
    ASSERT_EQ(notes.size(), 1u);
    ASSERT_TRUE(notes[0].userInfo);
    const bedrock::Value* lost = notes[0].userInfo->find("lost");
    ASSERT_TRUE(lost);
    const std::int64_t count = lost->asInteger().value_or(-1);
    EXPECT_GT(count, 0);
    EXPECT_LE(count, std::int64_t{pageCount(aside("100"))} * 215);
    EXPECT_NE(notes[0].text.find("is damaged: at most " + std::to_string(count) + " entries"), std::string::npos)
        << notes[0].text;
    EXPECT_NE(notes[0].text.find("(ids among "), std::string::npos) << notes[0].text;
    EXPECT_EQ(notesWith(entries, "could not be read").size(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Places, DamageCountTest,
                         ::testing::Values(DamagedPlace{"Leaf", false}, DamagedPlace{"InteriorPage", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A file set aside whose WAL can neither be folded in nor read through a
// shared-memory file (a full disk): a read holds it alone while it lasts.
// A second read of the process waits for it once, for the bound, and then
// says what it could not read rather than wait again.
TEST_F(LogSetAsideTest, ASecondReadWaitsForAFileHeldAloneOnceThenSaysWhy) {
    constexpr int kEach = 1000;
    constexpr std::chrono::seconds kWait{3};
    const Logger logger("com.example.aside");
    setAsideWithItsWal(logger, false, kEach);
    ASSERT_FALSE(HasFailure());
    vitrine::testing::SmallDisk disk(folder / "small", 8 << 20, 64);
    if (!disk.mounted()) GTEST_SKIP() << "mounting a tmpfs needs root";
    const fs::path cramped = folder / "small" / "logs.sqlite";
    for (const char* companion : {"", "-wal"})
        fs::copy_file(aside("100").string() + companion, cramped.string() + ".damaged-100" + companion);
    disk.fillCompletely();
    detail::LogStore::shared().setSetAsideWait(kWait);
    ::testing::internal::CaptureStderr();
    Logger::setDatabaseFileURL(cramped);

    // The first read stops at its first entry until the second returned, or
    // for twice the bound at most: a second read that waited twice finds the
    // file free and reads it whole.
    std::promise<void> holding;
    std::promise<void> secondDone;
    std::shared_future<void> second = secondDone.get_future().share();
    bool guardEnded = false;
    auto first = std::async(std::launch::async, [&] {
        int shown = 0;
        Logger::eachEntry([&](LogEntry&& entry) {
            if (entry.module != logger.module()) return;
            if (shown++ == 0) {
                holding.set_value();
                guardEnded = second.wait_for(2 * kWait) == std::future_status::timeout;
            }
        });
        return shown;
    });
    ASSERT_EQ(holding.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
    const std::vector<LogEntry> entries = Logger::entries();
    secondDone.set_value();
    const int firstShown = first.get();
    Logger::setDatabaseFileURL(database());
    detail::LogStore::shared().setSetAsideWait(detail::LogStore::kSetAsideWait);
    ::testing::internal::GetCapturedStderr();

    EXPECT_FALSE(guardEnded) << "the second read waited more than the bound";
    EXPECT_EQ(firstShown, 2 * kEach);
    std::size_t secondShown = 0;
    for (const LogEntry& entry : entries) secondShown += entry.module == logger.module() ? 1 : 0;
    EXPECT_EQ(secondShown, 0u);
    const std::vector<LogEntry> notes = notesWith(entries, "could not be read to its end");
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_NE(notes[0].text.find(".damaged-100"), std::string::npos) << notes[0].text;
    EXPECT_NE(notes[0].text.find("another read of this process held it"), std::string::npos) << notes[0].text;
}

// A log whose ids jump (1 to `low`, then 2^61 on: another program's rows, or
// damage read as ids), damaged on the leaf that holds the jump and on the
// third leaf after it: every row on a sound leaf is shown, the two leaves
// between included, and the note counts no more than the two damaged leaves
// could hold.
struct JumpedLog {
    const char* name;
    int low;
    int high;
};

void PrintTo(const JumpedLog& log, std::ostream* out) {
    *out << log.name;
}

class JumpedLogTest : public LogSetAsideTest, public ::testing::WithParamInterface<JumpedLog> {};

TEST_P(JumpedLogTest, EveryRowOnASoundLeafIsShownAndTheLossBoundedByTheDamagedLeaves) {
    const JumpedLog log = GetParam();
    const std::string module = "com.example.jump";
    Logger(module).info("row 1");
    Logger::setDatabaseFileURL(folder / "elsewhere.sqlite");
    const std::string columns =
        " INSERT INTO entries (id, identifier, date, level, module, text, user_info, file, function, line, thread)"
        " SELECT ";
    const std::string values = ", 'row ' || k, k, 'info', '" + module +
                               "', 'row ' || k, '{\\\"padding\\\":\\\"' || replace(hex(zeroblob(110)), '0', 'p') ||"
                               " '\\\"}', 'Jump.cpp', 'f', 1, 'main' FROM n";
    sqliteExecute(database(), "WITH RECURSIVE n(k) AS (SELECT 2 UNION ALL SELECT k + 1 FROM n WHERE k < " +
                                  std::to_string(log.low) + ")" + columns + "k" + values +
                                  "; WITH RECURSIVE n(k) AS (SELECT 0 UNION ALL SELECT k + 1 FROM n WHERE k < " +
                                  std::to_string(log.high - 1) + ")" + columns + std::to_string(std::int64_t{1} << 61) +
                                  " + k" + values + "; PRAGMA wal_checkpoint(TRUNCATE)");
    // The leaves in the order of their ids, and the one that holds the first far row.
    const std::string leaves = testing::sqliteQuery(
        database(), "SELECT pageno, ncell FROM dbstat WHERE name = 'entries' AND pagetype = 'leaf' ORDER BY path");
    std::vector<std::pair<int, int>> pages;
    for (std::size_t at = 0; at < leaves.size();) {
        const std::size_t end = std::min(leaves.find('\n', at), leaves.size());
        const std::string line = leaves.substr(at, end - at);
        pages.emplace_back(std::stoi(line), std::stoi(line.substr(line.find('|') + 1)));
        at = end + 1;
    }
    std::size_t jump = 0;
    for (int rows = 0; jump < pages.size() && (rows += pages[jump].second) <= log.low;) ++jump;
    ASSERT_LT(jump + 3, pages.size()) << leaves;
    int lost = 0;
    for (const std::size_t leaf : {jump, jump + 3}) {
        overwritePages(database(), pages[leaf].first, 1);
        lost += pages[leaf].second;
    }
    for (const char* companion : {"-wal", "-shm"}) fs::remove(database().string() + companion);
    fs::rename(database(), aside("100"));

    Logger::setDatabaseFileURL(database());
    std::int64_t shown = 0;
    std::vector<LogEntry> notes;
    Logger::eachEntry([&](LogEntry&& entry) {
        if (entry.module == module) ++shown;
        if (entry.module == "chronicle") notes.push_back(std::move(entry));
    });
    EXPECT_EQ(shown, log.low + log.high - lost);
    EXPECT_TRUE(notesWith(notes, "could not be read").empty());
    const std::vector<LogEntry> damage = notesWith(notes, "entries on its damaged pages are lost");
    ASSERT_EQ(damage.size(), 1u);
    ASSERT_TRUE(damage[0].userInfo);
    const bedrock::Value* count = damage[0].userInfo->find("lost");
    ASSERT_TRUE(count);
    EXPECT_GE(count->asInteger().value_or(-1), lost) << damage[0].text;
    EXPECT_LE(count->asInteger().value_or(-1), 2 * (kPageSize / 19)) << damage[0].text;
}

INSTANTIATE_TEST_SUITE_P(Logs, JumpedLogTest,
                         ::testing::Values(JumpedLog{"FourHundredRows", 200, 200},
                                           JumpedLog{"FullLog", 125'000, 125'005}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace chronicle
