#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Orbis/Clock.hpp"
#include "Orbis/Paths.hpp"
#include "ReadOnlyFolder.hpp"
#include "ScopedEnvironment.hpp"
#include "TestSupport.hpp"

namespace {

namespace fs = std::filesystem;
using vitrine::testing::readFile;
using vitrine::testing::TemporaryDirectory;
using vitrine::testing::writeFile;

mode_t modeOf(const fs::path& path) {
    struct stat info {};
    stat(path.c_str(), &info);
    return info.st_mode & 07777;
}

TEST(PathsTests, EveryFolderIsBelowTheDataRootAndCreatedOwnerOnly) {
    TemporaryDirectory dir;
    const fs::path root = dir / "home";
    ScopedEnvironment home("VITRINE_HOME", root.c_str());
    EXPECT_EQ(orbis::paths::dataRoot(), root);
    EXPECT_EQ(modeOf(root), 0700u);

    const std::pair<fs::path (*)(), fs::path> folders[] = {
        {&orbis::paths::applicationSupport, "Library/Application Support"},
        {&orbis::paths::preferences, "Library/Preferences"},
        {&orbis::paths::caches, "Library/Caches"},
        {&orbis::paths::temporary, "tmp"},
        {&orbis::paths::documents, "Documents"},
        {&orbis::paths::configuration, "Configuration"},
        {&orbis::paths::logs, "Library/Logs"},
    };
    for (const auto& [accessor, relative] : folders) {
        SCOPED_TRACE(relative.string());
        const fs::path folder = accessor();
        EXPECT_EQ(folder, root / relative);
        EXPECT_TRUE(fs::is_directory(folder));
        EXPECT_EQ(modeOf(folder), 0700u);
    }
    EXPECT_EQ(modeOf(root / "Library"), 0700u);
}

TEST(PathsTests, ExistingFoldersKeepTheirMode) {
    TemporaryDirectory dir;
    fs::create_directories(dir / "Library");
    chmod((dir / "Library").c_str(), 0755);
    ScopedEnvironment home("VITRINE_HOME", dir.path().c_str());
    orbis::paths::caches();
    EXPECT_EQ(modeOf(dir / "Library"), 0755u);
    EXPECT_EQ(modeOf(dir / "Library" / "Caches"), 0700u);
}

TEST(PathsTests, TheDataRootFallsBackToXdgThenHome) {
    TemporaryDirectory dir;
    const std::string xdg = (dir / "xdg").string();
    const std::string userHome = (dir / "user").string();
    ScopedEnvironment user("HOME", userHome.c_str());
    struct Case {
        const char* vitrineHome;
        const char* xdgDataHome;
        fs::path expected;
    };
    const Case cases[] = {
        {nullptr, xdg.c_str(), dir / "xdg" / "vitrine"},
        {"", xdg.c_str(), dir / "xdg" / "vitrine"},
        {nullptr, nullptr, dir / "user" / ".local" / "share" / "vitrine"},
        {nullptr, "relative/ignored", dir / "user" / ".local" / "share" / "vitrine"},
        {"relative-home", xdg.c_str(), fs::current_path() / "relative-home"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected.string());
        ScopedEnvironment home("VITRINE_HOME", c.vitrineHome);
        ScopedEnvironment data("XDG_DATA_HOME", c.xdgDataHome);
        EXPECT_EQ(orbis::paths::dataRoot(), c.expected);
        EXPECT_TRUE(fs::is_directory(c.expected));
    }
    fs::remove_all(fs::current_path() / "relative-home");
}

std::set<std::string> namesIn(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
}

long long secondsNow() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Files set aside keep the order they were set aside in, whatever the clock
// said: beside one named by a clock that was ahead, files set aside in the
// same second get names of their own, the one set aside last always stays,
// and of the others the newest.
TEST(PathsTests, FilesSetAsideKeepTheOrderTheyWereSetAsideIn) {
    TemporaryDirectory dir;
    const fs::path file = dir / "data.sqlite";
    const std::string ahead = "data.sqlite.damaged-" + std::to_string(secondsNow() + 86'400);
    writeFile(dir / ahead, "set aside under a clock ahead");
    writeFile(dir / (ahead + "-wal"), "its log");
    std::vector<std::string> moved;
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        writeFile(file, "file " + std::to_string(i));
        writeFile(file.string() + "-wal", "log " + std::to_string(i));
        const orbis::paths::MovedAside aside = orbis::paths::moveAside(file, ".damaged", 2);
        ASSERT_TRUE(aside) << aside.error.message();
        EXPECT_EQ(aside.file.parent_path(), dir.path());
        EXPECT_EQ(readFile(aside.file), "file " + std::to_string(i));
        EXPECT_EQ(readFile(aside.file.string() + "-wal"), "log " + std::to_string(i));
        moved.push_back(aside.file.filename().string());
    }
    EXPECT_EQ(namesIn(dir.path()), (std::set<std::string>{moved[1], moved[1] + "-wal", moved[2], moved[2] + "-wal"}));
}

fs::path takenMeanwhile;

// How a move aside can fail: the folder cannot be written, or a companion
// cannot follow the file (the name it would get was taken meanwhile).
const struct Blocked {
    const char* name;
    std::errc error;
    // Blocks the move of `file` beside `ahead`, a file set aside already;
    // false when it cannot be set up here.
    bool (*block)(const fs::path& file, const std::string& ahead,
                  std::unique_ptr<vitrine::testing::ReadOnlyFolder>& readOnly);
} kBlocked[] = {
    {"FolderReadOnly", std::errc::read_only_file_system,
     [](const fs::path& file, const std::string&, std::unique_ptr<vitrine::testing::ReadOnlyFolder>& readOnly) {
         readOnly = std::make_unique<vitrine::testing::ReadOnlyFolder>(file.parent_path());
         return readOnly->active();
     }},
    {"CompanionNameTakenMeanwhile", std::errc::file_exists,
     [](const fs::path& file, const std::string&, std::unique_ptr<vitrine::testing::ReadOnlyFolder>&) {
         // Once the file is renamed, another party takes the name its WAL goes to.
         takenMeanwhile = file.parent_path();
         orbis::paths::setMoveAsideStepObserver([](int step) {
             if (step != 2) return;
             for (const auto& entry : fs::directory_iterator(takenMeanwhile))
                 if (entry.path().filename().string().ends_with("-001")) {
                     takenMeanwhile = entry.path().string() + "-wal";
                     writeFile(takenMeanwhile, "another party's");
                 }
         });
         return true;
     }},
};

void PrintTo(const Blocked& blocked, std::ostream* out) {
    *out << blocked.name;
}

class MoveAsideBlockedTest : public ::testing::TestWithParam<Blocked> {};

// A file that cannot be moved aside is reported so, with the cause, and stays
// as it was with its companions; nothing set aside before is removed.
TEST_P(MoveAsideBlockedTest, IsReportedAndLeftAsItWas) {
    TemporaryDirectory dir;
    const fs::path file = dir / "data.sqlite";
    writeFile(file, "file");
    writeFile(file.string() + "-wal", "log");
    const std::string ahead = "data.sqlite.damaged-" + std::to_string(secondsNow() + 86'400);
    writeFile(dir / ahead, "set aside before");
    std::unique_ptr<vitrine::testing::ReadOnlyFolder> readOnly;
    if (!GetParam().block(file, ahead, readOnly)) GTEST_SKIP() << "a read-only bind mount needs root";
    const std::set<std::string> before = namesIn(dir.path());

    const orbis::paths::MovedAside aside = orbis::paths::moveAside(file, ".damaged", 1);
    orbis::paths::setMoveAsideStepObserver(nullptr);
    EXPECT_FALSE(aside);
    EXPECT_EQ(aside.error, GetParam().error) << aside.error.message();
    readOnly.reset();
    if (takenMeanwhile.filename().string().ends_with("-wal")) {
        EXPECT_EQ(readFile(takenMeanwhile), "another party's");
        fs::remove(takenMeanwhile);
    }
    EXPECT_EQ(namesIn(dir.path()), before);
    EXPECT_EQ(readFile(file), "file");
    EXPECT_EQ(readFile(file.string() + "-wal"), "log");
}

INSTANTIATE_TEST_SUITE_P(Cases, MoveAsideBlockedTest, ::testing::ValuesIn(kBlocked),
                         [](const auto& info) { return std::string(info.param.name); });

int cutAtStep = 0;

struct MoveCut {};

// Moves `file` aside, ended at step `step` as a killed process ends it.
void moveAsideCutAt(const fs::path& file, int step) {
    cutAtStep = step;
    orbis::paths::setMoveAsideStepObserver([](int taken) {
        if (taken == cutAtStep) throw MoveCut{};
    });
    EXPECT_THROW(orbis::paths::moveAside(file, ".damaged", 2), MoveCut);
    orbis::paths::setMoveAsideStepObserver(nullptr);
}

// What a move cut short leaves is finished from its record only: what it
// moved follows, and a WAL under the file's name that no record names is
// never given to a file set aside: it is moved apart under a name of its
// own (the two newest kept), its shared-memory file removed. Only the
// newest files set aside stay, and companions whose file went are removed.
TEST(PathsTests, AMoveIsFinishedOnlyFromItsRecord) {
    TemporaryDirectory dir;
    const fs::path file = dir / "data.sqlite";
    for (const char* name : {"data.sqlite.damaged-100", "data.sqlite.damaged-200"}) writeFile(dir / name, name);
    writeFile(dir / "data.sqlite.damaged-100-wal", "removed with its file");
    writeFile(dir / "data.sqlite.damaged-150-wal", "its file was removed");
    writeFile(file, "the file");
    writeFile(file.string() + "-wal", "its log");
    writeFile(file.string() + "-shm", "its index");
    moveAsideCutAt(file, 2);  // the record, then the file
    const fs::path moved = orbis::paths::filesSetAside(file, ".damaged").back();
    ASSERT_EQ(readFile(moved), "the file");

    EXPECT_TRUE(orbis::paths::finishMovingAside(file, ".damaged", 2).empty());
    EXPECT_EQ(namesIn(dir.path()),
              (std::set<std::string>{"data.sqlite.damaged-200", moved.filename().string(),
                                     moved.filename().string() + "-wal", moved.filename().string() + "-shm"}));
    EXPECT_EQ(readFile(moved.string() + "-wal"), "its log");

    // A WAL of another database, or of one removed by hand.
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        writeFile(file.string() + "-wal", "another's " + std::to_string(round));
        writeFile(file.string() + "-shm", "its index");
        const std::vector<orbis::paths::LeftApart> apart = orbis::paths::finishMovingAside(file, ".damaged", 2);
        ASSERT_EQ(apart.size(), 2u);
        EXPECT_EQ(apart[0].from, file.string() + "-wal");
        EXPECT_TRUE(apart[0].to.filename().string().starts_with("data.sqlite-wal.unowned-")) << apart[0].to;
        EXPECT_EQ(readFile(apart[0].to), "another's " + std::to_string(round));
        EXPECT_EQ(apart[1].from, file.string() + "-shm");
        EXPECT_TRUE(apart[1].to.empty() && !apart[1].error);
        EXPECT_FALSE(fs::exists(file.string() + "-wal") || fs::exists(file.string() + "-shm"));
        EXPECT_EQ(readFile(moved.string() + "-wal"), "its log");
        EXPECT_FALSE(fs::exists(dir / "data.sqlite.damaged-200-wal"));
    }
    int unowned = 0;
    for (const std::string& name : namesIn(dir.path())) unowned += name.starts_with("data.sqlite-wal.unowned-");
    EXPECT_EQ(unowned, 2);

    // A record left behind by a move that renamed everything: the new
    // database's files are not the ones it moved.
    writeFile(file, "the next");
    writeFile(file.string() + "-wal", "the next one's log");
    moveAsideCutAt(file, 3);  // the record, the file, its WAL
    writeFile(file, "a new one");
    writeFile(file.string() + "-wal", "the new one's log");
    ASSERT_TRUE(fs::exists(dir / "data.sqlite.damaged.moving"));
    EXPECT_TRUE(orbis::paths::finishMovingAside(file, ".damaged", 2).empty());
    EXPECT_FALSE(fs::exists(dir / "data.sqlite.damaged.moving"));
    EXPECT_EQ(readFile(file), "a new one");
    EXPECT_EQ(readFile(file.string() + "-wal"), "the new one's log");
    const fs::path next = orbis::paths::filesSetAside(file, ".damaged").back();
    EXPECT_EQ(readFile(next), "the next");
    EXPECT_EQ(readFile(next.string() + "-wal"), "the next one's log");
}

// A name as a record of an earlier version lists it: "<device> <inode> <size>
// <modified> <changed> <first 64 bytes in hex, or .>".
std::string earlierRecordLine(const fs::path& path, bool head) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) return "-\n";
    std::string bytes = head ? readFile(path).substr(0, 64) : "";
    std::string hex;
    for (unsigned char byte : bytes) {
        static constexpr char kHex[] = "0123456789abcdef";
        hex += kHex[byte >> 4];
        hex += kHex[byte & 0xf];
    }
    auto nanoseconds = [](const timespec& time) {
        return std::to_string(static_cast<long long>(time.tv_sec) * 1'000'000'000 + time.tv_nsec);
    };
    return std::to_string(info.st_dev) + " " + std::to_string(info.st_ino) + " " + std::to_string(info.st_size) + " " +
           nanoseconds(info.st_mtim) + " " + nanoseconds(info.st_ctim) + " " + (hex.empty() ? "." : hex) + "\n";
}

