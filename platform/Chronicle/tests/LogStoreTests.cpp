#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "../src/LogStore.hpp"
#include "Chronicle/Logger.hpp"
#include "LogTestSupport.hpp"
#include "ReadOnlyFolder.hpp"
#include "SmallDisk.hpp"

namespace chronicle {
namespace {

namespace fs = std::filesystem;
using bedrock::Dictionary;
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

    ASSERT_EQ(entries.size(), 10'000u);
    EXPECT_EQ(entries.front().text, "25");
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

constexpr int kPageSize = 4096;  // SQLite's default, which the log keeps

int pageCount(const fs::path& database) {
    return static_cast<int>(fs::file_size(database) / kPageSize);
}

// Rows of the entries on its leaf pages first..last, as SQLite's page
// statistics count them.
int rowsOnLeafPages(const fs::path& database, int first, int last) {
    return std::stoi(testing::sqliteQuery(
        database,
        "SELECT coalesce(sum(ncell), 0) FROM dbstat WHERE name = 'entries' AND pagetype = 'leaf' AND"
        " pageno BETWEEN " +
            std::to_string(first) + " AND " + std::to_string(last)));
}

bool interiorPagesIn(const fs::path& database, int first, int last) {
    return testing::sqliteQuery(database,
                                "SELECT count(*) FROM dbstat WHERE name = 'entries' AND pagetype = 'internal' AND"
                                " pageno BETWEEN " +
                                    std::to_string(first) + " AND " + std::to_string(last)) != "0";
}

// Overwrites whole pages in place, as a failing card would, under whoever
// has the file open.
void overwritePages(const fs::path& database, int first, int count) {
    std::fstream file(database, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(static_cast<std::streamoff>(first - 1) * kPageSize);
    const std::string bytes(static_cast<std::size_t>(count) * kPageSize, '\xff');
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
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
// be read of it comes first in the new one, the run's entries follow (and an
// export made in the run holds them), and the next run's join them.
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

    std::vector<std::string> stored = storedTexts(database(), logger.module());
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

// Damage found while the disk has no room for what can still be read of the
// file: that stays in view from the file set aside, and is copied once there
// is room, before what waited.
TEST(LogStoreFullDisk, WhatCanBeReadOfADamagedDatabaseStaysInViewUntilThereIsRoom) {
    vitrine::testing::TemporaryDirectory folder;
    vitrine::testing::SmallDisk disk(folder / "disk", 2 * 1024 * 1024);
    if (!disk.mounted()) GTEST_SKIP() << "mounting a tmpfs needs root";
    const fs::path database = folder / "disk" / "logs.sqlite";
    ::testing::internal::CaptureStderr();
    Logger::setDatabaseFileURL(database);
    const Logger logger("com.example.cramped");
    for (int i = 0; i < 2000; ++i) logger.info("earlier run " + std::to_string(i), Dictionary{{"n", i}});
    Logger::setDatabaseFileURL(folder / "elsewhere.sqlite");
    const std::size_t readable = static_cast<std::size_t>(rowsOnLeafPages(database, 1, pageCount(database) / 2));
    kDamage[1].make(database);
    disk.fillLeaving(128 * 1024);  // room for a new database, not for the copy

    Logger::setDatabaseFileURL(database);
    logger.info("while cramped");
    std::vector<std::string> shown;
    for (LogEntry& entry : Logger::entries())
        if (entry.module == logger.module()) shown.push_back(entry.text);
    EXPECT_EQ(storedTexts(database, logger.module()), std::vector<std::string>{}) << "no room for the copy";
    ASSERT_EQ(shown.size(), readable + 1);
    EXPECT_EQ(shown.front(), "earlier run 0");
    EXPECT_EQ(shown.back(), "while cramped");

    disk.empty();
    logger.info("room again");
    Logger::flush();
    ::testing::internal::GetCapturedStderr();
    std::vector<std::string> stored = storedTexts(database, logger.module());
    Logger::setDatabaseFileURL(std::nullopt);
    shown.push_back("room again");
    EXPECT_EQ(stored, shown);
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
    std::vector<std::string> stored = storedTexts(database(), logger.module());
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

TEST(LogStoreExit, EntriesLoggedJustBeforeANormalExitAreStored) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    fs::path database = sharedDatabasePath("CHRONICLE_EXIT_TEST_DATABASE");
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

}  // namespace
}  // namespace chronicle
