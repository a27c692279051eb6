#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <zip.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <stdexcept>

#include "BedrockValue/TextFormats.hpp"
#include "Chronicle/LogExport.hpp"
#include "Chronicle/Logger.hpp"
#include "Orbis/Paths.hpp"
#include "SmallDisk.hpp"
#include "TestSupport.hpp"
#include "VitrineCore/Logger.hpp"
#include "VitrineCore/VideoDemoError.hpp"

namespace {

namespace fs = std::filesystem;
using vitrine::testing::readFile;
using vitrine::testing::TemporaryDirectory;
using vitrinecore::Logger;

class LoggerTest : public ::testing::Test {
protected:
    void SetUp() override { chronicle::Logger::setDatabaseFileURL(dir / "logs.sqlite"); }
    void TearDown() override { chronicle::Logger::setDatabaseFileURL(std::nullopt); }

    static std::vector<chronicle::LogEntry> ownEntries() {
        return chronicle::Logger::entries(
            [](const chronicle::LogEntry& entry) { return entry.module == Logger::moduleIdentifier; });
    }

    TemporaryDirectory dir;
};

// The names of the files in a zip archive.
std::set<std::string> archivedFiles(const fs::path& archive) {
    int error = 0;
    zip_t* zip = zip_open(archive.c_str(), ZIP_RDONLY, &error);
    if (!zip) throw std::runtime_error("cannot open " + archive.string());
    std::set<std::string> names;
    for (zip_int64_t i = 0; i < zip_get_num_entries(zip, 0); ++i) {
        std::string name = zip_get_name(zip, static_cast<zip_uint64_t>(i), 0);
        if (!name.ends_with("/")) names.insert(name);
    }
    zip_close(zip);
    return names;
}

// Runs SQL on a database of its own connection; fails the test on an error.
void execute(const fs::path& database, const std::string& sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(database.c_str(), &db), SQLITE_OK);
    char* error = nullptr;
    const int status = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
    EXPECT_EQ(status, SQLITE_OK) << (error ? error : "");
    sqlite3_free(error);
    sqlite3_close(db);
}

// A log of `count` entries as the logger writes them, each with about 350
// bytes of text and 150 of user info, made with SQL rather than logged.
void makeLog(const fs::path& database, int count) {
    chronicle::Logger::setDatabaseFileURL(database);
    vitrinecore::logger().info("first");
    chronicle::Logger::setDatabaseFileURL(std::nullopt);
    execute(database, "WITH RECURSIVE n(x) AS (SELECT 2 UNION ALL SELECT x + 1 FROM n WHERE x < " +
                          std::to_string(count) +
                          ") INSERT INTO entries (identifier, date, level, module, text, user_info, file, function,"
                          " line, thread) SELECT printf('%08X-0000-4000-8000-%012X', x, x), 600000000 + x, 'info',"
                          " 'com.example.big', 'entry ' || x || ' ' || hex(randomblob(170)),"
                          " '{\"request\":\"' || hex(randomblob(60)) || '\",\"n\":' || x || '}', 'Big.cpp',"
                          " 'run()', 1, '1 (main)' FROM n");
}

// A field of /proc/self/status, in kB: VmRSS the resident memory now, VmHWM its peak.
std::int64_t memoryKB(const char* field) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with(field)) return std::stoll(line.substr(std::string(field).size()));
    return -1;
}

std::vector<std::string> textsInDatabase(const fs::path& file) {
    sqlite3* db = nullptr;
    std::vector<std::string> texts;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT text FROM entries", -1, &statement, nullptr) == SQLITE_OK) {
            while (sqlite3_step(statement) == SQLITE_ROW)
                texts.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
        }
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return texts;
}

TEST_F(LoggerTest, ErrorWritesMessageSpaceDescriptionOnTheModuleLogger) {
    const int line = __LINE__ + 1;
    Logger::error(std::runtime_error("disk full"), "Saving failed", bedrock::Dictionary{{"file", "a.mp4"}});
    Logger::error(vitrinecore::VideoDemoError::fileNotFound("intro.mp4"));
    Logger::error(std::runtime_error("D"), "M", std::nullopt, "Settings.cpp", "load()", 12);

    auto entries = ownEntries();
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].text, "Saving failed disk full");
    EXPECT_EQ(entries[0].level, chronicle::LogLevel::error);
    EXPECT_EQ(entries[0].userInfo, (bedrock::Dictionary{{"file", "a.mp4"}}));
    EXPECT_EQ(entries[0].category, std::nullopt);
    EXPECT_EQ(entries[0].line, line);
    EXPECT_TRUE(entries[0].file.ends_with("LoggerTests.cpp"));
    EXPECT_EQ(entries[1].text, " Could not find file 'intro.mp4'");
    EXPECT_EQ(entries[2].text, "M D");
    EXPECT_EQ(entries[2].file, "Settings.cpp");
    EXPECT_EQ(entries[2].function, "load()");
    EXPECT_EQ(entries[2].line, 12);
}

