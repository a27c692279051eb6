#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <zip.h>

#include <set>
#include <stdexcept>

#include "BedrockValue/TextFormats.hpp"
#include "Chronicle/Logger.hpp"
#include "Orbis/Paths.hpp"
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

TEST_F(LoggerTest, ExportWithoutADatabaseFileThrowsAndLeavesTheEmptyFolder) {
    chronicle::Logger::setDatabaseFileURL(dir / "missing-folder" / "logs.sqlite");
    vitrinecore::logger().info("kept in memory");

    std::set<fs::path> before;
    for (const auto& item : fs::directory_iterator(orbis::paths::temporary())) before.insert(item.path());
    EXPECT_THROW(Logger::exportAll(), fs::filesystem_error);

    std::vector<fs::path> created;
    for (const auto& item : fs::directory_iterator(orbis::paths::temporary()))
        if (!before.count(item.path())) created.push_back(item.path());
    ASSERT_EQ(created.size(), 1u);
    EXPECT_TRUE(fs::is_empty(created.front()));
}

}  // namespace