// A move's files are known by what a power cut, a chmod or a touch keep:
// the file after a chmod and a touch of its access time, its WAL shorter (a
// power cut's torn tail), its shared-memory file rewritten shorter, all
// follow, from a record as this version writes it and as an earlier one
// wrote it (with sizes and times, no longer compared).
TEST(PathsTests, AMovesFilesAreKnownByWhatAPowerCutOrAChmodKeep) {
    for (const bool earlier : {false, true}) {
        SCOPED_TRACE(earlier ? "an earlier version's record" : "this version's record");
        TemporaryDirectory dir;
        const fs::path file = dir / "data.sqlite";
        const std::string wal = file.string() + "-wal";
        const std::string shm = file.string() + "-shm";
        writeFile(file, "the file");
        const std::string header = "\x37\x7f\x06\x82" + std::string(20, 's') + std::string(8, 'c');
        writeFile(wal, header + std::string(3 * 4120, 'f'));
        writeFile(shm, std::string(32768, 'i'));
        if (earlier) {
            writeFile(dir / "data.sqlite.damaged.moving",
                      "data.sqlite.damaged-0000000100\n" + earlierRecordLine(file, false) +
                          earlierRecordLine(wal, true) + earlierRecordLine(shm, false) + "end\n");
        } else {
            moveAsideCutAt(file, 1);  // the record only
        }
        const fs::path moved = dir.path() / readFile(dir / "data.sqlite.damaged.moving").substr(0, 30);
        ASSERT_TRUE(readFile(dir / "data.sqlite.damaged.moving").starts_with("data.sqlite.damaged-"));
        ASSERT_EQ(std::system(("chmod 640 '" + file.string() + "' && touch -a '" + file.string() + "'").c_str()), 0);
        ASSERT_EQ(truncate(wal.c_str(), header.size() + 4120), 0);
        writeFile(shm, "i");

        EXPECT_TRUE(orbis::paths::finishMovingAside(file, ".damaged", 2).empty());
        EXPECT_EQ(namesIn(dir.path()),
                  (std::set<std::string>{moved.filename().string(), moved.filename().string() + "-wal",
                                         moved.filename().string() + "-shm"}));
        EXPECT_EQ(readFile(moved), "the file");
    }
}