TEST_F(LoggerTest, ExportHoldsExactlyTheThreeFilesWithTheEntriesWrittenBefore) {
    vitrinecore::logger().info("first line");
    Logger::error(std::runtime_error("second"), "then");

    std::vector<double> progress;
    const fs::path archive = Logger::exportAll([&](double fraction) { progress.push_back(fraction); });
    const fs::path folder = archive.parent_path();

    EXPECT_EQ(archive.filename(), "logs.zip");
    EXPECT_EQ(folder.parent_path(), orbis::paths::temporary());
    EXPECT_EQ(folder.filename().string().size(), 36u);
    EXPECT_EQ(folder.filename().string(), [&] {
        std::string upper = folder.filename().string();
        for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return upper;
    }());
    struct stat info {};
    ASSERT_EQ(::stat(folder.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    const std::string name = folder.filename().string();
    EXPECT_EQ(archivedFiles(archive),
              (std::set<std::string>{name + "/logs.sqlite", name + "/logs.csv", name + "/logs.json"}));
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), 1.0);

    auto texts = textsInDatabase(folder / "logs.sqlite");
    EXPECT_NE(std::find(texts.begin(), texts.end(), "first line"), texts.end());
    EXPECT_NE(std::find(texts.begin(), texts.end(), "then second"), texts.end());

    const std::string csv = readFile(folder / "logs.csv");
    EXPECT_NE(csv.find("first line"), std::string::npos);
    EXPECT_NE(csv.find("then second"), std::string::npos);

    const std::string jsonText = readFile(folder / "logs.json");
    EXPECT_NE(jsonText.find("\n  "), std::string::npos) << "pretty-printed";
    bedrock::Value json = bedrock::json::parse(jsonText);
    const bedrock::Array* logs = json.get("logs")->asArray();
    const bedrock::Array* ids = json.get("ids")->asArray();
    ASSERT_TRUE(logs && ids);
    ASSERT_EQ(logs->size(), ids->size());
    std::vector<std::string> exported;
    for (const auto& entry : *logs) exported.push_back(*entry.get("text")->asText());
    EXPECT_NE(std::find(exported.begin(), exported.end(), "first line"), exported.end());
    EXPECT_EQ(*logs->front().get("identifier"), ids->front());

    const fs::path second = Logger::exportAll();
    EXPECT_NE(second.parent_path(), folder);
    EXPECT_TRUE(fs::exists(archive)) << "nothing is deleted";
}

// Run by the next test in a process of its own: exports the log named by
// LOG_EXPORT_TEST_DATABASE and prints how much the resident memory grew at
// its peak.
TEST(LoggerExportMemory, DISABLED_ExportAll) {
    const char* database = std::getenv("LOG_EXPORT_TEST_DATABASE");
    ASSERT_NE(database, nullptr);
    chronicle::Logger::setDatabaseFileURL(fs::path(database));
    chronicle::Logger::flush();
    // The peak counts from here (Linux 4.0 and later).
    std::ofstream("/proc/self/clear_refs") << "5";
    const std::int64_t before = memoryKB("VmRSS:");
    const fs::path archive = Logger::exportAll();
    std::printf("grew by %lld kB\n", static_cast<long long>(memoryKB("VmHWM:") - before));
    fs::remove_all(archive.parent_path());
    chronicle::Logger::setDatabaseFileURL(std::nullopt);
}

// The export writes as it reads: a log many times the bound is exported
// within it.
TEST(LoggerExportMemory, ALargeLogIsExportedInBoundedMemory) {
    TemporaryDirectory folder;
    const fs::path database = folder / "logs.sqlite";
    constexpr int kEntries = 15'000;  // about 8 MB of texts
    makeLog(database, kEntries);
    const auto [status, output] = vitrine::testing::runOwnTestInChild(
        "LoggerExportMemory.DISABLED_ExportAll", "LOG_EXPORT_TEST_DATABASE='" + database.string() + "'");
    ASSERT_EQ(status, 0) << output;
    const std::size_t at = output.find("grew by ");
    ASSERT_NE(at, std::string::npos) << output;
    const long long grown = std::stoll(output.substr(at + 8));
    EXPECT_LT(grown, 64 * 1024) << "kB above the process's own, exporting " << kEntries << " entries";
}

