/*
 * Checks the log's two exports, the CSV file and the JSON-ready dictionaries, by logging through
 * Logger and comparing the result whole or by its order. A manual clock that moves only when a
 * test advances it makes the dates exact. Identifiers and thread names are not known beforehand,
 * so the tests read them back with Logger::entries() and build them into what they expect.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "BedrockValue/TextFormats.hpp"
#include "Chronicle/Logger.hpp"
#include "LogTestSupport.hpp"

namespace chronicle {
namespace {

using bedrock::Dictionary;
using bedrock::Value;
using vitrine::testing::readFile;

class LogExportTest : public testing::LogTest {
protected:
    void SetUp() override {
        LogTest::SetUp();
        // Dates count seconds from the start of 2001 in UTC, so 0.25 is written as
        // 2001-01-01T00:00:00.250Z; the fraction shows that milliseconds are kept.
        clock = std::make_shared<orbis::ManualClock>(bedrock::Date{0.25});
        // Must come before a test logs its first entry, whose date is taken from the current
        // clock.
        orbis::Clock::setCurrent(clock);
    }

    std::shared_ptr<orbis::ManualClock> clock;
};

TEST_F(LogExportTest, TheCSVFileQuotesFieldsAsRFC4180Says) {
    const Logger logger("com.example.csv");
    logger.info("plain", std::nullopt, std::nullopt, "a.cpp", "f", 1, false);
    // From 0.25 s to 1.75 s: the three entries that follow share the date 00:00:01.750.
    clock->advance(std::chrono::milliseconds(1500));
    logger.error("comma, here", Dictionary{{"k", "v"}}, std::nullopt, "a.cpp", "f", 2, false);
    logger.debug("say \"hi\"", std::nullopt, LogCategory{"net"}, "b.cpp", "g(int, int)", 3, false);
    logger.fault("two\nlines\r\nand CRLF", std::nullopt, std::nullopt, "", "", 0, false);

    std::vector<LogEntry> entries = Logger::entries();
    ASSERT_EQ(entries.size(), 4u);
    // One thread logs all four entries, so the name in the first serves for each row.
    const std::string& thread = entries[0].thread;
    auto id = [&](int i) { return entries[i].identifier; };
    const std::string expected =
        "identifier,date,level,module,category,text,userInfo,errorInfo,file,function,line,thread,stackTrace\r\n" +
        id(0) + ",2001-01-01T00:00:00.250Z,info,com.example.csv,,plain,,,a.cpp,f,1," + thread + ",\r\n" + id(1) +
        ",2001-01-01T00:00:01.750Z,error,com.example.csv,,\"comma, here\",\"{\"\"k\"\":\"\"v\"\"}\",,a.cpp,f,2," +
        thread + ",\r\n" + id(2) +
        ",2001-01-01T00:00:01.750Z,debug,com.example.csv,net,\"say \"\"hi\"\"\",,,b.cpp,\"g(int, int)\",3," + thread +
        ",\r\n" + id(3) + ",2001-01-01T00:00:01.750Z,fault,com.example.csv,,\"two\nlines\r\nand CRLF\",,,,,0," +
        thread + ",\r\n";

    Logger::exportLogsToCSVFile(folder / "logs.csv");
    EXPECT_EQ(readFile(folder / "logs.csv"), expected);
}

// The store scans a text as it was logged, where "\t" may be an escape;
// the CSV writes the user and error info as JSON, where that backslash is
// escaped and the secret name after it shows.
TEST_F(LogExportTest, TheCSVFileShowsNoSecretThatTheJSONOfAnInfoBringsOut) {
    const Dictionary info{{"path", "C:\\token=Zq7Wx9Lm2Np4"}};
    // The callback sets the error info on the second entry alone, so the same value reaches the
    // CSV once as user info and once as error info.
    const Logger logger("com.example.csv", [&](LogEntry& entry) {
        if (entry.text == "error info") entry.errorInfo = info;
        return true;
    });
    logger.info("user info", info);
    logger.info("error info");

    Logger::exportLogsToCSVFile(folder / "logs.csv");
    const std::string csv = readFile(folder / "logs.csv");
    EXPECT_EQ(csv.find("Zq7Wx9Lm2Np4"), std::string::npos) << csv;
    std::size_t shown = 0;
    // Stepping one past each match keeps find from answering the same one again. Two are expected,
    // one for each column; the secret's first three characters and its length of 12 stay readable.
    for (std::size_t at = 0; (at = csv.find(R"(token=Zq7…<redacted, 12 chars>)", at)) != std::string::npos; ++at)
        ++shown;
    EXPECT_EQ(shown, 2u) << csv;
}

TEST_F(LogExportTest, AnEmptyLogExportsAHeaderAndEmptyLists) {
    Logger::exportLogsToCSVFile(folder / "logs.csv");
    EXPECT_EQ(readFile(folder / "logs.csv"),
              "identifier,date,level,module,category,text,userInfo,errorInfo,file,function,line,thread,stackTrace\r\n");
    // The filter accepts everything, so the lists are empty because the log is. The result itself
    // must still hold a value.
    auto exported = Logger::exportJSON([](const LogEntry&) { return true; });
    ASSERT_TRUE(exported);
    EXPECT_TRUE(exported->entries.empty());
    EXPECT_TRUE(exported->identifiers.empty());
}

TEST_F(LogExportTest, ACSVFileThatCannotBeWrittenThrows) {
    const Logger logger("com.example.csv");
    logger.info("x");
    // The folder "missing" does not exist, and the export is expected to throw rather than create
    // it.
    EXPECT_THROW(Logger::exportLogsToCSVFile(folder / "missing" / "logs.csv"), std::filesystem::filesystem_error);
}

TEST_F(LogExportTest, AnExportedEntryIsAJSONReadyDictionary) {
    const Logger logger("com.example.json");
    // Data, a date and a NaN have no JSON form of their own, and the NaN lies two levels down, so
    // the conversion has to reach into arrays and dictionaries.
    Dictionary userInfo{{"bytes", bedrock::Data{1, 2, 3}},
                        {"when", bedrock::Date{3600}},
                        {"nested", bedrock::Array{Dictionary{{"nan", std::nan("")}}}},
                        {"count", 3}};
    logger.info("hello", userInfo, LogCategory{"cat"}, "f.cpp", "run", 12, false);
    logger.error(std::runtime_error("boom"), "failed", std::nullopt, std::nullopt);

    // An empty filter leaves nothing out.
    auto exported = Logger::exportJSON({});
    ASSERT_TRUE(exported);
    ASSERT_EQ(exported->entries.size(), 2u);
    std::vector<LogEntry> entries = Logger::entries();
    EXPECT_EQ(exported->identifiers, (std::vector<std::string>{entries[0].identifier, entries[1].identifier}));

    // The three bytes become Base64, 3600 s becomes one o'clock, and NaN becomes the text "nan",
    // while the count stays a number. What the entry lacks, here errorInfo and stackTrace, has no
    // key at all, unlike the CSV's empty fields.
    const Dictionary expected{
        {"identifier", entries[0].identifier},
        {"date", "2001-01-01T00:00:00.250Z"},
        {"level", "info"},
        {"module", "com.example.json"},
        {"category", "cat"},
        {"text", "hello"},
        {"userInfo", Dictionary{{"bytes", "AQID"},
                                {"when", "2001-01-01T01:00:00.000Z"},
                                {"nested", bedrock::Array{Dictionary{{"nan", "nan"}}}},
                                {"count", 3}}},
        {"file", "f.cpp"},
        {"function", "run"},
        {"line", 12},
        {"thread", entries[0].thread},
    };
    EXPECT_EQ(exported->entries[0], expected) << bedrock::describe(exported->entries[0]);
    EXPECT_EQ(exported->entries[0].keys(), expected.keys());

    const Dictionary& error = exported->entries[1];
    // The exception's own message is appended to the logged text after a space, and is also kept
    // apart in errorInfo.
    EXPECT_EQ(*error.find("text"), Value("failed boom"));
    ASSERT_NE(error.find("errorInfo"), nullptr);
    EXPECT_EQ(*error.find("errorInfo")->get("message"), Value("boom"));

    bedrock::Array all(exported->entries.begin(), exported->entries.end());
    EXPECT_NO_THROW(bedrock::json::serialize(Value(all), {.pretty = true}));
}

TEST_F(LogExportTest, TheJSONExportFiltersSortsAndLimits) {
    const Logger logger("com.example.sorted");
    const Logger other("com.example.other");
    // line: level
    const std::pair<int, void (Logger::*)(std::string, std::optional<Dictionary>, std::optional<LogCategory>,
                                          std::string_view, std::string_view, int, bool) const>
        logged[] = {{3, &Logger::info}, {1, &Logger::error}, {4, &Logger::debug}, {2, &Logger::info}};
    for (const auto& [line, call] : logged) {
        (logger.*call)("entry", std::nullopt, std::nullopt, "", "", line, false);
        // Same line numbers under another module, interleaved: an entry that slipped past the
        // filter would show as a repeated line.
        other.info("other", std::nullopt, std::nullopt, "", "", line, false);
    }
    auto mine = [](const LogEntry& entry) { return entry.module == "com.example.sorted"; };

    const struct {
        const char* name;
        std::optional<std::vector<LogSortDescriptor>> sort;
        // No value means no bound, whereas 0 asks for no entries and still gets a result.
        std::optional<std::size_t> limit;
        std::vector<std::int64_t> lines;
    } cases[] = {
        {"logged order", std::nullopt, std::nullopt, {3, 1, 4, 2}},
        {"empty sort", std::vector<LogSortDescriptor>{}, std::nullopt, {3, 1, 4, 2}},
        {"line ascending", std::vector{LogSortDescriptor{LogEntryField::line, true}}, std::nullopt, {1, 2, 3, 4}},
        {"line descending, two", std::vector{LogSortDescriptor{LogEntryField::line, false}}, 2, {4, 3}},
        {"level, then line descending",
         std::vector{LogSortDescriptor{LogEntryField::level, true}, LogSortDescriptor{LogEntryField::line, false}},
         std::nullopt,
         {4, 3, 2, 1}},
        {"level descending keeps logged order among ties",
         std::vector{LogSortDescriptor{LogEntryField::level, false}},
         std::nullopt,
         {1, 3, 2, 4}},
        {"limit zero", std::nullopt, 0, {}},
        {"limit beyond", std::nullopt, 10, {3, 1, 4, 2}},
    };
    for (const auto& c : cases) {
        auto exported = Logger::exportJSON(mine, c.sort, c.limit);
        ASSERT_TRUE(exported) << c.name;
        std::vector<std::int64_t> lines;
        for (const Dictionary& entry : exported->entries) lines.push_back(*entry.find("line")->asInteger());
        EXPECT_EQ(lines, c.lines) << c.name;
        // The identifiers have to be filtered and cut along with the entries.
        EXPECT_EQ(exported->identifiers.size(), lines.size()) << c.name;
    }
}

}  // namespace
}  // namespace chronicle
