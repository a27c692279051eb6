#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "Chronicle/Logger.hpp"
#include "LogTestSupport.hpp"

namespace chronicle {
namespace {

namespace fs = std::filesystem;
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
    {"CorruptFile",
     [](const fs::path& database) { writeFile(database, std::string(8192, 'x') + "this is not a database"); }},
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
