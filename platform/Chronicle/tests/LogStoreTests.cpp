#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "../src/LogStore.hpp"
#include "Chronicle/Logger.hpp"
#include "Chronicle/Redaction.hpp"
#include "LogTestSupport.hpp"
#include "ReadOnlyFolder.hpp"
#include "SlowSqlite.hpp"
#include "SmallDisk.hpp"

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
using vitrine::testing::writeFile;

class LogStoreTest : public testing::LogTest {};

TEST_F(LogStoreTest, FlushLeavesEveryEntryInTheSingleDatabaseFile) {
    const Logger logger("com.example.durable");
    for (int i = 0; i < 1000; ++i) logger.debug("entry " + std::to_string(i));
    Logger::flush();

    EXPECT_EQ(testing::sqliteQuery(database(), "SELECT count(*) FROM entries"), "1000");
    EXPECT_EQ(testing::sqliteQuery(database(), "SELECT text FROM entries ORDER BY id DESC LIMIT 1"), "entry 999");
    EXPECT_EQ(testing::sqliteQuery(database(), "PRAGMA journal_mode"), "wal");

    // A copy of the database file alone (as the log export makes) holds it all.
    fs::create_directory(folder / "copy");
    fs::copy_file(database(), folder / "copy" / "logs.sqlite");
    EXPECT_EQ(testing::sqliteQuery(folder / "copy" / "logs.sqlite", "SELECT count(*) FROM entries"), "1000");
}

TEST_F(LogStoreTest, EntriesStayInTheDatabaseTheyWereLoggedTo) {
    const Logger logger("com.example.moved");
    logger.info("first");
    Logger::setDatabaseFileURL(folder / "second.sqlite");
    EXPECT_EQ(Logger::databaseFileURL(), folder / "second.sqlite");
    logger.info("second");
    Logger::flush();

    EXPECT_EQ(testing::sqliteQuery(database(), "SELECT text FROM entries"), "first");
    EXPECT_EQ(testing::sqliteQuery(folder / "second.sqlite", "SELECT text FROM entries"), "second");
}

TEST(LogStoreLocation, TheDefaultDatabaseIsInTheLogsFolderOfTheDataRoot) {
    Logger::setDatabaseFileURL(std::nullopt);
    EXPECT_EQ(Logger::databaseFileURL(), vitrine::testing::dataRoot() / "Library" / "Logs" / "logs.sqlite");
}

// How a database can be unusable; each makes the path at `database`.
const struct UnusableCase {
    const char* name;
    void (*make)(const fs::path& database);
} kUnusable[] = {
    {"FolderIsAFile", [](const fs::path& database) { writeFile(database.parent_path(), "x"); }},
    {"PathIsAFolder", [](const fs::path& database) { fs::create_directories(database); }},
};

class UnusableDatabaseTest : public ::testing::TestWithParam<UnusableCase> {
protected:
    void TearDown() override { Logger::setDatabaseFileURL(std::nullopt); }
    fs::path databasePath() const {
        return std::string(GetParam().name) == "FolderIsAFile" ? folder / "blocker" / "logs.sqlite"
                                                               : folder / "logs.sqlite";
    }
    vitrine::testing::TemporaryDirectory folder;
};

TEST_P(UnusableDatabaseTest, TheLogGoesOnInMemoryAndTheProblemIsReportedOnce) {
    GetParam().make(databasePath());
    ::testing::internal::CaptureStderr();
    Logger::setDatabaseFileURL(databasePath());
    const Logger logger("com.example.memory");
    logger.info("one");
    Logger::flush();
    logger.error("two, with \"quotes\"");
    std::vector<LogEntry> entries = Logger::entries();
    logger.fault("three");
    Logger::flush();
    std::string reported = ::testing::internal::GetCapturedStderr();

    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].text, "one");
    EXPECT_EQ(entries[1].text, "two, with \"quotes\"");
    EXPECT_EQ(Logger::entries().size(), 3u);

    EXPECT_NE(reported.find(databasePath().string()), std::string::npos) << reported;
    EXPECT_NE(reported.find("keeping the log in memory"), std::string::npos) << reported;
    EXPECT_EQ(std::count(reported.begin(), reported.end(), '\n'), 1) << reported;

    Logger::exportLogsToCSVFile(folder / "logs.csv");
    std::string csv = readFile(folder / "logs.csv");
    EXPECT_NE(csv.find(",\"two, with \"\"quotes\"\"\","), std::string::npos) << csv;
    auto exported = Logger::exportJSON({});
    ASSERT_TRUE(exported);
    EXPECT_EQ(exported->identifiers.size(), 3u);
}

INSTANTIATE_TEST_SUITE_P(Cases, UnusableDatabaseTest, ::testing::ValuesIn(kUnusable),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(LogStoreTest, TheMemoryLogKeepsTheMostRecentEntries) {
    writeFile(folder / "blocker", "x");
    ::testing::internal::CaptureStderr();
    Logger::setDatabaseFileURL(folder / "blocker" / "logs.sqlite");
    const Logger logger("com.example.memory");
    constexpr int kLogged = 10'000 + 25;
    for (int i = 0; i < kLogged; ++i) logger.debug(std::to_string(i));
    std::vector<LogEntry> entries = Logger::entries();
    ::testing::internal::GetCapturedStderr();

    // The oldest 25 were dropped, which a note says first.
    ASSERT_EQ(entries.size(), 10'001u);
    EXPECT_EQ(entries.front().module, "chronicle");
    EXPECT_TRUE(entries.front().text.starts_with("Dropped 25 log entries: the log database could not take them"))
        << entries.front().text;
    EXPECT_EQ(entries[1].text, "25");
    EXPECT_EQ(entries.back().text, std::to_string(kLogged - 1));
}

// The texts of the entries one logger left in a database, in stored order.
std::vector<std::string> storedTexts(const fs::path& database, const std::string& module) {
    std::string lines =
        testing::sqliteQuery(database, "SELECT text FROM entries WHERE module = '" + module + "' ORDER BY id");
    std::vector<std::string> texts;
    for (std::size_t at = 0; at < lines.size();) {
        std::size_t end = std::min(lines.find('\n', at), lines.size());
        texts.push_back(lines.substr(at, end - at));
        at = end + 1;
    }
    return texts;
}

// The texts of the entries one logger logged, as reads show them.
std::vector<std::string> shownTexts(const std::string& module) {
    std::vector<std::string> texts;
    for (LogEntry& entry : Logger::entries())
        if (entry.module == module) texts.push_back(std::move(entry.text));
    return texts;
}

// A log database on a disk of its own of `bytes` (a tmpfs: needs root).
struct LogOnASmallDisk {
    explicit LogOnASmallDisk(std::size_t bytes) : disk(folder / "disk", bytes) {}
    vitrine::testing::TemporaryDirectory folder;
    vitrine::testing::SmallDisk disk;
    const fs::path database = folder / "disk" / "logs.sqlite";
};

// A moment of full disk does not take the log off disk: what is logged
// meanwhile waits (and an export made meanwhile holds the older history
// too), and once there is room every entry is in the database, in order,
// without a flush, followed by a note of the outage.
TEST(LogStoreFullDisk, EntriesLoggedWhileTheDiskIsFullReachTheDatabaseOnceThereIsRoom) {
    vitrine::testing::TemporaryDirectory folder;
    vitrine::testing::SmallDisk disk(folder / "disk", 1024 * 1024);
    if (!disk.mounted()) GTEST_SKIP() << "mounting a tmpfs needs root";
    const fs::path database = folder / "disk" / "logs.sqlite";
    ::testing::internal::CaptureStderr();
    Logger::setDatabaseFileURL(database);
    const Logger logger("com.example.fulldisk");
    std::vector<std::string> logged;
    auto log = [&](const std::string& text) {
        logger.info(text, Dictionary{{"padding", std::string(2000, 'p')}});
        logged.push_back(text);
    };
    for (int i = 0; i < 50; ++i) log("before " + std::to_string(i));
    Logger::flush();

    disk.fillLeaving(0);
    for (int i = 0; i < 30; ++i) log("while full " + std::to_string(i));
    const std::vector<LogEntry> meanwhile = Logger::entries();
    Logger::exportLogsToCSVFile(folder / "export.csv");
    EXPECT_EQ(storedTexts(database, logger.module()).size(), 50u) << "the disk was full";
    ASSERT_EQ(meanwhile.size(), logged.size());
    for (std::size_t i = 0; i < logged.size(); ++i) EXPECT_EQ(meanwhile[i].text, logged[i]);
    const std::string csv = readFile(folder / "export.csv");
    EXPECT_NE(csv.find(",before 0,"), std::string::npos);
    EXPECT_NE(csv.find(",while full 29,"), std::string::npos);

    disk.empty();
    for (int i = 0; i < 5; ++i) log("after " + std::to_string(i));
    // The writer tries again by itself.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (storedTexts(database, logger.module()).size() < logged.size() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(storedTexts(database, logger.module()), logged);
    Logger::flush();
    const std::string reported = ::testing::internal::GetCapturedStderr();
    Logger::setDatabaseFileURL(std::nullopt);

    EXPECT_NE(reported.find("database or disk is full"), std::string::npos) << reported;
    EXPECT_NE(reported.find("written again"), std::string::npos) << reported;
    EXPECT_EQ(std::count(reported.begin(), reported.end(), '\n'), 2) << reported;
    const std::vector<std::string> notes = storedTexts(database, "chronicle");
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_NE(notes[0].find("could not be written for"), std::string::npos) << notes[0];
}

// A database that cannot be opened is tried again: once it can be, it
// holds everything logged since, in order.
TEST(LogStoreReopen, ADatabaseThatCannotBeOpenedIsTriedAgainLater) {
    vitrine::testing::TemporaryDirectory folder;
    writeFile(folder / "logs", "not a folder");
    const fs::path database = folder / "logs" / "logs.sqlite";
    ::testing::internal::CaptureStderr();
    Logger::setDatabaseFileURL(database);
    const Logger logger("com.example.reopen");
    logger.info("one");
    EXPECT_EQ(Logger::entries().size(), 1u);
    logger.info("two");
    Logger::flush();

    fs::remove(folder / "logs");
    fs::create_directory(folder / "logs");
    logger.info("three");
    Logger::flush();
    const std::string reported = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(storedTexts(database, logger.module()), (std::vector<std::string>{"one", "two", "three"}));
    Logger::setDatabaseFileURL(std::nullopt);
    EXPECT_NE(reported.find("keeping the log in memory"), std::string::npos) << reported;
}

// A burst larger than what may wait for the database, on a disk with room:
// every entry is written, and no note of loss.
TEST_F(LogStoreTest, ABurstOnAHealthyDiskIsWrittenWhole) {
    constexpr int kThreads = 4;
    constexpr int kEach = 10'000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t] {
            const Logger logger("com.example.burst");
            for (int i = 0; i < kEach; ++i) logger.info(std::to_string(t) + " " + std::to_string(i));
        });
    for (std::thread& thread : threads) thread.join();
    Logger::flush();

    EXPECT_EQ(testing::sqliteQuery(database(), "SELECT count(*) FROM entries WHERE module = 'com.example.burst'"),
              std::to_string(kThreads * kEach));
    EXPECT_EQ(testing::sqliteQuery(database(), "SELECT count(*) FROM entries WHERE module = 'chronicle'"), "0");
    EXPECT_EQ(Logger::entries().size(), static_cast<std::size_t>(kThreads * kEach));
}

