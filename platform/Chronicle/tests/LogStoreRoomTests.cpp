// What the log holds in memory while the database cannot take it, and how
// the room that comes back on a full disk is used.
#include <gtest/gtest.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <filesystem>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include "../src/LogStore.hpp"
#include "Chronicle/Logger.hpp"
#include "LogTestSupport.hpp"
#include "SmallDisk.hpp"

namespace chronicle {
namespace {

namespace fs = std::filesystem;
using bedrock::Dictionary;
using vitrine::testing::writeFile;

// The texts of one module's entries in a database, in stored order.
std::vector<std::string> storedTexts(const fs::path& database, const std::string& module) {
    const std::string lines =
        testing::sqliteQuery(database, "SELECT text FROM entries WHERE module = '" + module + "' ORDER BY id");
    std::vector<std::string> texts;
    for (std::size_t at = 0; at < lines.size();) {
        const std::size_t end = std::min(lines.find('\n', at), lines.size());
        texts.push_back(lines.substr(at, end - at));
        at = end + 1;
    }
    return texts;
}

// The bytes an entry's texts and user info hold: what its memory is at least.
std::size_t textBytes(const LogEntry& entry) {
    std::size_t bytes = entry.text.size();
    if (entry.userInfo)
        for (const auto& [key, value] : *entry.userInfo)
            bytes += key.size() + (value.asText() ? value.asText()->size() : 0);
    return bytes;
}

// A burst far faster than the writer while the database cannot be opened:
// what waits stays within its bound in bytes, the newest entries are kept,
// and once the database opens, the notes count every entry that was lost.
TEST(LogStoreOverload, ABurstDuringAnOutageKeepsTheNewestWithinTheBoundAndCountsEveryLoss) {
    vitrine::testing::TemporaryDirectory folder;
    writeFile(folder / "blocker", "x");
    const fs::path database = folder / "blocker" / "logs.sqlite";
    ::testing::internal::CaptureStderr();
    Logger::setDatabaseFileURL(database);
    constexpr int kThreads = 4;
    constexpr int kEach = 25'000;
    const std::string padding(2048, 'p');
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t, &padding] {
            const Logger logger("com.example.overload");
            for (int i = 0; i < kEach; ++i) logger.info(std::to_string(t) + " " + std::to_string(i) + " " + padding);
        });
    for (std::thread& thread : threads) thread.join();
    Logger("com.example.overload").info("last");
    const std::vector<LogEntry> waiting =
        Logger::entries([](const LogEntry& entry) { return entry.module == "com.example.overload"; });
    const std::size_t waitingBytes =
        std::accumulate(waiting.begin(), waiting.end(), std::size_t{0},
                        [](std::size_t sum, const LogEntry& entry) { return sum + textBytes(entry); });
    EXPECT_LE(waitingBytes, detail::LogStore::kMemoryBytes);
    ASSERT_FALSE(waiting.empty());

    fs::remove(folder / "blocker");
    fs::create_directory(folder / "blocker");
    Logger::flush();
    ::testing::internal::GetCapturedStderr();
    const std::vector<std::string> kept = storedTexts(database, "com.example.overload");
    const std::vector<std::string> notes = storedTexts(database, "chronicle");
    Logger::setDatabaseFileURL(std::nullopt);

    EXPECT_EQ(kept.size(), waiting.size());
    ASSERT_FALSE(kept.empty());
    EXPECT_EQ(kept.back(), "last");
    std::uint64_t dropped = 0;
    for (const std::string& note : notes) {
        const std::string prefix = "Dropped ";
        if (note.starts_with(prefix)) dropped += std::stoull(note.substr(prefix.size()));
    }
    EXPECT_EQ(kept.size() + dropped, static_cast<std::uint64_t>(kThreads * kEach + 1));
}

// A file that takes all but `left` bytes of the free space of `disk`.
fs::path takeRoom(const fs::path& disk, std::size_t left) {
    struct statvfs space {};
    statvfs(disk.c_str(), &space);
    const std::size_t free = static_cast<std::size_t>(space.f_bavail) * space.f_frsize;
    writeFile(disk / "ballast", std::string(free > left ? free - left : 0, 'b'));
    return disk / "ballast";
}

std::size_t freeBytes(const fs::path& disk) {
    struct statvfs space {};
    statvfs(disk.c_str(), &space);
    return static_cast<std::size_t>(space.f_bavail) * space.f_frsize;
}