// A WAL beside no file set aside (removed by hand): one that holds frames is
// moved apart and answered, one of no more than its header is removed.
TEST(PathsTests, AWalWithFramesWhoseFileSetAsideIsGoneIsMovedApart) {
    TemporaryDirectory dir;
    const fs::path file = dir / "data.sqlite";
    const std::string frames(4096 + 32, 'f');
    writeFile(dir / "data.sqlite.damaged-0000000100-wal", frames);
    writeFile(dir / "data.sqlite.damaged-0000000100-shm", "its index");
    writeFile(dir / "data.sqlite.damaged-0000000200-wal", std::string(32, 'h'));
    const std::vector<orbis::paths::LeftApart> apart = orbis::paths::finishMovingAside(file, ".damaged", 2);
    ASSERT_EQ(apart.size(), 1u);
    EXPECT_EQ(apart[0].from, dir / "data.sqlite.damaged-0000000100-wal");
    EXPECT_EQ(apart[0].found, orbis::paths::LeftApart::Found::fileGone);
    ASSERT_TRUE(apart[0].to.filename().string().starts_with("data.sqlite-wal.unowned-")) << apart[0].to;
    EXPECT_EQ(readFile(apart[0].to), frames);
    EXPECT_EQ(namesIn(dir.path()), std::set<std::string>{apart[0].to.filename().string()});
}