// The files set aside beside a database.
std::vector<fs::path> setAside(const fs::path& database) {
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(database.parent_path())) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with(database.filename().string() + ".damaged-") && !name.ends_with("-wal") &&
            !name.ends_with("-shm"))
            found.push_back(entry.path());
    }
    return found;
}

std::set<std::string> names(const std::vector<fs::path>& files) {
    std::set<std::string> found;
    for (const fs::path& file : files) found.insert(file.filename().string());
    return found;
}

// The name a note of the log gives the file it set aside.
std::string nameSetAside(const std::string& note) {
    const std::string before = "set aside as ";
    const std::size_t at = note.find(before);
    if (at == std::string::npos) return "";
    const std::size_t start = at + before.size();
    return note.substr(start, note.find(' ', start) - start);
}

// How a log database is damaged on disk, between two runs.
const struct Damage {
    const char* name;
    const char* reason;  // as SQLite names it
    void (*make)(const fs::path& database);
    // The pages still readable afterwards, of `pages`.
    int (*readablePages)(int pages);
} kDamage[] = {
    {"HeaderOverwritten", "file is not a database",
     [](const fs::path& database) {
         std::string bytes = readFile(database);
         std::fill_n(bytes.begin(), 100, 'x');
         writeFile(database, bytes);
     },
     [](int) { return 0; }},
    {"CutToHalf", "malformed",
     [](const fs::path& database) {
         fs::resize_file(database, static_cast<std::uintmax_t>(pageCount(database) / 2) * kPageSize);
     },
     [](int pages) { return pages / 2; }},
};

void PrintTo(const Damage& damage, std::ostream* out) {
    *out << damage.name;
}

class DamagedDatabaseTest : public testing::LogTest, public ::testing::WithParamInterface<Damage> {};

// A damaged database is set aside as it was and a new one made: what can still
// be read of it is read where it is and comes first, the run's entries follow
// in the new one (and an export made in the run holds them), and the next
// run's join them.
TEST_P(DamagedDatabaseTest, IsSetAsideAndANewOneKeepsTheLog) {
    const Logger logger("com.example.damage");
    for (int i = 0; i < 2000; ++i) logger.info("earlier run " + std::to_string(i), Dictionary{{"n", i}});
    Logger::setDatabaseFileURL(folder / "elsewhere.sqlite");  // the earlier run ends
    const int readable = rowsOnLeafPages(database(), 1, GetParam().readablePages(pageCount(database())));
    GetParam().make(database());
    const std::string damaged = readFile(database());

    ::testing::internal::CaptureStderr();
    Logger::setDatabaseFileURL(database());
    logger.info("this run 1");
    logger.info("this run 2");
    Logger::exportLogsToCSVFile(folder / "export.csv");
    Logger::setDatabaseFileURL(folder / "elsewhere.sqlite");
    const std::string reported = ::testing::internal::GetCapturedStderr();
    Logger::setDatabaseFileURL(database());
    logger.info("next run");
    Logger::flush();

    EXPECT_EQ(storedTexts(database(), logger.module()),
              (std::vector<std::string>{"this run 1", "this run 2", "next run"}));
    std::vector<std::string> stored = shownTexts(logger.module());
    ASSERT_EQ(stored.size(), static_cast<std::size_t>(readable) + 3);
    for (int i = 0, last = -1; i < readable; ++i) {
        ASSERT_TRUE(stored[i].starts_with("earlier run ")) << stored[i];
        const int n = std::stoi(stored[i].substr(12));
        EXPECT_GT(n, last);
        last = n;
    }
    EXPECT_EQ(std::vector<std::string>(stored.begin() + readable, stored.end()),
              (std::vector<std::string>{"this run 1", "this run 2", "next run"}));
    const std::vector<std::string> notes = storedTexts(database(), "chronicle");
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_NE(notes[0].find("is damaged"), std::string::npos) << notes[0];
    EXPECT_NE(notes[0].find(GetParam().reason), std::string::npos) << notes[0];
    EXPECT_EQ(std::count(reported.begin(), reported.end(), '\n'), 1) << reported;
    EXPECT_NE(reported.find("set aside as logs.sqlite.damaged-"), std::string::npos) << reported;
    const std::string csv = readFile(folder / "export.csv");
    EXPECT_NE(csv.find(",this run 2,"), std::string::npos) << csv;
    EXPECT_EQ(csv.find("earlier run") != std::string::npos, readable > 0);

    const std::vector<fs::path> aside = setAside(database());
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(aside[0].filename(), nameSetAside(notes[0]));
    EXPECT_TRUE(readFile(aside[0]) == damaged) << "the file set aside is the damaged one, as it was";
}

INSTANTIATE_TEST_SUITE_P(Cases, DamagedDatabaseTest, ::testing::ValuesIn(kDamage),
                         [](const auto& info) { return std::string(info.param.name); });

// Room left on the disk when damage is found in a log in use.
const struct RoomLeft {
    const char* name;
    std::size_t bytes;
} kRoomLeft[] = {{"None", 0}, {"40KiB", 40 * 1024}, {"128KiB", 128 * 1024}};

void PrintTo(const RoomLeft& room, std::ostream* out) {
    *out << room.name;
}

class DamageOnAFullDiskTest : public ::testing::TestWithParam<RoomLeft> {};