// The document is the one bedrock::json writes of the whole export, pretty,
// byte for byte, also with no entries.
TEST_F(LoggerTest, TheJSONFileIsTheExportWrittenPretty) {
    const auto expected = [] {
        const auto result = chronicle::Logger::exportJSON({});
        bedrock::Array logs(result->entries.begin(), result->entries.end());
        bedrock::Array ids(result->identifiers.begin(), result->identifiers.end());
        bedrock::json::WriteOptions pretty;
        pretty.pretty = true;
        return bedrock::json::serialize(bedrock::Dictionary{{"logs", std::move(logs)}, {"ids", std::move(ids)}},
                                        pretty);
    };
    // A database with no entry.
    vitrinecore::logger().info("gone");
    chronicle::Logger::flush();
    execute(dir / "logs.sqlite", "DELETE FROM entries");
    fs::path archive = Logger::exportAll();
    EXPECT_EQ(readFile(archive.parent_path() / Logger::jsonFileName), expected());
    EXPECT_EQ(readFile(archive.parent_path() / Logger::jsonFileName), "{\n  \"logs\" : [],\n  \"ids\" : []\n}");

    vitrinecore::logger().info("one \"quoted\"\nline/ é",
                               bedrock::Dictionary{{"list", bedrock::Array{1, 2.5, "x", bedrock::Dictionary{}}},
                                                   {"nested", bedrock::Dictionary{{"a", bedrock::Array{}}}},
                                                   {"when", bedrock::Date::fromUnix(1574258585)},
                                                   {"bytes", bedrock::Data{1, 2, 3}}});
    Logger::error(std::runtime_error("second"), "then");
    vitrinecore::logger().info("third");
    archive = Logger::exportAll();
    EXPECT_EQ(readFile(archive.parent_path() / Logger::jsonFileName), expected());
}

// Entries read from the damaged files set aside are exported with the files
// themselves, each with its write-ahead log where it has one.
TEST_F(LoggerTest, TheArchiveHoldsTheFilesSetAsideThatItsEntriesComeFrom) {
    // One set aside whole, one whose last entry is only in its write-ahead log.
    const fs::path older = dir / "older.sqlite";
    chronicle::Logger::setDatabaseFileURL(older);
    vitrinecore::logger().info("in the older file");
    const fs::path newer = dir / "newer.sqlite";
    chronicle::Logger::setDatabaseFileURL(newer);
    vitrinecore::logger().info("in the newer file");
    chronicle::Logger::setDatabaseFileURL(dir / "logs.sqlite");
    fs::rename(older, dir / "logs.sqlite.damaged-100");
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(newer.c_str(), &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db,
                               "PRAGMA wal_autocheckpoint = 0; INSERT INTO entries (identifier, date, level, module,"
                               " text, file, function, line, thread) VALUES ('WAL-ONLY', 1, 'info', 'm',"
                               " 'in the newer file''s log', 'f', 'g', 1, 't')",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        // Copied while it is open: the entry is still in the log beside it.
        fs::copy_file(newer, dir / "logs.sqlite.damaged-200");
        fs::copy_file(newer.string() + "-wal", dir / "logs.sqlite.damaged-200-wal");
        sqlite3_close(db);
    }
    vitrinecore::logger().info("in the database");

    // A read may fold the write-ahead log in; one still beside the file as
    // the export begins goes too.
    const fs::path wal = dir / "logs.sqlite.damaged-200-wal";
    std::error_code error;
    const bool walLeft = fs::file_size(wal, error) > 0 && !error;
    const std::string walAtStart = walLeft ? readFile(wal) : std::string();
    const fs::path archive = Logger::exportAll();
    const std::string name = archive.parent_path().filename().string();
    std::set<std::string> expected{name + "/logs.sqlite", name + "/logs.sqlite.damaged-100",
                                   name + "/logs.sqlite.damaged-200", name + "/logs.csv", name + "/logs.json"};
    if (walLeft) expected.insert(name + "/logs.sqlite.damaged-200-wal");
    EXPECT_EQ(archivedFiles(archive), expected);
    const fs::path folder = archive.parent_path();
    if (walLeft) {
        EXPECT_TRUE(readFile(folder / "logs.sqlite.damaged-200-wal") == walAtStart) << "the write-ahead log as it was";
    }
    EXPECT_EQ(textsInDatabase(folder / "logs.sqlite.damaged-100"), std::vector<std::string>{"in the older file"});
    EXPECT_EQ(textsInDatabase(folder / "logs.sqlite.damaged-200"),
              (std::vector<std::string>{"in the newer file", "in the newer file's log"}));
    for (const char* text : {"in the older file", "in the newer file", "in the newer file's log", "in the database"}) {
        EXPECT_NE(readFile(folder / "logs.csv").find(text), std::string::npos) << text;
        EXPECT_NE(readFile(folder / "logs.json").find(text), std::string::npos) << text;
    }
}

