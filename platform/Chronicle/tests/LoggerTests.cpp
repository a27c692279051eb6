#include <gtest/gtest.h>

#include <limits>
#include <map>
#include <set>
#include <stdexcept>
#include <thread>

#include "BedrockValue/Base64.hpp"
#include "Chronicle/Logger.hpp"
#include "LogTestSupport.hpp"

namespace chronicle {
namespace {

using bedrock::Dictionary;
using bedrock::Value;

class LoggerTest : public testing::LogTest {};

// A text of any length costs the log a bounded entry: each text is cut at
// a character's start, with a note of how much was cut, so the writer scans
// no more than the bound of it (the steps a byte the scan takes, backslashes
// too, which once took it minutes, are counted in RedactionTests.cpp).
TEST_F(LoggerTest, LongTextsAreCutWithANoteOfHowMuch) {
    const Logger logger("com.example.long");
    const std::size_t bound = Logger::maximumTextBytes;
    const std::string backslashes(4u << 20, '\\');
    const std::string accented = std::string(bound - 1, 'a') + "é" + std::string(10, 'b');  // é straddles the bound
    logger.info(backslashes, Dictionary{{"body", backslashes},
                                        {"bytes", bedrock::Data(bound + 5, 'x')},
                                        {"nested", bedrock::Array{Value(accented)}},
                                        {"short", "kept"}});
    const std::vector<LogEntry> entries = Logger::entries();
    ASSERT_EQ(entries.size(), 1u);
    const std::string cutNote = "…<cut, " + std::to_string(backslashes.size() - bound) + " bytes>";
    EXPECT_EQ(entries[0].text, std::string(bound, '\\') + cutNote);
    const Dictionary& info = *entries[0].userInfo;
    EXPECT_EQ(*info.find("body")->asText(), std::string(bound, '\\') + cutNote);
    const std::string bytes = std::string(bound, 'x') + "…<cut, 5 bytes>";
    EXPECT_EQ(bedrock::base64::decode(*info.find("bytes")->asText()), bedrock::Data(bytes.begin(), bytes.end()));
    EXPECT_EQ(*info.find("nested")->asArray()->front().asText(), std::string(bound - 1, 'a') + "…<cut, 12 bytes>");
    EXPECT_EQ(*info.find("short")->asText(), "kept");
}

// All the texts of an entry together keep at most maximumEntryBytes: the
// text that crosses it is cut with its note, and one note stands for the
// items past it, counting them and their bytes, so nothing goes unsaid.
TEST_F(LoggerTest, AnEntrysTextsTogetherAreCutAtItsBoundWithANote) {
    const Logger logger("com.example.long");
    constexpr std::size_t kParts = 40;
    constexpr std::size_t kPart = 40 * 1024;
    Dictionary info;
    for (std::size_t i = 0; i < kParts; ++i) info.set("part " + std::to_string(100 + i), std::string(kPart, 'x'));
    logger.info("large", info);
    logger.info("many",
                Dictionary{{"…<cut>", "logged"}, {"texts", bedrock::Array(200'000, Value("ab"))}, {"z", "late"}});

    const std::vector<LogEntry> entries = Logger::entries();
    ASSERT_EQ(entries.size(), 2u);
    const Dictionary& large = *entries[0].userInfo;
    ASSERT_EQ(large.size(), 14u);  // 12 whole, one cut, then the note
    std::size_t k = 0;
    for (const auto& [key, value] : large) {
        const std::string& text = *value.asText();
        if (k < 12) {
            EXPECT_EQ(text.size(), kPart) << key;
        }
        if (k == 12) {
            const std::size_t at = text.find("…<cut, ");
            EXPECT_EQ(text.substr(at), "…<cut, " + std::to_string(kPart - at) + " bytes>") << key;
            EXPECT_LE(12 * (kPart + 16) + at, Logger::maximumEntryBytes);
        }
        if (k == 13) {
            EXPECT_EQ(key, "…<cut>");
            EXPECT_EQ(text, "…<cut, 27 items, " + std::to_string(27 * (8 + kPart)) + " bytes>");
        }
        ++k;
    }

    const Dictionary& many = *entries[1].userInfo;
    const bedrock::Array& texts = *many.find("texts")->asArray();
    ASSERT_GT(texts.size(), 2u);
    const std::size_t shown = texts.size() - 1;
    EXPECT_LE(shown * 10, Logger::maximumEntryBytes);
    EXPECT_EQ(texts.back(), Value("…<cut, " + std::to_string(200'000 - shown) + " items, " +
                                  std::to_string(2 * (200'000 - shown)) + " bytes>"));
    // The member past the room goes too, under a note whose key is made new.
    EXPECT_EQ(*many.find("…<cut>"), Value("logged"));
    EXPECT_EQ(*many.find("(2) …<cut>"), Value("…<cut, 1 items, 5 bytes>"));
}

TEST_F(LoggerTest, EntriesFromManyThreadsAllLandInPerThreadOrder) {
    constexpr int kThreads = 8;
    constexpr int kPerThread = 500;
    const Logger logger("com.example.threads");
    int callLine = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&logger, &callLine, t] {
            for (int n = 0; n < kPerThread; ++n) {
                const int line = __LINE__ + 1;
                logger.info("entry " + std::to_string(n), Dictionary{{"thread", t}, {"n", n}});
                if (t == 0) callLine = line;
            }
        });
    }
    for (auto& thread : threads) thread.join();

    std::vector<LogEntry> entries = Logger::entries();
    ASSERT_EQ(entries.size(), std::size_t(kThreads * kPerThread));
    std::map<std::int64_t, std::int64_t> lastSeen;
    std::map<std::int64_t, std::string> threadTexts;
    std::set<std::string> identifiers;
    for (const LogEntry& entry : entries) {
        ASSERT_TRUE(entry.userInfo);
        std::int64_t t = *entry.userInfo->find("thread")->asInteger();
        std::int64_t n = *entry.userInfo->find("n")->asInteger();
        auto last = lastSeen.try_emplace(t, -1).first;
        EXPECT_EQ(n, last->second + 1) << "thread " << t;
        last->second = n;
        auto threadText = threadTexts.try_emplace(t, entry.thread).first;
        EXPECT_EQ(entry.thread, threadText->second);
        EXPECT_EQ(entry.text, "entry " + std::to_string(n));
        EXPECT_EQ(entry.level, LogLevel::info);
        EXPECT_EQ(entry.module, "com.example.threads");
        EXPECT_FALSE(entry.category);
        EXPECT_TRUE(entry.file.ends_with("LoggerTests.cpp")) << entry.file;
        EXPECT_NE(entry.function.find("TestBody"), std::string::npos) << entry.function;
        EXPECT_EQ(entry.line, callLine);
        EXPECT_EQ(entry.identifier.size(), 36u);
        identifiers.insert(entry.identifier);
    }
    EXPECT_EQ(lastSeen.size(), std::size_t(kThreads));
    EXPECT_EQ(identifiers.size(), entries.size());
}

TEST_F(LoggerTest, EachLevelRecordsItsLevelAndTheGivenLocation) {
    const Logger logger("com.example.levels");
    const struct {
        LogLevel level;
        void (Logger::*call)(std::string, std::optional<Dictionary>, std::optional<LogCategory>, std::string_view,
                             std::string_view, int, bool) const;
    } cases[] = {
        {LogLevel::debug, &Logger::debug},
        {LogLevel::info, &Logger::info},
        {LogLevel::error, &Logger::error},
        {LogLevel::fault, &Logger::fault},
    };
    for (const auto& c : cases) {
        (logger.*c.call)(std::string(rawValue(c.level)), Dictionary{{"k", "v"}}, LogCategory{"cat"}, "src/File.cpp",
                         "run()", 42, false);
        (logger.*c.call)("", std::nullopt, std::nullopt, "", "", 0, false);
    }

    std::vector<LogEntry> entries = Logger::entries();
    ASSERT_EQ(entries.size(), 8u);
    for (std::size_t i = 0; i < 4; ++i) {
        const LogEntry& located = entries[2 * i];
        const LogEntry& bare = entries[2 * i + 1];
        EXPECT_EQ(located.level, cases[i].level);
        EXPECT_EQ(located.text, rawValue(cases[i].level));
        EXPECT_EQ(located.userInfo, (Dictionary{{"k", "v"}}));
        EXPECT_EQ(located.category, LogCategory{"cat"});
        EXPECT_EQ(located.file, "src/File.cpp");
        EXPECT_EQ(located.function, "run()");
        EXPECT_EQ(located.line, 42);
        EXPECT_EQ(bare.level, cases[i].level);
        EXPECT_EQ(bare.text, "");
        EXPECT_FALSE(bare.userInfo);
        EXPECT_EQ(bare.file, "");
        EXPECT_EQ(bare.function, "");
        EXPECT_EQ(bare.line, 0);
    }
}

TEST_F(LoggerTest, TheCallerLocationIsRecordedAtEveryLevel) {
    const Logger logger("com.example.location");
    const int line = __LINE__ + 1;
    logger.debug("d"), logger.info("i"), logger.error("e"), logger.fault("f");
    std::vector<LogEntry> entries = Logger::entries();
    ASSERT_EQ(entries.size(), 4u);
    for (const LogEntry& entry : entries) {
        EXPECT_EQ(entry.line, line);
        // Relative to the source root: the log does not say where the app was built.
        EXPECT_EQ(entry.file, "platform/Chronicle/tests/LoggerTests.cpp");
        EXPECT_NE(entry.function.find("TestBody"), std::string::npos);
    }
}

TEST_F(LoggerTest, EntriesBelowTheMinimumLevelAreNotRecorded) {
    const Logger logger("com.example.minimum");
    const LogLevel before = Logger::minimumLevel();
    Logger::setMinimumLevel(LogLevel::info);
    logger.debug("a loop restarted"), logger.info("kept"), logger.error("kept too");
    Logger::setMinimumLevel(LogLevel::error);
    logger.info("not kept"), logger.fault("kept at fault");
    Logger::setMinimumLevel(LogLevel::debug);
    logger.debug("debug kept when asked for");
    Logger::setMinimumLevel(before);

    std::vector<std::string> texts;
    for (const LogEntry& entry : Logger::entries()) texts.push_back(entry.text);
    EXPECT_EQ(texts, (std::vector<std::string>{"kept", "kept too", "kept at fault", "debug kept when asked for"}));
}

TEST_F(LoggerTest, TheValidatorSeesTheWholeEntryAndMayChangeOrDropIt) {
    std::vector<LogEntry> seen;
    const Logger logger("com.example.validated", [&seen](LogEntry& entry) {
        seen.push_back(entry);
        if (entry.text.starts_with("drop")) return false;
        entry.text += " (checked)";
        entry.category = LogCategory{"validated"};
        return true;
    });
    orbis::Clock::setCurrent(std::make_shared<orbis::ManualClock>(bedrock::Date{700'000'000.25}));
    logger.info("keep", Dictionary{{"a", 1}});
    logger.debug("drop me");
    logger.error("also keep");

    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[1].text, "drop me");
    EXPECT_EQ(seen[1].level, LogLevel::debug);
    EXPECT_EQ(seen[1].module, "com.example.validated");
    EXPECT_EQ(seen[1].date, bedrock::Date{700'000'000.25});
    EXPECT_EQ(seen[0].userInfo, (Dictionary{{"a", 1}}));

    std::vector<LogEntry> entries = Logger::entries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].text, "keep (checked)");
    EXPECT_EQ(entries[1].text, "also keep (checked)");
    for (const LogEntry& entry : entries) EXPECT_EQ(entry.category, LogCategory{"validated"});
    EXPECT_EQ(entries[0].identifier, seen[0].identifier);
    EXPECT_EQ(entries[0].date, bedrock::Date{700'000'000.25});
}

TEST_F(LoggerTest, AThrowingValidatorLosesTheEntryButNotTheCaller) {
    const Logger failing("com.example.failing", [](LogEntry&) -> bool { throw std::runtime_error("validator"); });
    const Logger working("com.example.working");
    EXPECT_NO_THROW(failing.fault("lost"));
    working.info("kept");
    std::vector<LogEntry> entries = Logger::entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].text, "kept");
}

TEST_F(LoggerTest, AnErrorIsRecordedWithTheMessageAndItsDescription) {
    const Logger logger("com.example.errors");
    const struct {
        std::string message;
        std::optional<Dictionary> userInfo;
        std::string expectedText;
    } cases[] = {
        {"Saving failed", Dictionary{{"file", "a.json"}, {"attempt", 2}}, "Saving failed disk full"},
        {"", std::nullopt, " disk full"},
    };
    for (const auto& c : cases) logger.error(std::runtime_error("disk full"), c.message, c.userInfo);

    std::vector<LogEntry> entries = Logger::entries();
    ASSERT_EQ(entries.size(), std::size(cases));
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const LogEntry& entry = entries[i];
        EXPECT_EQ(entry.level, LogLevel::error);
        EXPECT_EQ(entry.text, cases[i].expectedText);
        EXPECT_EQ(entry.userInfo, cases[i].userInfo);
        EXPECT_FALSE(entry.category);
        EXPECT_TRUE(entry.file.ends_with("LoggerTests.cpp"));
        ASSERT_TRUE(entry.errorInfo);
        EXPECT_EQ(*entry.errorInfo->find("type"), Value("std::runtime_error"));
        EXPECT_EQ(*entry.errorInfo->find("message"), Value("disk full"));
    }
}

TEST_F(LoggerTest, StackTracesFollowTheGlobalSwitchAtTheMomentOfTheCall) {
    const Logger logger("com.example.traces");
    setShouldLogStackTrace(true);
    logger.info("traced");
    logger.error(std::logic_error("bad"), "traced error");
    setShouldLogStackTrace(false);
    logger.info("plain");
    logger.info("asked", std::nullopt, std::nullopt, "", "", 0, true);

    std::vector<LogEntry> entries = Logger::entries();
    ASSERT_EQ(entries.size(), 4u);
    for (std::size_t traced : {0, 1, 3}) {
        const std::string& trace = entries[traced].stackTrace;
        EXPECT_NE(trace.find("chronicle_tests"), std::string::npos) << trace;
        EXPECT_EQ(trace.find("captureStackTrace"), std::string::npos) << trace;
        EXPECT_EQ(trace.find("Logger6record"), std::string::npos) << trace;
    }
    EXPECT_EQ(entries[2].stackTrace, "");
}

TEST_F(LoggerTest, UserInfoKeepsItsValuesThroughTheDatabase) {
    const Logger logger("com.example.values");
    const struct {
        Value logged;
        Value stored;
    } cases[] = {
        {Value(), Value()},
        {true, true},
        {-42, -42},
        {2.5, 2.5},
        {1.0, 1.0},
        {"text with \"quotes\", commas\nand é", "text with \"quotes\", commas\nand é"},
        {bedrock::Array{1, "two", bedrock::Array{}}, bedrock::Array{1, "two", bedrock::Array{}}},
        {Dictionary{{"z", 1}, {"a", Dictionary{{"b", false}}}}, Dictionary{{"z", 1}, {"a", Dictionary{{"b", false}}}}},
        {bedrock::Data{'h', 'i', '!'}, "aGkh"},
        {bedrock::Date{0.5}, "2001-01-01T00:00:00.500Z"},
        {std::numeric_limits<double>::infinity(), "inf"},
    };
    for (const auto& c : cases) logger.info("value", Dictionary{{"value", c.logged}});

    std::vector<LogEntry> entries = Logger::entries();
    ASSERT_EQ(entries.size(), std::size(cases));
    for (std::size_t i = 0; i < entries.size(); ++i) {
        ASSERT_TRUE(entries[i].userInfo);
        const Value* stored = entries[i].userInfo->find("value");
        ASSERT_NE(stored, nullptr);
        EXPECT_EQ(*stored, cases[i].stored)
            << bedrock::describe(cases[i].logged) << " came back as " << bedrock::describe(*stored);
        EXPECT_EQ(stored->kind(), cases[i].stored.kind()) << bedrock::describe(cases[i].logged);
    }
}

}  // namespace
}  // namespace chronicle