// Damage found while the disk has little or no room: the file set aside is
// read where it is, which takes no room, so every read shows each entry that
// can still be read, exactly once, and what was logged meanwhile; and so do
// the reads once some room comes back, which what waited takes in the new
// database.
TEST_P(DamageOnAFullDiskTest, EveryReadShowsWhatCanStillBeRead) {
    LogOnASmallDisk small(16 * 1024 * 1024);
    if (!small.disk.mounted()) GTEST_SKIP() << "mounting a tmpfs needs root";
    const fs::path& database = small.database;
    vitrine::testing::SmallDisk& disk = small.disk;
    ::testing::internal::CaptureStderr();
    Logger::setDatabaseFileURL(database);
    const Logger logger("com.example.cramped");
    constexpr int kBefore = 6000;
    // More than the connection caches, so reads go to the disk.
    for (int i = 0; i < kBefore; ++i)
        logger.info("before " + std::to_string(i), Dictionary{{"padding", std::string(500, 'p')}});
    Logger::flush();
    // Pages written early, which the connection no longer holds.
    int first = pageCount(database) / 4;
    while (interiorPagesIn(database, first, first + 15)) ++first;
    const int lost = rowsOnLeafPages(database, first, first + 15);
    ASSERT_GT(lost, 0);
    std::vector<std::string> meanwhile;
    for (int i = 0; i < 50; ++i) {
        meanwhile.push_back("meanwhile " + std::to_string(i));
        logger.info(meanwhile.back());
    }
    Logger::flush();
    overwritePages(database, first, 16);
    disk.fillLeaving(GetParam().bytes);

    auto expectEveryReadableEntry = [&](const char* read, const std::vector<std::string>& last) {
        SCOPED_TRACE(read);
        std::vector<std::string> texts;
        for (LogEntry& entry : Logger::entries()) {
            EXPECT_EQ(entry.text.find("could not be read"), std::string::npos) << entry.text;
            if (entry.module == logger.module()) texts.push_back(entry.text);
        }
        ASSERT_GE(texts.size(), last.size());
        EXPECT_EQ(std::vector<std::string>(texts.end() - static_cast<std::ptrdiff_t>(last.size()), texts.end()), last);
        const std::size_t before = texts.size() - last.size();
        EXPECT_GE(before, static_cast<std::size_t>(kBefore - lost));
        for (std::size_t i = 0, previous = 0; i < before; ++i) {
            ASSERT_TRUE(texts[i].starts_with("before ")) << texts[i];
            const std::size_t n = std::stoul(texts[i].substr(7)) + 1;
            ASSERT_GT(n, previous) << "in order, each once";
            previous = n;
        }
    };
    expectEveryReadableEntry("finding the damage", meanwhile);
    expectEveryReadableEntry("next", meanwhile);
    logger.info("cramped");
    meanwhile.push_back("cramped");
    expectEveryReadableEntry("after one more", meanwhile);

    disk.empty();
    disk.fillLeaving(256 * 1024);
    logger.info("room again");
    meanwhile.push_back("room again");
    expectEveryReadableEntry("with room", meanwhile);
    Logger::flush();
    ::testing::internal::GetCapturedStderr();
    // What the damaged file could still take is shown from it; the rest waited for the new one.
    const std::vector<std::string> stored = storedTexts(database, logger.module());
    ASSERT_GE(stored.size(), 2u);
    EXPECT_EQ(std::vector<std::string>(stored.end() - 2, stored.end()),
              (std::vector<std::string>{"cramped", "room again"}));
    EXPECT_EQ(setAside(database).size(), 1u);
    Logger::setDatabaseFileURL(std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(Cases, DamageOnAFullDiskTest, ::testing::ValuesIn(kRoomLeft),
                         [](const auto& info) { return std::string(info.param.name); });

// A log opened when the disk has no room even for its shared-memory file:
// reads still show what it holds, then what waits.
TEST(LogStoreFullDisk, ALogThatCannotBeOpenedForWantOfRoomIsStillRead) {
    LogOnASmallDisk small(2 * 1024 * 1024);
    if (!small.disk.mounted()) GTEST_SKIP() << "mounting a tmpfs needs root";
    const fs::path& database = small.database;
    vitrine::testing::SmallDisk& disk = small.disk;
    const Logger logger("com.example.noroom");
    ::testing::internal::CaptureStderr();
    Logger::setDatabaseFileURL(database);
    logger.info("stored 1");
    logger.info("stored 2");
    Logger::setDatabaseFileURL(small.folder / "elsewhere.sqlite");  // the run ends
    disk.fillLeaving(0);
    Logger::setDatabaseFileURL(database);
    logger.info("waiting");
    const std::vector<std::string> shown = shownTexts(logger.module());
    disk.empty();
    Logger::setDatabaseFileURL(std::nullopt);
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(shown, (std::vector<std::string>{"stored 1", "stored 2", "waiting"}));
}

// A file set aside that cannot be read is said among the entries read; what
// can be read is still shown.
TEST_F(LogStoreTest, AFileSetAsideThatCannotBeReadIsSaidInTheRead) {
    const Logger logger("com.example.unreadable");
    logger.info("kept");
    fs::create_directory(folder / "logs.sqlite.damaged-100");
    std::vector<LogEntry> entries = Logger::entries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].module, "chronicle");
    EXPECT_NE(entries[0].text.find("logs.sqlite.damaged-100 could not be read"), std::string::npos) << entries[0].text;
    EXPECT_EQ(entries[1].text, "kept");
}

// Where 64 KiB of a log in use are overwritten: the first of its 16 pages, and
// which way to move off the tree's interior pages (whose loss takes whole
// subtrees, beyond what this test counts).
const struct DamagedPages {
    const char* name;
    int (*first)(int pages);
    int away;
} kDamagedPages[] = {
    {"Middle", [](int pages) { return pages / 2; }, 1},
    {"End", [](int pages) { return pages - 15; }, -1},
};

void PrintTo(const DamagedPages& pages, std::ostream* out) {
    *out << pages.name;
}

class DamageInsideTest : public testing::LogTest, public ::testing::WithParamInterface<DamagedPages> {};

