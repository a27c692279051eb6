#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "Chronicle/Logger.hpp"
#include "LogTestSupport.hpp"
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

// How a log database is damaged on disk, between two runs.
const struct Damage {
    const char* name;
    const char* reason;  // as SQLite names it
    void (*make)(const fs::path& database);
} kDamage[] = {
    {"HeaderOverwritten", "file is not a database",
     [](const fs::path& database) {
         std::string bytes = readFile(database);
         std::fill_n(bytes.begin(), 100, 'x');
         writeFile(database, bytes);
     }},
    {"CutToHalf", "malformed",
     [](const fs::path& database) { fs::resize_file(database, fs::file_size(database) / 2); }},
};

void PrintTo(const Damage& damage, std::ostream* out) {
    *out << damage.name;
}

class DamagedDatabaseTest : public testing::LogTest, public ::testing::WithParamInterface<Damage> {};

// A damaged database is set aside and a new one made: the run's entries reach
// it (and an export made in the run holds them), the next run's join them,
// and the damaged file stays aside.
TEST_P(DamagedDatabaseTest, IsSetAsideAndANewOneKeepsTheLog) {
    const Logger logger("com.example.damage");
    for (int i = 0; i < 2000; ++i) logger.info("earlier run " + std::to_string(i), Dictionary{{"n", i}});
    Logger::setDatabaseFileURL(folder / "elsewhere.sqlite");  // the earlier run ends
    GetParam().make(database());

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
    const std::vector<std::string> notes = storedTexts(database(), "chronicle");
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_NE(notes[0].find("is damaged"), std::string::npos) << notes[0];
    EXPECT_NE(notes[0].find(GetParam().reason), std::string::npos) << notes[0];
    EXPECT_EQ(std::count(reported.begin(), reported.end(), '\n'), 1) << reported;
    EXPECT_NE(reported.find("set aside as logs.sqlite.damaged-"), std::string::npos) << reported;
    const std::string csv = readFile(folder / "export.csv");
    EXPECT_NE(csv.find(",this run 2,"), std::string::npos) << csv;
    EXPECT_EQ(csv.find("earlier run"), std::string::npos);

    const std::vector<fs::path> aside = setAside(database());
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(readFile(aside[0]).size(), fs::file_size(aside[0]));
}

INSTANTIATE_TEST_SUITE_P(Cases, DamagedDatabaseTest, ::testing::ValuesIn(kDamage),
                         [](const auto& info) { return std::string(info.param.name); });

// Damage found in the middle of a run (here by a read of the staff export)
// sets the file aside too; what is logged next reaches a new one, and only the
// newest damaged files stay.
TEST_F(LogStoreTest, DamageFoundWhileRunningSetsTheFileAsideAndKeepsOnlyTheNewest) {
    const Logger logger("com.example.damage");
    ::testing::internal::CaptureStderr();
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
    }
    const std::string reported = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::count(reported.begin(), reported.end(), '\n'), 3) << reported;
    EXPECT_EQ(setAside(database()).size(), 2u) << "the newest two";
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