// The clock installed for a test, at `unixSeconds`, until it ends.
struct ClockAt {
    explicit ClockAt(long long unixSeconds) {
        orbis::Clock::setCurrent(
            std::make_shared<orbis::ManualClock>(bedrock::Date{static_cast<double>(unixSeconds - 978'307'200)}));
    }
    ~ClockAt() { orbis::Clock::setCurrent(nullptr); }
};

// WALs that belong to no file are moved apart under names after the newest
// there, whatever the clock says (one named under a clock a day ahead, then
// four under a clock moved back and forth): the two moved apart last stay,
// and the names sort as they were made.
TEST(PathsTests, WalsMovedApartAreNamedAfterTheNewestWhateverTheClock) {
    TemporaryDirectory dir;
    const fs::path file = dir / "data.sqlite";
    const long long now = secondsNow();
    writeFile(dir / ("data.sqlite-wal.unowned-" + std::to_string(now + 86'400)), "moved under a clock ahead");
    std::vector<std::string> made;
    const long long clocks[] = {now, now - 86'400, now + 3600, now - 2 * 86'400};
    for (std::size_t round = 0; round < std::size(clocks); ++round) {
        SCOPED_TRACE(round);
        ClockAt clock(clocks[round]);
        writeFile(file.string() + "-wal", "the WAL of a database removed by hand, round " + std::to_string(round));
        const std::vector<orbis::paths::LeftApart> apart = orbis::paths::finishMovingAside(file, ".damaged", 2);
        ASSERT_EQ(apart.size(), 1u);
        ASSERT_FALSE(apart[0].to.empty()) << apart[0].error.message();
        made.push_back(apart[0].to.filename().string());
    }
    std::vector<std::string> sorted = made;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, made);
    EXPECT_EQ(namesIn(dir.path()), (std::set<std::string>{made[2], made[3]}));
    EXPECT_EQ(readFile(dir / made[3]), "the WAL of a database removed by hand, round 3");
}

// Files set aside under a clock at 2001, then a dozen in one second later:
// sorted by name, they are in the order they were set aside, as the program
// reads them.
TEST(PathsTests, NamesOfFilesSetAsideSortInTheOrderTheyWereSetAsideIn) {
    TemporaryDirectory dir;
    const fs::path file = dir / "data.sqlite";
    std::vector<std::string> made;
    for (int i = 0; i < 13; ++i) {
        SCOPED_TRACE(i);
        ClockAt clock(i == 0 ? 978'307'200 : 1'797'000'000);
        writeFile(file, "file " + std::to_string(i));
        const orbis::paths::MovedAside aside = orbis::paths::moveAside(file, ".damaged", 100);
        ASSERT_TRUE(aside) << aside.error.message();
        made.push_back(aside.file.filename().string());
    }
    std::vector<std::string> sorted = made;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, made);
    std::vector<std::string> read;
    for (const fs::path& aside : orbis::paths::filesSetAside(file, ".damaged"))
        read.push_back(aside.filename().string());
    EXPECT_EQ(read, made);
    // Names made before, without leading zeros, are read in the order of their numbers.
    writeFile(dir / "data.sqlite.damaged-1797000000-12", "named before");
    EXPECT_EQ(orbis::paths::filesSetAside(file, ".damaged").back().filename(), "data.sqlite.damaged-1797000000-12");
}

}  // namespace