// A full disk that gets back less room than the waiting entries need: the
// oldest of them that fit are written at once, the rest as more room comes,
// each once and in logged order, with one true note of the outage.
TEST(LogStoreFullDisk, RoomThatComesBackInPartIsUsedByTheOldestEntries) {
    vitrine::testing::TemporaryDirectory folder;
    vitrine::testing::SmallDisk disk(folder / "disk", 8 * 1024 * 1024);
    if (!disk.mounted()) GTEST_SKIP() << "mounting a tmpfs needs root";
    const fs::path database = folder / "disk" / "logs.sqlite";
    ::testing::internal::CaptureStderr();
    Logger::setDatabaseFileURL(database);
    const Logger logger("com.example.room");
    std::vector<std::string> logged;
    auto log = [&](const std::string& text) {
        logger.info(text, Dictionary{{"padding", std::string(4000, 'p')}});
        logged.push_back(text);
    };
    for (int i = 0; i < 20; ++i) log("before " + std::to_string(i));
    Logger::flush();

    const fs::path ballast = takeRoom(folder / "disk", 0);
    for (int i = 0; i < 1000; ++i) log("waiting " + std::to_string(i));
    Logger::flush();
    ASSERT_EQ(storedTexts(database, logger.module()).size(), 20u) << "the disk is full";

    // The oldest entries that fit, and more of them as more room comes.
    std::size_t stored = 20;
    for (int step = 0; step < 2; ++step) {
        fs::resize_file(ballast, fs::file_size(ballast) - 1024 * 1024);
        Logger::flush();
        const std::vector<std::string> texts = storedTexts(database, logger.module());
        EXPECT_GT(texts.size(), stored) << "step " << step;
        stored = std::min(texts.size(), logged.size());
        EXPECT_EQ(texts,
                  std::vector<std::string>(logged.begin(), logged.begin() + static_cast<std::ptrdiff_t>(stored)));
    }
    EXPECT_LT(stored, logged.size());

    for (int i = 0; i < 5; ++i) log("after " + std::to_string(i));
    fs::remove(ballast);
    Logger::flush();
    const std::vector<std::string> all = storedTexts(database, logger.module());
    const std::vector<std::string> notes = storedTexts(database, "chronicle");
    Logger::setDatabaseFileURL(std::nullopt);
    ::testing::internal::GetCapturedStderr();

    EXPECT_EQ(all, logged);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_NE(notes[0].find("could not be written for"), std::string::npos) << notes[0];
    EXPECT_NE(notes[0].find("the 1005 entries that waited"), std::string::npos) << notes[0];
}

// A write that finds the disk full leaves the room it found free: no
// write-ahead log of the failed transaction holds it.
TEST(LogStoreFullDisk, AFailedWriteLeavesTheRoomItFound) {
    vitrine::testing::TemporaryDirectory folder;
    vitrine::testing::SmallDisk disk(folder / "disk", 4 * 1024 * 1024);
    if (!disk.mounted()) GTEST_SKIP() << "mounting a tmpfs needs root";
    const fs::path database = folder / "disk" / "logs.sqlite";
    ::testing::internal::CaptureStderr();
    Logger::setDatabaseFileURL(database);
    const Logger logger("com.example.room");
    logger.info("small");
    Logger::flush();

    constexpr std::size_t kLeft = 256 * 1024;
    const fs::path ballast = takeRoom(folder / "disk", kLeft);
    Dictionary large;  // more than is left
    for (int i = 0; i < 16; ++i) large.set("part " + std::to_string(i), std::string(40 * 1024, 'x'));
    logger.info("large", large);
    Logger::flush();
    EXPECT_EQ(storedTexts(database, logger.module()), std::vector<std::string>{"small"});
    const fs::path wal = database.string() + "-wal";
    EXPECT_LE(fs::exists(wal) ? fs::file_size(wal) : 0, 64u * 1024);
    EXPECT_GE(freeBytes(folder / "disk"), kLeft - 64 * 1024);

    fs::remove(ballast);
    Logger::flush();
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(storedTexts(database, logger.module()), (std::vector<std::string>{"small", "large"}));
    Logger::setDatabaseFileURL(std::nullopt);
}

}  // namespace
}  // namespace chronicle