// Pages overwritten inside a log in use: every read shows each entry that
// can still be read, from before the damage and after it; so does the next
// run, whose start finds the damage when no read did, and the database in
// use is sound again.
TEST_P(DamageInsideTest, EveryEntryThatCanStillBeReadStaysInView) {
    const Logger logger("com.example.inside");
    constexpr int kBefore = 20'000;
    constexpr int kAfter = 100;
    for (int i = 0; i < kBefore; ++i) logger.info("before " + std::to_string(i));
    Logger::flush();
    int first = GetParam().first(pageCount(database()));
    while (interiorPagesIn(database(), first, first + 15)) first += GetParam().away;
    const int lost = rowsOnLeafPages(database(), first, first + 15);
    ASSERT_GT(lost, 0);
    overwritePages(database(), first, 16);
    for (int i = 0; i < kAfter; ++i) logger.info("after " + std::to_string(i));
    Logger::flush();

    ::testing::internal::CaptureStderr();
    auto expectEveryReadableEntry = [&](const char* read, std::vector<std::string> last) {
        SCOPED_TRACE(read);
        std::vector<std::string> texts;
        for (LogEntry& entry : Logger::entries())
            if (entry.module == logger.module()) texts.push_back(entry.text);
        for (int i = kAfter - 1; i >= 0; --i) last.insert(last.begin(), "after " + std::to_string(i));
        ASSERT_GE(texts.size(), last.size());
        EXPECT_EQ(std::vector<std::string>(texts.end() - static_cast<std::ptrdiff_t>(last.size()), texts.end()), last);
        const std::size_t before = texts.size() - last.size();
        EXPECT_GE(before, static_cast<std::size_t>(kBefore - lost));
        for (std::size_t i = 0, previous = 0; i < before; ++i) {
            ASSERT_TRUE(texts[i].starts_with("before ")) << texts[i];
            const std::size_t n = std::stoul(texts[i].substr(7)) + 1;
            ASSERT_GT(n, previous) << "in order, each once";
            previous = n;
        }
    };
    expectEveryReadableEntry("first", {});
    expectEveryReadableEntry("second", {});
    Logger::setDatabaseFileURL(folder / "elsewhere.sqlite");  // the run ends
    Logger::setDatabaseFileURL(database());
    logger.info("next run");
    expectEveryReadableEntry("next run", {"next run"});
    ::testing::internal::GetCapturedStderr();

    EXPECT_EQ(testing::sqliteQuery(database(), "PRAGMA integrity_check"), "ok");
    EXPECT_EQ(setAside(database()).size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Cases, DamageInsideTest, ::testing::ValuesIn(kDamagedPages),
                         [](const auto& info) { return std::string(info.param.name); });

// Writes alone find damage too, before any read: the file is checked as it
// grows, and set aside.
TEST_F(LogStoreTest, DamageIsFoundWhileOnlyWriting) {
    const Logger logger("com.example.inside");
    for (int i = 0; i < 20'000; ++i) logger.info("before " + std::to_string(i));
    Logger::flush();
    int first = pageCount(database()) / 2;
    while (interiorPagesIn(database(), first, first + 15)) ++first;
    overwritePages(database(), first, 16);
    ::testing::internal::CaptureStderr();
    for (std::size_t i = 0; i < detail::LogStore::kCheckEvery; ++i) logger.info("after " + std::to_string(i));
    Logger::flush();
    const std::string reported = ::testing::internal::GetCapturedStderr();

    EXPECT_EQ(setAside(database()).size(), 1u);
    EXPECT_NE(reported.find("is damaged"), std::string::npos) << reported;
    EXPECT_EQ(testing::sqliteQuery(database(), "PRAGMA integrity_check"), "ok");
    // One line names the first problem and counts the rest; the note holds them all.
    EXPECT_EQ(std::count(reported.begin(), reported.end(), '\n'), 1) << reported;
    const std::string problems = testing::sqliteQuery(
        database(), "SELECT json_extract(user_info, '$.problems') FROM entries WHERE module = 'chronicle'");
    const auto lines = std::count(problems.begin(), problems.end(), '\n') + 1;
    ASSERT_GT(lines, 1) << problems;
    EXPECT_NE(reported.find("(Page "), std::string::npos) << reported;
    EXPECT_NE(reported.find(", and " + std::to_string(lines - 1) + " more)"), std::string::npos) << reported;
}

// Damage found in the middle of a run (here by a read of the staff export)
// sets the file aside too; what is logged next reaches a new one, and only the
// two set aside last stay.
TEST_F(LogStoreTest, DamageFoundWhileRunningSetsTheFileAsideAndKeepsOnlyTheNewest) {
    const Logger logger("com.example.damage");
    ::testing::internal::CaptureStderr();
    std::vector<std::string> movedTo;
    for (int round = 0; round < 3; ++round) {
        // More than the connection caches, so the read goes to the disk.
        for (int i = 0; i < 1000; ++i)
            logger.info("round " + std::to_string(round), Dictionary{{"padding", std::string(4000, 'p')}});
        Logger::flush();
        // Pages overwritten under the open connection, as a failing card would.
        std::string bytes = readFile(database());
        for (std::size_t at = 4096; at < bytes.size(); at += 4096) std::fill_n(bytes.begin() + at, 64, '\xff');
        writeFile(database(), bytes);
        Logger::exportLogsToCSVFile(folder / "export.csv");
        EXPECT_NE(readFile(folder / "export.csv").find("is damaged"), std::string::npos) << "round " << round;
        logger.info("after damage " + std::to_string(round));
        Logger::flush();
        EXPECT_EQ(storedTexts(database(), logger.module()),
                  std::vector<std::string>{"after damage " + std::to_string(round)});
        const std::vector<std::string> notes = storedTexts(database(), "chronicle");
        ASSERT_EQ(notes.size(), 1u);
        movedTo.push_back(nameSetAside(notes[0]));
    }
    const std::string reported = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::count(reported.begin(), reported.end(), '\n'), 3) << reported;
    EXPECT_EQ(names(setAside(database())), (std::set<std::string>{movedTo[1], movedTo[2]})) << "the last two";
}

// A kiosk whose clock starts behind: files set aside earlier are named for a
// later time. The file set aside now still stays, and the oldest goes.
TEST_F(LogStoreTest, TheFileSetAsideLastStaysWhateverTheClock) {
    const Logger logger("com.example.damage");
    logger.info("earlier run");
    Logger::setDatabaseFileURL(folder / "elsewhere.sqlite");
    const auto now =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    const std::string later = "logs.sqlite.damaged-" + std::to_string(now + 86'400);
    const std::string latest = "logs.sqlite.damaged-" + std::to_string(now + 2 * 86'400);
    writeFile(folder / later, "set aside by an earlier run");
    writeFile(folder / (later + "-wal"), "its log");
    writeFile(folder / latest, "set aside by an earlier run");
    kDamage[0].make(database());
    const std::string damaged = readFile(database());

    ::testing::internal::CaptureStderr();
    Logger::setDatabaseFileURL(database());
    logger.info("this run");
    Logger::flush();
    ::testing::internal::GetCapturedStderr();

    const std::vector<std::string> notes = storedTexts(database(), "chronicle");
    ASSERT_EQ(notes.size(), 1u);
    const std::string movedTo = nameSetAside(notes[0]);
    EXPECT_EQ(names(setAside(database())), (std::set<std::string>{latest, movedTo}));
    EXPECT_FALSE(fs::exists(folder / (later + "-wal")));
    EXPECT_TRUE(readFile(folder / movedTo) == damaged);
    EXPECT_EQ(storedTexts(database(), logger.module()), std::vector<std::string>{"this run"});
}

// A damaged database whose folder cannot be written stays where it is: that
// is said once, with its cause, and the log waits in memory. Once the folder
// can be written again, the file is set aside and what waited is written.
TEST_F(LogStoreTest, ADamagedDatabaseThatCannotBeSetAsideIsSaidOnceAndTheLogWaits) {
    const Logger logger("com.example.aside");
    // More than the connection caches, so a read goes to the disk.
    for (int i = 0; i < 1000; ++i) logger.info("earlier", Dictionary{{"padding", std::string(4000, 'p')}});
    Logger::flush();
    // Pages overwritten under the open connection, which can still write the file.
    std::string bytes = readFile(database());
    for (std::size_t at = 4096; at < bytes.size(); at += 4096) std::fill_n(bytes.begin() + at, 64, '\xff');
    writeFile(database(), bytes);
    vitrine::testing::ReadOnlyFolder readOnly(folder.path());
    if (!readOnly.active()) GTEST_SKIP() << "a read-only bind mount needs root";
    ASSERT_NE(std::rename(database().c_str(), (folder / "moved").c_str()), 0) << "the folder is read-only";

    ::testing::internal::CaptureStderr();
    std::vector<std::string> logged;
    std::vector<std::string> shown;
    for (int i = 0; i < 5; ++i) {
        logged.push_back("waiting " + std::to_string(i));
        logger.info(logged.back());
        shown.clear();
        for (LogEntry& entry : Logger::entries())
            if (entry.text.starts_with("waiting ")) shown.push_back(entry.text);
        Logger::flush();
    }
    const std::string reported = ::testing::internal::GetCapturedStderr();

    EXPECT_EQ(std::count(reported.begin(), reported.end(), '\n'), 1) << reported;
    EXPECT_NE(reported.find("could not be set aside: Read-only file system"), std::string::npos) << reported;
    EXPECT_TRUE(setAside(database()).empty());
    EXPECT_EQ(shown, logged);

    readOnly.end();
    ::testing::internal::CaptureStderr();
    logger.info("folder writable");
    logged.push_back("folder writable");
    Logger::flush();
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(setAside(database()).size(), 1u);
    std::vector<std::string> stored = shownTexts(logger.module());
    std::erase(stored, "earlier");
    EXPECT_EQ(stored, logged);
}

// Death tests run in a fresh process that inherits the environment, so the
// database path is handed over in a variable.
fs::path sharedDatabasePath(const char* variable) {
    if (const char* inherited = std::getenv(variable)) return inherited;
    fs::path path = vitrine::testing::dataRoot() / (std::string(variable) + ".sqlite");
    setenv(variable, path.c_str(), 1);
    return path;
}

// Whether this process is the child of a death test, which runs the test's
// body again up to its statement.
bool inDeathTestChild() {
    return !GTEST_FLAG_GET(internal_run_death_test).empty();
}

// The database and its companions, as a round before left them.
void removeDatabase(const fs::path& database) {
    for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(database.string() + suffix);
}

TEST(LogStoreExit, EntriesLoggedJustBeforeANormalExitAreStored) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    fs::path database = sharedDatabasePath("CHRONICLE_EXIT_TEST_DATABASE");
    // Not the one a round before left (--gtest_repeat).
    if (!inDeathTestChild()) removeDatabase(database);
    EXPECT_EXIT(
        {
            Logger::setDatabaseFileURL(database);
            const Logger logger("com.example.exit");
            for (int i = 0; i < 500; ++i) logger.info("before exit");
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(testing::sqliteQuery(database, "SELECT count(*) FROM entries"), "500");
}

// What still waits at exit (here: the database cannot be opened) goes to
// standard error, where the service manager's journal keeps it.
TEST(LogStoreExit, EntriesStillWaitingAtExitGoToStandardError) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    vitrine::testing::TemporaryDirectory folder;
    writeFile(folder / "blocker", "x");
    const fs::path database = folder / "blocker" / "logs.sqlite";
    EXPECT_EXIT(
        {
            Logger::setDatabaseFileURL(database);
            const Logger logger("com.example.exit");
            logger.info("kept in memory only");
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), R"(\[info\] com\.example\.exit: kept in memory only)");
}

TEST(LogStoreEcho, EntriesAreEchoedToStandardErrorWhenAsked) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    fs::path database = sharedDatabasePath("CHRONICLE_ECHO_TEST_DATABASE");
    setenv("VITRINE_LOG_STDERR", "1", 1);
    EXPECT_EXIT(
        {
            Logger::setDatabaseFileURL(database);
            const Logger logger("com.example.echo");
            logger.info("hello", bedrock::Dictionary{{"n", 1}}, std::nullopt, "Echo.cpp", "f", 9);
            Logger::flush();
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), R"(\[info\] com\.example\.echo: hello \{"n":1\} \(Echo\.cpp:9\))");
    unsetenv("VITRINE_LOG_STDERR");
}

// Runs SQL on the database with the sqlite3 shell.
void sqliteExecute(const fs::path& database, const std::string& sql) {
    const std::string command = "sqlite3 '" + database.string() + "' \"" + sql + "\"";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

// A sound log of `count` entries of module "com.example.big" ("big <n>", n
// from 1), as runs of the logger leave it.
void makeBigLog(const fs::path& database, int count) {
    Logger::setDatabaseFileURL(database);
    Logger("com.example.big").info("big 1");
    Logger::setDatabaseFileURL(database.parent_path() / "elsewhere.sqlite");
    sqliteExecute(database, "WITH RECURSIVE n(x) AS (SELECT 2 UNION ALL SELECT x + 1 FROM n WHERE x < " +
                                std::to_string(count) +
                                ") INSERT INTO entries (identifier, date, level, module, text, user_info, file,"
                                " function, line, thread) SELECT 'big-' || x, x, 'info', 'com.example.big', 'big ' ||"
                                " x, '{\\\"padding\\\":\\\"' || hex(zeroblob(100)) || '\\\"}', 'Big.cpp', 'f', 1,"
                                " 'main' FROM n");
}

// Such a log with 16 pages overwritten in its middle (none of the tree's
// interior pages). Answers how many entries were on them.
int makeDamagedLog(const fs::path& database, int count) {
    makeBigLog(database, count);
    int first = pageCount(database) / 2;
    while (interiorPagesIn(database, first, first + 15)) ++first;
    const int lost = rowsOnLeafPages(database, first, first + 15);
    overwritePages(database, first, 16);
    return lost;
}

// The texts "big <n>" shown of such a log: each once and in order, and at
// least all but `lost`.
void expectTheReadableBigEntries(const std::vector<LogEntry>& entries, int count, int lost) {
    int shown = 0;
    for (int i = 0, previous = 0; i < static_cast<int>(entries.size()); ++i) {
        if (entries[i].module != "com.example.big") continue;
        const int n = std::stoi(entries[i].text.substr(4));
        ASSERT_GT(n, previous) << "in order, each once";
        previous = n;
        ++shown;
    }
    EXPECT_GE(shown, count - lost);
}

// A large log damaged between two runs, which the check at start finds: a
// kill soon after costs nothing that can still be read. After the restart
// every such entry is in view once, in order, before the new file's.
TEST(LogStoreKill, AKillSoonAfterDamageIsFoundLosesNothingReadableAndShowsEachEntryOnce) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const fs::path database = sharedDatabasePath("CHRONICLE_KILL_TEST_DATABASE");
    constexpr int kCount = 60'000;
    int lost = 0;
    if (!inDeathTestChild()) {
        fs::remove(database);
        lost = makeDamagedLog(database, kCount);
        ASSERT_GT(lost, 0);
    }
    EXPECT_EXIT(
        {
            Logger::setDatabaseFileURL(database);
            const Logger logger("com.example.killed");
            for (int i = 0; i < 100; ++i) logger.info("killed run " + std::to_string(i));
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (setAside(database).empty() && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            std::raise(SIGKILL);
        },
        ::testing::KilledBySignal(SIGKILL), "");
    ASSERT_EQ(setAside(database).size(), 1u);

    ::testing::internal::CaptureStderr();
    Logger::setDatabaseFileURL(database);
    const Logger logger("com.example.restarted");
    logger.info("restarted");
    const std::vector<LogEntry> entries = Logger::entries();
    ::testing::internal::GetCapturedStderr();
    expectTheReadableBigEntries(entries, kCount, lost);
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(entries.back().text, "restarted");
    std::set<std::string> identifiers;
    for (const LogEntry& entry : entries) EXPECT_TRUE(identifiers.insert(entry.identifier).second) << entry.text;

    EXPECT_EQ(testing::sqliteQuery(database, "SELECT min(id) FROM entries"), "1") << "its ids are its own";
    Logger::setDatabaseFileURL(std::nullopt);
}

// The longest a normal exit may take with the writer busy, given its limit
// for the writer, and a margin for the program's start and end.
std::chrono::milliseconds exitBound(std::chrono::milliseconds limit) {
    // 1 s to hand over, 1 s to scan, and the margin.
    return limit + std::chrono::seconds(2) + std::chrono::seconds(2);
}

// Microseconds each read of `file` takes in this process, from now on.
void slowDisk(const fs::path& file, std::chrono::microseconds perRead) {
    if (perRead.count() > 0) vitrine::testing::SlowSqlite::install(perRead, file.string());
}

// How long a normal exit gives the writer (the default, or none: what it does
// is cut short at once), how long after its start the program ends, and how
// long each read of the log's files takes.
const struct ExitAfter {
    const char* name;
    std::optional<std::chrono::milliseconds> limit;
    std::chrono::milliseconds running;
    std::chrono::microseconds perRead{0};
} kExitAfter[] = {
    {"HalfASecond", std::nullopt, std::chrono::milliseconds(500)},
    {"AtOnceCutShort", std::chrono::milliseconds(0), std::chrono::milliseconds(0)},
    {"HalfASecondOnASlowDisk", std::nullopt, std::chrono::milliseconds(500), std::chrono::milliseconds(1)},
    {"AtOnceCutShortOnASlowDisk", std::chrono::milliseconds(0), std::chrono::milliseconds(0),
     std::chrono::milliseconds(1)},
};

void PrintTo(const ExitAfter& exit, std::ostream* out) {
    *out << exit.name;
}

class ExitOnADamagedLogTest : public ::testing::TestWithParam<ExitAfter> {};

// A program that ends soon after starting on a large damaged log: every entry
// it logged is in the log after the next start, or on standard error; and so
// is the note of the damage.
TEST_P(ExitOnADamagedLogTest, EveryEntryLoggedIsStoredOrOnStandardError) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const fs::path database = sharedDatabasePath("CHRONICLE_DAMAGED_EXIT_TEST_DATABASE");
    constexpr int kCount = 250'000;
    if (!inDeathTestChild()) {
        fs::remove(database);
        for (const fs::path& file : setAside(database)) fs::remove(file);
        makeDamagedLog(database, kCount);
    }
    std::string reported;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EXIT(
        {
            if (GetParam().limit) detail::LogStore::shared().setExitFlushLimit(*GetParam().limit);
            slowDisk(database, GetParam().perRead);
            Logger::setDatabaseFileURL(database);
            const Logger logger("com.example.exit");
            // The writer is checking the file when the rest come.
            logger.info("first");
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            for (int i = 0; i < 100; ++i) logger.info("before exit " + std::to_string(i));
            std::this_thread::sleep_for(GetParam().running);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), ::testing::Truly([&](const std::string& text) {
            reported = text;
            return true;
        }));
    EXPECT_LT(std::chrono::steady_clock::now() - start,
              GetParam().running + exitBound(GetParam().limit.value_or(std::chrono::seconds(3))));

    ::testing::internal::CaptureStderr();
    Logger::setDatabaseFileURL(database);
    const std::vector<LogEntry> entries =
        Logger::entries([](const LogEntry& entry) { return entry.module != "com.example.big"; });
    Logger::setDatabaseFileURL(std::nullopt);
    ::testing::internal::GetCapturedStderr();
    std::set<std::string> stored;
    for (const LogEntry& entry : entries) stored.insert(entry.text);
    for (int i = 0; i < 100; ++i) {
        const std::string text = "before exit " + std::to_string(i);
        EXPECT_TRUE(stored.count(text) || reported.find("com.example.exit: " + text + " (") != std::string::npos)
            << text << " is nowhere; standard error:\n"
            << reported;
    }
    EXPECT_TRUE(std::any_of(entries.begin(), entries.end(),
                            [](const LogEntry& entry) { return entry.text.find("is damaged") != std::string::npos; }) ||
                reported.find("is damaged") != std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Cases, ExitOnADamagedLogTest, ::testing::ValuesIn(kExitAfter),
                         [](const auto& info) { return std::string(info.param.name); });

// The texts of module `module` that standard error shows as entries.
std::set<std::string> textsOnStandardError(const std::string& reported, const std::string& module) {
    std::set<std::string> texts;
    const std::string mark = "] " + module + ": ";
    for (std::size_t at = reported.find(mark); at != std::string::npos; at = reported.find(mark, at + 1)) {
        const std::size_t begin = at + mark.size();
        texts.insert(reported.substr(begin, reported.find(" (", begin) - begin));
    }
    return texts;
}

// A sound full-sized log on a slow disk (its check alone reads for many
// seconds): a program that ends soon after its start ends within the bound,
// and every entry it logged is in the log or on standard error.
TEST(LogStoreExit, ALargeLogOnASlowDiskEndsWithinTheBound) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const fs::path database = sharedDatabasePath("CHRONICLE_SLOW_DISK_EXIT_TEST_DATABASE");
    if (!inDeathTestChild()) {
        fs::remove(database);
        makeBigLog(database, 60'000);
    }
    std::string reported;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EXIT(
        {
            slowDisk(database, std::chrono::milliseconds(3));
            Logger::setDatabaseFileURL(database);
            const Logger logger("com.example.exit");
            for (int i = 0; i < 100; ++i) logger.info("before exit " + std::to_string(i));
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), ::testing::Truly([&](const std::string& text) {
            reported = text;
            return true;
        }));
    EXPECT_LT(std::chrono::steady_clock::now() - start, exitBound(std::chrono::seconds(3)));

    ::testing::internal::CaptureStderr();
    Logger::setDatabaseFileURL(database);
    const std::vector<LogEntry> entries =
        Logger::entries([](const LogEntry& entry) { return entry.module == "com.example.exit"; });
    Logger::setDatabaseFileURL(std::nullopt);
    ::testing::internal::GetCapturedStderr();
    std::set<std::string> kept = textsOnStandardError(reported, "com.example.exit");
    for (const LogEntry& entry : entries) kept.insert(entry.text);
    for (int i = 0; i < 100; ++i)
        EXPECT_TRUE(kept.count("before exit " + std::to_string(i))) << i << " is nowhere; standard error:\n"
                                                                    << reported;
}

// A program that ends once its writer stored everything, as the disk stops
// answering: the exit's own work with the database (the checkpoint, which
// reads the WAL) is left to itself, and the exit ends within its bound.
TEST(LogStoreExit, AnExitWhoseCheckpointTheDiskHoldsUpEndsWithinTheBound) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const fs::path database = sharedDatabasePath("CHRONICLE_HELD_CHECKPOINT_TEST_DATABASE");
    if (!inDeathTestChild()) fs::remove(database);
    constexpr auto kLimit = std::chrono::milliseconds(200);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EXIT(
        {
            detail::LogStore::shared().setExitFlushLimit(kLimit);
            slowDisk(database, std::chrono::microseconds(1));
            Logger::setDatabaseFileURL(database);
            const Logger logger("com.example.held");
            for (int i = 0; i < 40; ++i) logger.info("stored " + std::to_string(i));
            // Until they are committed (read by another process), then the disk stops answering.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (std::chrono::steady_clock::now() < deadline) {
                const std::string command =
                    "sqlite3 '" + database.string() + "' 'SELECT count(*) FROM entries' 2>/dev/null | grep -qx 40";
                if (std::system(command.c_str()) == 0) break;
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            vitrine::testing::SlowSqlite::setPerRead(std::chrono::seconds(10));
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_LT(std::chrono::steady_clock::now() - start, exitBound(kLimit));
    EXPECT_EQ(testing::sqliteQuery(database, "SELECT count(*) FROM entries WHERE module = 'com.example.held'"), "40");
}

// A program that ends at once while its writer is still scanning what it took
// for secrets: what the writer had not scanned, the exit scans before it
// prints it (or prints without its texts), so no secret reaches standard
// error, and every entry is stored or on standard error, counted.
TEST(LogStoreExit, WhatTheWriterHadNotScannedIsScannedBeforeItIsPrinted) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const fs::path database = sharedDatabasePath("CHRONICLE_SCAN_EXIT_TEST_DATABASE");
    if (!inDeathTestChild()) {
        fs::remove(database);
        makeBigLog(database, 2);
    }
    constexpr int kLogged = 30;
    std::string reported;
    EXPECT_EXIT(
        {
            detail::LogStore::shared().setExitFlushLimit(std::chrono::milliseconds(0));
            Logger::setDatabaseFileURL(database);
            const Logger logger("com.example.scan");
            std::string secrets;
            for (int k = 0; secrets.size() < 40'000; ++k) secrets += "password=Secr3tValue" + std::to_string(k) + "&";
            Dictionary info;
            for (const char* key : {"a", "b", "c", "d", "e", "f"}) info[key] = secrets;
            for (int i = 0; i < kLogged; ++i) logger.info("scan " + std::to_string(i), info);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), ::testing::Truly([&](const std::string& text) {
            reported = text;
            return true;
        }));
    EXPECT_EQ(reported.find("Secr3tValue"), std::string::npos);

    // Stored, shown, or shown without its texts; one committed as the exit
    // printed it is both (the docs allow it).
    std::set<std::string> kept;
    const std::string stored =
        testing::sqliteQuery(database, "SELECT text FROM entries WHERE module = 'com.example.scan'");
    for (std::size_t at = 0; at < stored.size();) {
        const std::size_t end = std::min(stored.find('\n', at), stored.size());
        kept.insert(stored.substr(at, end - at));
        at = end + 1;
    }
    std::size_t shown = 0;
    for (const std::string& text : textsOnStandardError(reported, "com.example.scan"))
        if (text.starts_with("scan ")) {
            kept.insert(text.substr(0, text.find(' ', 5)));
            ++shown;
        }
    // An entry printed with its text left out ("<left out: ...>" where its
    // module or text was); its module too, past the time to scan.
    std::size_t printed = 0;
    for (std::size_t at = reported.find(" [info] "); at != std::string::npos; at = reported.find(" [info] ", at + 1))
        ++printed;
    const std::size_t leftOut = printed - shown;
    const std::string counted = "chronicle: " + std::to_string(printed) + " log entries could not be stored (";
    EXPECT_NE(reported.find(counted), std::string::npos) << counted << "\n" << reported.substr(0, 2000);
    int missing = 0;
    for (int i = 0; i < kLogged; ++i) missing += kept.count("scan " + std::to_string(i)) ? 0 : 1;
    EXPECT_LE(missing, static_cast<int>(leftOut)) << reported.substr(0, 2000);
}

// Where the writer is when the program ends: in a read of the disk that takes
// far longer than an exit may, while opening the log (the store's lock held);
// or waiting for the store while another thread reads the log from that disk.
const struct StuckWriter {
    const char* name;
    bool readerHoldsTheStore;
} kStuckWriter[] = {{"InARead", false}, {"BehindAReader", true}};

void PrintTo(const StuckWriter& stuck, std::ostream* out) {
    *out << stuck.name;
}

class ExitWithTheWriterStuckTest : public ::testing::TestWithParam<StuckWriter> {};

// The exit waits for neither the writer nor the store: it ends within its
// bound, and every entry logged (those the writer took, those still queued)
// is on standard error, counted in the line before them.
TEST_P(ExitWithTheWriterStuckTest, EndsWithinTheBoundWithEveryEntryOnStandardError) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const fs::path database = sharedDatabasePath("CHRONICLE_STUCK_EXIT_TEST_DATABASE");
    if (!inDeathTestChild()) {
        fs::remove(database);
        makeBigLog(database, 10);
    }
    constexpr auto kLimit = std::chrono::milliseconds(200);
    std::string reported;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EXIT(
        {
            detail::LogStore::shared().setExitFlushLimit(kLimit);
            slowDisk(database, std::chrono::seconds(30));
            Logger::setDatabaseFileURL(database);
            const Logger logger("com.example.stuck");
            // Until a read of the log's files has begun.
            const auto waitForARead = [] {
                const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
                while (vitrine::testing::SlowSqlite::reads() == 0 && std::chrono::steady_clock::now() < deadline)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
            };
            if (GetParam().readerHoldsTheStore) {
                std::thread([] { Logger::entries(); }).detach();
                waitForARead();
            }
            logger.info("first 0");
            if (!GetParam().readerHoldsTheStore) waitForARead();
            for (int i = 1; i < 40; ++i) logger.info("first " + std::to_string(i));
            for (int i = 0; i < 40; ++i) logger.info("then " + std::to_string(i));
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), ::testing::Truly([&](const std::string& text) {
            reported = text;
            return true;
        }));
    EXPECT_LT(std::chrono::steady_clock::now() - start, exitBound(kLimit));

    EXPECT_NE(reported.find("chronicle: 80 log entries could not be stored (the log writer was still busy at exit); "
                            "printing them\n"),
              std::string::npos)
        << reported;
    EXPECT_NE(reported.find("chronicle: end of the log entries not stored\n"), std::string::npos) << reported;
    const std::set<std::string> shown = textsOnStandardError(reported, "com.example.stuck");
    for (const char* label : {"first ", "then "})
        for (int i = 0; i < 40; ++i)
            EXPECT_TRUE(shown.count(label + std::to_string(i))) << label << i << " is not on standard error:\n"
                                                                << reported;
}

INSTANTIATE_TEST_SUITE_P(Cases, ExitWithTheWriterStuckTest, ::testing::ValuesIn(kStuckWriter),
                         [](const auto& info) { return std::string(info.param.name); });

// `unit` after `head`, repeated up to `bytes`.
std::string repeated(std::string head, const std::string& unit, std::size_t bytes) {
    while (head.size() + unit.size() <= bytes) head += unit;
    return head;
}

// A text of a shape that takes the scan far longer than its length says.
std::string slowToScan(std::size_t bytes) {
    return repeated("{", "\"'pwd'=[x\",", bytes);
}

// What the exit's first line says: the entries it could not store and those
// lost in the writer's hands.
struct ExitLine {
    bool found = false;
    int notStored = 0;
    int inHand = 0;
};

ExitLine exitLine(const std::string& reported) {
    ExitLine line;
    const std::string mark = "chronicle: ";
    for (std::size_t at = reported.find(mark); at != std::string::npos; at = reported.find(mark, at + 1)) {
        const std::size_t end = reported.find('\n', at);
        const std::string text = reported.substr(at + mark.size(), end - at - mark.size());
        const std::size_t count = text.find(" log entries could not be stored (");
        if (count == std::string::npos || count == 0) continue;
        line.found = true;
        line.notStored = std::stoi(text.substr(0, count));
        const std::size_t hands = text.find(" more were in the log writer's hands and are lost");
        if (hands != std::string::npos) line.inHand = std::stoi(text.substr(text.rfind(' ', hands - 1) + 1));
        return line;
    }
    return line;
}

int storedOf(const fs::path& database, const std::string& module) {
    const std::string count =
        testing::sqliteQuery(database, "SELECT count(*) FROM entries WHERE module = '" + module + "'");
    // No table yet, or the file busy: none stored as far as can be seen.
    const bool number =
        !count.empty() && std::all_of(count.begin(), count.end(), [](char c) { return c >= '0' && c <= '9'; });
    return number ? std::stoi(count) : 0;
}

// Until the log's disk holds the writer in a read (reads of `database` take
// 30 s from now on): what is logged then waits in the queue.
void holdTheWriterInARead(const fs::path& database) {
    slowDisk(database, std::chrono::seconds(30));
    Logger::setDatabaseFileURL(database);
    Logger("com.example.first").info("first");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (vitrine::testing::SlowSqlite::reads() == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// The kiosk's unit kills the program 10 s after it asked it to stop. An exit
// whose writer the disk holds in a read, with entries of large user info
// still queued behind it, has said by then how many entries it could not
// store: the six queued and the one the writer holds.
TEST(LogStoreExit, AKillAtTheUnitsStopTimeoutLeavesTheCountOnStandardError) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const fs::path database = sharedDatabasePath("CHRONICLE_KILLED_EXIT_TEST_DATABASE");
    if (!inDeathTestChild()) {
        removeDatabase(database);
        makeBigLog(database, 10);
    }
    std::string reported;
    EXPECT_EXIT(
        {
            holdTheWriterInARead(database);
            const Logger logger("com.example.killed");
            Dictionary info;
            for (int i = 0; i < 70; ++i) info["v" + std::to_string(i)] = slowToScan(60 * 1024);
            logger.info("first");
            logger.info("slow 1", info);
            logger.info("slow 2", info);
            for (int i = 0; i < 3; ++i) logger.info("last " + std::to_string(i));
            std::thread([] {
                std::this_thread::sleep_for(std::chrono::seconds(10));
                std::raise(SIGKILL);
            }).detach();
            Logger::flushBeforeExit();
            std::_Exit(0);
        },
        [](int) { return true; }, ::testing::Truly([&](const std::string& text) {
            reported = text;
            return true;
        }));
    const ExitLine line = exitLine(reported);
    EXPECT_TRUE(line.found) << reported.substr(0, 2000);
    EXPECT_EQ(storedOf(database, "com.example.killed"), 0);
    EXPECT_EQ(line.notStored + line.inHand, 7) << reported.substr(0, 2000);
}

// The library's exit, timed; then the process ends.
[[noreturn]] void timedExit() {
    const auto start = std::chrono::steady_clock::now();
    Logger::flushBeforeExit();
    std::fprintf(stderr, "exit took %.3f s\n",
                 std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    std::fflush(stderr);
    std::_Exit(0);
}

// What timedExit printed, in seconds (-1: nothing).
double exitSeconds(const std::string& reported) {
    const std::size_t at = reported.rfind("exit took ");
    const double seconds = at == std::string::npos ? -1 : std::stod(reported.substr(at + 10));
    std::printf("exit: %.3f s\n", seconds);
    return seconds;
}

// The bound an exit with the writer held in a read keeps (no batch to hand
// over), with a margin for the printing.
std::chrono::duration<double> scanBound(std::chrono::milliseconds limit) {
    return limit + detail::LogStore::kExitScanLimit + std::chrono::milliseconds(500);
}

// Entries still queued at exit that take long to scan: two whose user info
// is of a shape slow to scan, or one of about 30 MB of plain user info
// (under the queue's bound). The exit ends within its bound, and every entry
// is printed, what was not scanned in time left out, and counted.
const struct SlowEntries {
    const char* name;
    int entries;
    int values;
    std::string value;
} kSlowEntries[] = {
    {"TwoOfHostileUserInfo", 2, 70, slowToScan(60 * 1024)},
    {"OneOf30MBOfPlainUserInfo", 1, 500, repeated("", "lorem ipsum dolor sit amet ", 60 * 1024)},
};

void PrintTo(const SlowEntries& slow, std::ostream* out) {
    *out << slow.name;
}

class ExitBehindSlowEntriesTest : public ::testing::TestWithParam<SlowEntries> {};

TEST_P(ExitBehindSlowEntriesTest, EndsWithinTheBoundWithEveryEntryCounted) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const fs::path database = sharedDatabasePath("CHRONICLE_SLOW_ENTRIES_EXIT_TEST_DATABASE");
    if (!inDeathTestChild()) {
        removeDatabase(database);
        makeBigLog(database, 10);
    }
    constexpr auto kLimit = std::chrono::milliseconds(200);
    std::string reported;
    EXPECT_EXIT(
        {
            detail::LogStore::shared().setExitFlushLimit(kLimit);
            holdTheWriterInARead(database);
            const Logger logger("com.example.slow");
            Dictionary info;
            for (int i = 0; i < GetParam().values; ++i) info["v" + std::to_string(i)] = GetParam().value;
            for (int i = 0; i < GetParam().entries; ++i) logger.info("slow " + std::to_string(i), info);
            logger.info("after");
            timedExit();
        },
        ::testing::ExitedWithCode(0), ::testing::Truly([&](const std::string& text) {
            reported = text;
            return true;
        }));
    const double seconds = exitSeconds(reported);
    EXPECT_GE(seconds, 0) << reported.substr(0, 2000);
    EXPECT_LT(seconds, scanBound(kLimit).count());
    EXPECT_EQ(exitLine(reported).notStored, GetParam().entries + 2) << reported.substr(0, 2000);
    EXPECT_NE(reported.find(": after ("), std::string::npos) << reported.substr(0, 2000);
}

INSTANTIATE_TEST_SUITE_P(Cases, ExitBehindSlowEntriesTest, ::testing::ValuesIn(kSlowEntries),
                         [](const auto& info) { return std::string(info.param.name); });

// Entries still queued at exit behind a few whose texts take long to scan,
// all of a validator that puts secrets into their module and file: the slow
// ones take only their share of the time, the rest are printed, and no text
// reaches standard error unscanned, their module and file neither.
TEST(LogStoreExit, EachEntryGetsItsShareOfTheScanAndNothingIsPrintedUnscanned) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const fs::path database = sharedDatabasePath("CHRONICLE_SHARED_SCAN_EXIT_TEST_DATABASE");
    if (!inDeathTestChild()) {
        removeDatabase(database);
        makeBigLog(database, 10);
    }
    constexpr auto kLimit = std::chrono::milliseconds(200);
    constexpr int kSlow = 3;
    constexpr int kAfter = 9;
    std::string reported;
    EXPECT_EXIT(
        {
            detail::LogStore::shared().setExitFlushLimit(kLimit);
            holdTheWriterInARead(database);
            const Logger logger("com.example.shop", [](LogEntry& entry) {
                // Their eight texts each far shorter to scan than the exit's
                // time, all of them far longer.
                const std::string slow = entry.text == "slow" ? slowToScan(12 * 1024) : std::string();
                entry.module += slow + " psk=Zq7Module";
                entry.file = slow + "src/password=Zq7File.cpp";
                if (!slow.empty()) {
                    for (std::string* text :
                         {&entry.identifier, &entry.text, &entry.function, &entry.thread, &entry.stackTrace})
                        *text = slow;
                    entry.category = LogCategory{slow};
                }
                return true;
            });
            for (int i = 0; i < kSlow; ++i) logger.info("slow");
            for (int i = 0; i < kAfter; ++i) logger.info("after " + std::to_string(i));
            timedExit();
        },
        ::testing::ExitedWithCode(0), ::testing::Truly([&](const std::string& text) {
            reported = text;
            return true;
        }));
    const double seconds = exitSeconds(reported);
    EXPECT_GE(seconds, 0) << reported.substr(0, 2000);
    EXPECT_LT(seconds, scanBound(kLimit).count());
    EXPECT_EQ(reported.find("Zq7"), std::string::npos) << reported.substr(0, 4000);
    EXPECT_EQ(exitLine(reported).notStored, kSlow + kAfter + 1) << reported.substr(0, 2000);
    for (int i = 0; i < kAfter; ++i)
        EXPECT_NE(reported.find(": after " + std::to_string(i) + " ("), std::string::npos) << i << " is not printed:\n"
                                                                                           << reported.substr(0, 4000);
}

// Entries logged by another thread while the exit's flush is held up by the
// disk (the checkpoint does not return): the writer, still scanning them
// when the flush's time is up, hands them over in a time of its own, and
// they are printed, none lost in its hands.
TEST(LogStoreExit, ABatchTakenWhileTheExitFlushesIsHandedOverNotLost) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const fs::path database = sharedDatabasePath("CHRONICLE_HANDED_EXIT_TEST_DATABASE");
    if (!inDeathTestChild()) removeDatabase(database);
    constexpr auto kLimit = std::chrono::milliseconds(500);
    constexpr int kLate = 40;
    std::string reported;
    EXPECT_EXIT(
        {
            detail::LogStore::shared().setExitFlushLimit(kLimit);
            slowDisk(database, std::chrono::microseconds(1));
            Logger::setDatabaseFileURL(database);
            const Logger logger("com.example.late");
            for (int i = 0; i < 10; ++i) logger.info("stored " + std::to_string(i));
            // Until they are committed (read by another process): the
            // checkpoint then has pages to read, and the disk holds them.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (storedOf(database, "com.example.late") < 10 && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            vitrine::testing::SlowSqlite::hold();
            std::thread([&logger] {
                if (!vitrine::testing::SlowSqlite::waitUntilHeld(std::chrono::seconds(10))) return;
                const Dictionary info{{"v", slowToScan(12 * 1024)}};
                for (int i = 0; i < kLate; ++i) logger.info("late " + std::to_string(i), info);
            }).detach();
            timedExit();
        },
        ::testing::ExitedWithCode(0), ::testing::Truly([&](const std::string& text) {
            reported = text;
            return true;
        }));
    const ExitLine line = exitLine(reported);
    EXPECT_EQ(line.inHand, 0) << reported.substr(0, 2000);
    EXPECT_EQ(line.notStored, kLate) << reported.substr(0, 2000);
    EXPECT_LT(exitSeconds(reported),
              std::chrono::duration<double>(detail::LogStore::kExitHandOverLimit + scanBound(kLimit)).count());
}

// A sqlite3 shell that holds the database's write lock until it is killed.
class OutsideWriter : public testing::SqliteShell {
public:
    explicit OutsideWriter(const fs::path& database) : SqliteShell(database, "BEGIN IMMEDIATE;\nSELECT 'held';\n") {}

    bool holding() const { return answer() == "held\n"; }
};

// How many entries wait while another process holds the database's lock:
// a few, or more than may wait (the oldest dropped).
const struct WaitingBehindALock {
    const char* name;
    std::size_t logged;
} kWaitingBehindALock[] = {
    {"Two", 2},
    {"MoreThanMayWait", detail::LogStore::kMemoryCapacity + 5},
};

void PrintTo(const WaitingBehindALock& waiting, std::ostream* out) {
    *out << waiting.name;
}

class ExitMidWriteTest : public ::testing::TestWithParam<WaitingBehindALock> {};

// The exit finds the store writing what waited, with the notes of the
// outage around it (what was dropped before, the note that ends the outage
// after), as the lock is still held: its line counts the entries, says what
// was dropped once, and nothing says that what waited is written.
TEST_P(ExitMidWriteTest, SaysOnlyWhatHappened) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const fs::path database = sharedDatabasePath("CHRONICLE_MID_WRITE_EXIT_TEST_DATABASE");
    std::optional<OutsideWriter> writer;
    if (!inDeathTestChild()) {
        removeDatabase(database);
        makeBigLog(database, 2);
        writer.emplace(database);
        ASSERT_TRUE(writer->holding()) << writer->answer();
    }
    const std::size_t waiting = std::min(GetParam().logged, detail::LogStore::kMemoryCapacity);
    std::string reported;
    EXPECT_EXIT(
        {
            detail::LogStore::shared().setExitFlushLimit(std::chrono::milliseconds(200));
            Logger::setDatabaseFileURL(database);
            const Logger logger("com.example.locked");
            for (std::size_t i = 0; i < GetParam().logged; ++i) logger.info("waits " + std::to_string(i));
            // Everything taken, and tried once more: the outage began.
            Logger::flush();
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), ::testing::Truly([&](const std::string& text) {
            reported = text;
            return true;
        }));
    EXPECT_EQ(exitLine(reported).notStored, static_cast<int>(waiting)) << reported.substr(0, 2000);
    EXPECT_EQ(reported.find("entries that waited are written now"), std::string::npos) << reported.substr(0, 2000);
    const std::size_t dropped = GetParam().logged - waiting;
    const std::string note = "Dropped " + std::to_string(dropped) + " log entries";
    const std::size_t first = reported.find(note);
    EXPECT_EQ(first != std::string::npos, dropped > 0) << reported.substr(0, 2000);
    if (first != std::string::npos) {
        EXPECT_EQ(reported.find(note, first + 1), std::string::npos) << "said twice";
    }
    EXPECT_NE(reported.find(": waits " + std::to_string(GetParam().logged - 1) + " ("), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Cases, ExitMidWriteTest, ::testing::ValuesIn(kWaitingBehindALock),
                         [](const auto& info) { return std::string(info.param.name); });

// Entries logged while the disk is full beyond what may wait: a read during
// the outage shows the note of those dropped, and the exit's line counts them
// beside the ones that follow it.
TEST(LogStoreFullDisk, ReadsAndTheExitLineCountTheEntriesDropped) {
    LogOnASmallDisk small(2 * 1024 * 1024);
    if (!small.disk.mounted()) GTEST_SKIP() << "mounting a tmpfs needs root";
    const fs::path& database = small.database;
    vitrine::testing::SmallDisk& disk = small.disk;
    ::testing::internal::CaptureStderr();
    Logger::setDatabaseFileURL(database);
    const Logger logger("com.example.full");
    logger.info("first");
    Logger::flush();
    disk.fillLeaving(0);
    constexpr std::size_t kLogged = detail::LogStore::kMemoryCapacity + 5000;
    for (std::size_t i = 0; i < kLogged; ++i) logger.info("full " + std::to_string(i));
    const std::vector<LogEntry> entries = Logger::entries();
    ::testing::internal::GetCapturedStderr();
    ASSERT_EQ(entries.size(), 2 + detail::LogStore::kMemoryCapacity);
    EXPECT_EQ(entries[0].text, "first");
    EXPECT_EQ(entries[1].module, "chronicle");
    EXPECT_TRUE(entries[1].text.starts_with("Dropped 5000 log entries: the log database could not take them ("))
        << entries[1].text;
    EXPECT_EQ(entries[2].text, "full 5000");

    ::testing::internal::CaptureStderr();
    detail::LogStore::shared().flushAtExit();
    const std::string reported = ::testing::internal::GetCapturedStderr();
    const std::string line = reported.substr(0, reported.find('\n'));
    EXPECT_TRUE(line.starts_with("chronicle: 10000 log entries could not be stored (")) << line;
    EXPECT_NE(line.find("; Dropped 5000 log entries: the log database could not take them ("), std::string::npos)
        << line;
    EXPECT_NE(reported.find("com.example.full: full 5000 ("), std::string::npos);

    disk.empty();
    ::testing::internal::CaptureStderr();
    Logger::setDatabaseFileURL(std::nullopt);
    ::testing::internal::GetCapturedStderr();
}

// A log that an earlier version copied into its new file after damage: the
// new file holds copies of the entries of the file set aside, with their ids,
// and entries of its own under ids the file set aside used too. Each entry is
// shown once, and the next takes the file's next id.
TEST_F(LogStoreTest, ALogCopiedByAnEarlierVersionShowsEachEntryOnce) {
    const Logger logger("com.example.copied");
    for (int i = 0; i < 1000; ++i) logger.info("earlier " + std::to_string(i));
    Logger::setDatabaseFileURL(folder / "elsewhere.sqlite");
    fs::copy_file(database(), folder / "logs.sqlite.damaged-100");
    sqliteExecute(database(),
                  "DELETE FROM entries WHERE id > 600; INSERT INTO entries (identifier, date, level, module, text,"
                  " file, function, line, thread) SELECT 'new-' || id, date, level, module, 'after copy ' || id, file,"
                  " function, line, thread FROM entries WHERE id <= 3");

    Logger::setDatabaseFileURL(database());
    logger.info("next");
    std::vector<std::string> expected;
    for (int i = 0; i < 1000; ++i) expected.push_back("earlier " + std::to_string(i));
    expected.insert(expected.end(), {"after copy 1", "after copy 2", "after copy 3", "next"});
    EXPECT_EQ(shownTexts(logger.module()), expected);
    EXPECT_EQ(testing::sqliteQuery(database(), "SELECT id FROM entries WHERE text = 'next'"), "604");
}

// The database keeps 1,000 entries while it lives.
struct BoundAtAThousand {
    BoundAtAThousand() { detail::LogStore::shared().setDatabaseCapacity(1000); }
    ~BoundAtAThousand() { detail::LogStore::shared().setDatabaseCapacity(detail::LogStore::kDatabaseCapacity); }
};

// The bound on the entries the database keeps holds across runs, however
// few each one logs: a run over it, then short runs, end at the bound with
// the newest kept.
TEST_F(LogStoreTest, TheBoundOnEntriesHoldsAcrossRuns) {
    const BoundAtAThousand bound;
    const Logger logger("com.example.runs");
    int logged = 0;
    for (const int run : {1036, 36, 36, 36}) {
        Logger::setDatabaseFileURL(database());
        for (int i = 0; i < run; ++i) logger.info(std::to_string(logged++));
        Logger::flush();
        Logger::setDatabaseFileURL(folder / "elsewhere.sqlite");
        EXPECT_EQ(testing::sqliteQuery(database(), "SELECT count(*) FROM entries"), "1000") << logged;
    }
    EXPECT_EQ(testing::sqliteQuery(database(),
                                   "SELECT min(CAST(text AS INTEGER)), max(CAST(text AS INTEGER))"
                                   " FROM entries"),
              std::to_string(logged - 1000) + "|" + std::to_string(logged - 1));
}

// Rows another program deletes come off what the bound counts: at the bound,
// the sqlite3 shell deletes every second entry; of the 500 logged next in
// the same run none is over it, and nothing is deleted. The bound holds
// from there on.
TEST_F(LogStoreTest, RowsAnotherProgramDeletesComeOffWhatTheBoundCounts) {
    const BoundAtAThousand bound;
    const Logger logger("com.example.purged");
    int logged = 0;
    for (; logged < 1000; ++logged) logger.info(std::to_string(logged));
    Logger::flush();
    sqliteExecute(database(), "DELETE FROM entries WHERE id % 2 = 0");
    const std::string kept = "SELECT count(*), min(CAST(text AS INTEGER)), max(CAST(text AS INTEGER)) FROM entries";
    ASSERT_EQ(testing::sqliteQuery(database(), kept), "500|0|998");
    for (; logged < 1500; ++logged) logger.info(std::to_string(logged));
    Logger::flush();
    EXPECT_EQ(testing::sqliteQuery(database(), kept), "1000|0|1499");
    for (; logged < 1510; ++logged) logger.info(std::to_string(logged));
    Logger::flush();
    EXPECT_EQ(testing::sqliteQuery(database(), kept), "1000|20|1509");
}

}  // namespace
}  // namespace chronicle