// What is in the temporary folder now, and how many bytes its files hold.
std::pair<std::set<fs::path>, std::uintmax_t> temporaryContents() {
    std::set<fs::path> items;
    std::uintmax_t bytes = 0;
    for (const auto& item : fs::recursive_directory_iterator(orbis::paths::temporary())) {
        if (item.path().parent_path() == orbis::paths::temporary()) items.insert(item.path());
        if (item.is_regular_file()) bytes += item.file_size();
    }
    return {items, bytes};
}

// An export that fails leaves nothing behind: without a database file, and on
// a disk that fills at each of its steps (copying the database, the CSV
// file, the JSON file, the archive).
TEST_F(LoggerTest, AnExportThatFailsLeavesNothingBehind) {
    chronicle::Logger::setDatabaseFileURL(dir / "missing-folder" / "logs.sqlite");
    vitrinecore::logger().info("kept in memory");
    const auto before = temporaryContents();
    EXPECT_THROW(Logger::exportAll(), fs::filesystem_error);
    EXPECT_EQ(temporaryContents().first, before.first) << "no folder left";

    // A log of about 1.7 MB, and the size of each file its export writes.
    const fs::path database = dir / "big.sqlite";
    makeLog(database, 3'000);
    chronicle::Logger::setDatabaseFileURL(database);
    const fs::path archive = Logger::exportAll();
    std::vector<std::uintmax_t> steps;
    for (const char* name : {Logger::sqliteFileName, Logger::csvFileName, Logger::jsonFileName, Logger::zipFileName})
        steps.push_back(fs::file_size(archive.parent_path() / name));
    fs::remove_all(archive.parent_path());
    // Disks that fill half way through each step.
    std::uintmax_t written = 0;
    for (const std::uintmax_t step : steps) {
        vitrine::testing::SmallDisk disk(orbis::paths::temporary(), written + step / 2);
        written += step;
        if (!disk.mounted()) GTEST_SKIP() << "mounting a tmpfs needs root";
        const auto empty = temporaryContents();
        EXPECT_THROW(Logger::exportAll(), std::exception) << written;
        const auto left = temporaryContents();
        EXPECT_EQ(left.first, empty.first) << written;
        EXPECT_EQ(left.second, 0u) << "bytes left on a disk that fills at " << written;
    }
}

// Folders of exports cut short go; anything else in the temporary folder stays.
TEST_F(LoggerTest, AbandonedExportsAreRemovedAndNothingElse) {
    const fs::path temporary = orbis::paths::temporary();
    const auto folder = [&](const std::string& name, const std::vector<std::string>& files) {
        fs::create_directories(temporary / name);
        for (const std::string& file : files) vitrine::testing::writeFile(temporary / name / file, "x");
        return temporary / name;
    };
    const std::vector<fs::path> abandoned{
        folder("0A1B2C3D-0000-4000-8000-00000000000A", {"logs.sqlite", "logs.csv"}),  // killed writing the CSV
        folder("0A1B2C3D-0000-4000-8000-00000000000B", {}),                           // killed at once
        folder("0A1B2C3D-0000-4000-8000-00000000000C", {"logs.sqlite", "logs.csv", "logs.json", "logs.zip"}),
    };
    const std::vector<fs::path> kept{
        folder("0A1B2C3D-0000-4000-8000-00000000000D", {"clip.mp4"}),  // a download's
        folder("0A1B2C3D-0000-4000-8000-00000000000E", {"logs.csv", "notes.txt"}),
        folder("logs-not-a-uuid", {"logs.csv"}),
        folder("0A1B2C3D-0000-4000-8000-0000000000XY", {"logs.csv"}),
    };
    vitrine::testing::writeFile(temporary / "0A1B2C3D-0000-4000-8000-00000000000F", "a file");

    Logger::removeAbandonedExports();
    for (const fs::path& path : abandoned) EXPECT_FALSE(fs::exists(path)) << path;
    for (const fs::path& path : kept) EXPECT_TRUE(fs::exists(path)) << path;
    EXPECT_TRUE(fs::exists(temporary / "0A1B2C3D-0000-4000-8000-00000000000F"));
    for (const fs::path& path : kept) fs::remove_all(path);
    fs::remove(temporary / "0A1B2C3D-0000-4000-8000-00000000000F");
}

// Bytes that are not UTF-8, in a logged text or key or in a damaged file's
// row, are written as U+FFFD, one for each longest run that starts a
// character but breaks off; the JSON file is whole and reads.
TEST_F(LoggerTest, TextThatIsNotUTF8IsExportedWithReplacementCharacters) {
    struct Case {
        std::string bytes;
        std::string exported;
    };
    const std::string r = "\xEF\xBF\xBD";
    const Case cases[] = {
        {"plain é € \xF0\x9F\x98\x80", "plain é € \xF0\x9F\x98\x80"},
        {"a\xFF"
         "b",
         "a" + r + "b"},
        {"cut \xE2\x82", "cut " + r},         // a character cut at the end
        {"\xE2\x82 then", r + " then"},       // and in the middle
        {"\xC0\xAF", r + r},                  // an overlong form
        {"\xED\xA0\x80", r + r + r},          // a surrogate
        {"\xF4\x90\x80\x80", r + r + r + r},  // past U+10FFFF
        {"\x80\xBF", r + r},                  // stray continuation bytes
        {"\xF0\x9F\x98\xF0\x9F\x98\x80", r + "\xF0\x9F\x98\x80"},
    };
    for (const Case& c : cases) {
        chronicle::LogEntry entry;
        entry.text = c.bytes;
        entry.file = c.bytes;
        entry.userInfo = bedrock::Dictionary{{c.bytes, c.bytes}};
        const bedrock::Dictionary exported = chronicle::exportDictionary(entry);
        EXPECT_EQ(*exported.find("text")->asText(), c.exported) << c.bytes;
        EXPECT_EQ(*exported.find("file")->asText(), c.exported) << c.bytes;
        EXPECT_EQ(*exported.find("userInfo")->asDictionary()->find(c.exported)->asText(), c.exported) << c.bytes;
    }

    vitrinecore::logger().info("logged \xFF bytes", bedrock::Dictionary{{"k\xC3", "v\xE2\x82"}});
    chronicle::Logger::flush();
    // A damaged file's row: any bytes in any column.
    execute(dir / "logs.sqlite",
            "INSERT INTO entries (identifier, date, level, module, text, file, function, line, thread) VALUES"
            " (CAST(x'49442DFF' AS TEXT), 1, 'info', CAST(x'6DFE' AS TEXT), CAST(x'726F77C3' AS TEXT), 'f', 'g', 1,"
            " CAST(x'74C0' AS TEXT))");
    const fs::path archive = Logger::exportAll();
    const bedrock::Value json = bedrock::json::parse(readFile(archive.parent_path() / Logger::jsonFileName));
    const bedrock::Array* logs = json.get("logs")->asArray();
    const bedrock::Array* ids = json.get("ids")->asArray();
    ASSERT_TRUE(logs && ids);
    std::vector<std::string> texts;
    for (const auto& entry : *logs) texts.push_back(*entry.get("text")->asText());
    EXPECT_NE(std::find(texts.begin(), texts.end(), "logged " + r + " bytes"), texts.end());
    EXPECT_NE(std::find(texts.begin(), texts.end(), "row" + r), texts.end());
    EXPECT_EQ(*logs->back().get("identifier")->asText(), "ID-" + r);
    EXPECT_EQ(*ids->back().asText(), "ID-" + r);
    EXPECT_EQ(*logs->back().get("module")->asText(), "m" + r);
    EXPECT_EQ(*logs->back().get("thread")->asText(), "t" + r);

    const std::string csv = readFile(archive.parent_path() / Logger::csvFileName);
    for (const std::string& written : {"logged " + r + " bytes", "k" + r, "v" + r, "ID-" + r + ",", "row" + r})
        EXPECT_NE(csv.find(written), std::string::npos) << written;
    for (const char* stray : {"\xFF", "\xFE", "\xC0,"}) EXPECT_EQ(csv.find(stray), std::string::npos);
    fs::remove_all(archive.parent_path());
}

}  // namespace
