/*
 * Tests a UserDefaults domain kept as a property list file in a temporary folder: typed reads,
 * sharing between instances, when the file is written, and how damaged or leftover files are
 * treated. The tests typically change values, call synchronize() or let the instance end, then
 * parse the file itself. Two of them need a process that exits or is killed, so startChild() runs
 * this same executable with two environment variables set. The initializer of kIsChild sees them
 * and turns that run into a child that never reaches the tests; the parent then opens the child's
 * domain in the same folder.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "BedrockValue/TextFormats.hpp"
#include "BinaryPropertyLists.hpp"
#include "Orbis/RunLoop.hpp"
#include "Orbis/UserDefaults.hpp"
#include "TestSupport.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using bedrock::Array;
using bedrock::Data;
using bedrock::Date;
using bedrock::Dictionary;
using bedrock::Value;
using orbis::UserDefaults;
using vitrine::testing::TemporaryDirectory;

// Both variables have to be present for a run to act as a child. With either one absent, the
// initializer below returns false and the tests run as usual.
constexpr const char* kChildMode = "ORBIS_DEFAULTS_CHILD";
constexpr const char* kChildFolder = "ORBIS_DEFAULTS_FOLDER";

// Child processes started by the tests below do their part and end before
// GoogleTest starts: "exit" sets a value and exits normally, "churn" rewrites
// the domain until it is killed.
[[maybe_unused]] const bool kIsChild = [] {
    const char* mode = std::getenv(kChildMode);
    const char* folder = std::getenv(kChildFolder);
    if (!mode || !folder) return false;
    UserDefaults defaults(folder, "child");
    if (std::string(mode) == "exit") {
        defaults.set("written", "at exit");
        // std::exit does not unwind the stack, so the destructor of the local instance above is
        // not run. The pending value has to reach the disk without it.
        std::exit(0);
    }
    for (std::int64_t round = 1;; ++round) {
        // Size and fill byte both follow from the round, so the parent can check a payload from
        // its round alone. Round 257 is odd and gives 300000 bytes, each holding 257 mod 256 = 1.
        const std::size_t size = round % 2 ? 300000 : 100000;
        defaults.set("payload", Data(size, static_cast<std::uint8_t>(round)));
        defaults.set("round", round);
        defaults.synchronize();
    }
}();

// Starts this executable again with a copy of the current environment plus the two child
// variables. Returns the process id, or -1 if the spawn fails. The caller has to collect the child
// with waitpid.
pid_t startChild(const std::string& mode, const fs::path& folder) {
    std::vector<std::string> variables;
    for (char** e = environ; *e; ++e) variables.emplace_back(*e);
    variables.push_back(std::string(kChildMode) + "=" + mode);
    variables.push_back(std::string(kChildFolder) + "=" + folder.string());
    std::vector<char*> envp;
    // These pointers lead into the strings of variables, so every string must be added before this
    // loop: a later push_back could move them and leave the pointers dangling.
    for (auto& v : variables) envp.push_back(v.data());
    envp.push_back(nullptr);
    std::string exe = fs::read_symlink("/proc/self/exe").string();
    // Only the program name is passed. The child ends before GoogleTest would read its arguments,
    // so it needs no test filter.
    char* argv[] = {exe.data(), nullptr};
    pid_t pid = -1;
    if (posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv, envp.data()) != 0) return -1;
    return pid;
}

Value readPlist(const fs::path& file) {
    return bedrock::plist::parse(vitrine::testing::readFile(file));
}

std::vector<fs::path> filesIn(const fs::path& folder) {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(folder)) files.push_back(entry.path());
    return files;
}

class UserDefaultsTest : public ::testing::Test {
protected:
    // The file is named after the domain with ".plist" added, so this name and the domain member
    // below must stay in step.
    fs::path file() const { return dir.path() / "com.example.tests.plist"; }

    TemporaryDirectory dir;
    const std::string domain = "com.example.tests";
};

TEST_F(UserDefaultsTest, TypedReadsAnswerOnlyValuesOfTheirKind) {
    UserDefaults defaults(dir.path(), domain);
    defaults.set("text", "hello");
    defaults.set("integer", 42);
    defaults.set("real", 2.5);
    defaults.set("bool", true);
    defaults.set("data", Data{1, 2});
    defaults.set("date", Date{1000.5});
    defaults.set("array", Array{1, "a"});
    defaults.set("dictionary", Dictionary{{"k", "v"}});

    // key -> which typed reads answer (in the order string, integer, real,
    // boolean, data, date, array, dictionary)
    const std::pair<const char*, const char*> table[] = {
        {"text", "10000000"},  {"integer", "01100000"},    {"real", "00100000"},
        {"bool", "00010000"},  {"data", "00001000"},       {"date", "00000100"},
        {"array", "00000010"}, {"dictionary", "00000001"}, {"missing", "00000000"},
    };
    for (const auto& [key, expected] : table) {
        SCOPED_TRACE(key);
        // Each typed read adds one digit, in the order given above. "integer" yields 01100000
        // because a whole number also answers as a real, while 2.5 does not answer as an integer
        // and a boolean answers as neither kind of number.
        const std::string answered = {
            defaults.string(key) ? '1' : '0',  defaults.integer(key) ? '1' : '0',    defaults.real(key) ? '1' : '0',
            defaults.boolean(key) ? '1' : '0', defaults.data(key) ? '1' : '0',       defaults.date(key) ? '1' : '0',
            defaults.array(key) ? '1' : '0',   defaults.dictionary(key) ? '1' : '0',
        };
        EXPECT_EQ(answered, expected);
    }
    EXPECT_EQ(defaults.string("text"), "hello");
    EXPECT_EQ(defaults.integer("integer"), 42);
    EXPECT_EQ(defaults.real("integer"), 42.0);
    EXPECT_EQ(defaults.real("real"), 2.5);
    EXPECT_EQ(defaults.boolean("bool"), true);
    EXPECT_EQ(defaults.data("data"), (Data{1, 2}));
    EXPECT_EQ(defaults.date("date"), Date{1000.5});
    EXPECT_EQ(defaults.array("array"), (Array{1, "a"}));
    EXPECT_EQ(defaults.dictionary("dictionary"), (Dictionary{{"k", "v"}}));
}

TEST_F(UserDefaultsTest, ValuesSurviveARestart) {
    const Dictionary values{{"text", "hello"},
                            {"integer", -7},
                            {"real", 0.1},
                            {"bool", false},
                            {"data", Data{0, 255}},
                            {"date", Date{12345.678}},
                            {"array", Array{1, 2.5}},
                            {"dictionary", Dictionary{{"nested", Array{}}}}};
    {
        UserDefaults defaults(dir.path(), domain);
        for (const auto& [key, value] : values) defaults.set(key, value);
        defaults.set("removed", 1);
        defaults.removeObject("removed");
        defaults.set("nulled", 1);
        // Setting a null value acts as a removal: the reopened domain must equal the values above
        // exactly, with no trace of this key.
        defaults.set("nulled", Value());
    }  // the last instance writes what is pending
    UserDefaults reopened(dir.path(), domain);
    EXPECT_EQ(reopened.dictionaryRepresentation(), values);
    EXPECT_EQ(readPlist(file()), Value(values));
}

TEST_F(UserDefaultsTest, ChangesReachTheDiskSoonWithoutSynchronize) {
    UserDefaults defaults(dir.path(), domain);
    defaults.set("soon", "written");
    EXPECT_TRUE(orbis::RunLoop::main().spinUntil(
        [&] {
            // An exception while reading or parsing counts as not written yet, so the wait goes on
            // until the file is right or five seconds have passed.
            try {
                return readPlist(file()) == Value(Dictionary{{"soon", "written"}});
            } catch (const std::exception&) {
                return false;
            }
        },
        5s));
}

TEST_F(UserDefaultsTest, SynchronizeWritesAtOnceAndFilesAreOwnerOnly) {
    UserDefaults defaults(dir.path(), domain);
    defaults.set("k", "v");
    ASSERT_TRUE(defaults.synchronize());
    EXPECT_EQ(readPlist(file()), Value(Dictionary{{"k", "v"}}));
    // The mask keeps just the permission bits for owner, group and others, so the comparison asks
    // for mode 0600 whatever the special bits are.
    EXPECT_EQ(fs::status(file()).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(filesIn(dir.path()).size(), 1u);  // no temporary file left behind
}

TEST_F(UserDefaultsTest, SettingTheStoredValueAgainWritesNothing) {
    UserDefaults defaults(dir.path(), domain);
    defaults.set("enrolled", false);
    defaults.set("name", "kiosk");
    ASSERT_TRUE(defaults.synchronize());
    // Gives 0 when the file cannot be examined. Otherwise the number changes when another file
    // takes over the path, which tells a rewrite from no write even if the contents are equal.
    const auto inode = [](const fs::path& path) {
        struct stat info {};
        return ::stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
    };
    const ino_t before = inode(file());

    defaults.set("enrolled", false);
    // A std::string holding the same text as the stored literal counts as the same value, so this
    // must not cause a write either.
    defaults.set("name", std::string("kiosk"));
    ASSERT_TRUE(defaults.synchronize());
    EXPECT_EQ(inode(file()), before);  // each write renames a new file over the old

    defaults.set("enrolled", true);
    ASSERT_TRUE(defaults.synchronize());
    EXPECT_NE(inode(file()), before);
    EXPECT_EQ(readPlist(file()), Value(Dictionary{{"enrolled", true}, {"name", "kiosk"}}));
}

TEST_F(UserDefaultsTest, InstancesOnTheSameDomainShareValues) {
    UserDefaults a(dir.path(), domain);
    UserDefaults b(dir.path(), domain);
    a.set("shared", 1);
    // Nothing was synchronized in between: a change made through one instance shows at once in the
    // other, and the removal below travels the opposite way.
    EXPECT_EQ(b.integer("shared"), 1);
    b.removeObject("shared");
    EXPECT_FALSE(a.object("shared"));
}

TEST_F(UserDefaultsTest, UnwritableValuesAreRefusedAndDoNotBlockOthers) {
    UserDefaults defaults(dir.path(), domain);
    defaults.set("good", 1);
    // A null inside an array has no property list form, and a lone 0xff byte is not valid UTF-8.
    // Both are refused by set() itself, before they enter the domain, where they could keep "good"
    // from being written.
    EXPECT_THROW(defaults.set("bad", Array{Value()}), bedrock::FormatError);
    EXPECT_THROW(defaults.set("bad", "\xff"), bedrock::FormatError);
    EXPECT_FALSE(defaults.object("bad"));
    ASSERT_TRUE(defaults.synchronize());
    EXPECT_EQ(readPlist(file()), Value(Dictionary{{"good", 1}}));
}

TEST_F(UserDefaultsTest, ConcurrentWritersLoseNothing) {
    UserDefaults defaults(dir.path(), domain);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            // The thread number is part of the key, so keys run from "t0-0" to "t3-199" without a
            // clash: 4 times 200 makes the 800 entries expected on disk.
            for (int i = 0; i < 200; ++i) defaults.set("t" + std::to_string(t) + "-" + std::to_string(i), i);
        });
    for (auto& thread : threads) thread.join();
    ASSERT_TRUE(defaults.synchronize());
    const Value onDisk = readPlist(file());
    ASSERT_TRUE(onDisk.isDictionary());
    EXPECT_EQ(onDisk.asDictionary()->size(), 800u);
}

TEST_F(UserDefaultsTest, UnreadableFileIsMovedAsideLoggedOnceAndNeverOverwritten) {
    const std::string valid = [] {
        const Data bytes =
            bedrock::plist::serialize(Dictionary{{"a", 1}, {"b", "two"}}, bedrock::plist::Format::binary);
        return std::string(bytes.begin(), bytes.end());
    }();
    // Each case has to end the same way: an empty domain, one line in the log and the old file
    // kept byte for byte under another name. A binary property list ends in a 32-byte trailer that
    // locates its objects, so cutting five bytes breaks "truncated" at that point.
    const std::pair<const char*, std::string> cases[] = {
        {"garbage", "this is not a property list"},
        {"truncated", valid.substr(0, valid.size() - 5)},
        {"not a dictionary", "<plist><array><integer>1</integer></array></plist>"},
        {"key object inside the header", vitrine::testing::bplist::keyInsideHeader()},
        {"100,000 nested arrays", vitrine::testing::bplist::nestedArrays(100000)},
        {"objects each referring twice to the next", vitrine::testing::bplist::doublyReferencingChain()},
        {"integer beyond 64 bits", "<plist><dict><key>a</key><integer>99999999999999999999</integer></dict></plist>"},
    };
    for (const auto& [name, contents] : cases) {
        SCOPED_TRACE(name);
        // A new folder for each case, so that files set aside by earlier cases do not count here.
        TemporaryDirectory folder;
        const fs::path path = folder.path() / "com.example.tests.plist";
        vitrine::testing::writeFile(path, contents);

        ::testing::internal::CaptureStderr();
        {
            UserDefaults defaults(folder.path(), domain);
            EXPECT_TRUE(defaults.dictionaryRepresentation().empty());
            defaults.set("fresh", true);
            EXPECT_TRUE(defaults.synchronize());
            // By now the first write has put a good file in place. This second round must neither
            // log again nor set that file aside, which is why one line and one file are expected
            // below.
            defaults.set("again", true);
            EXPECT_TRUE(defaults.synchronize());
        }
        const std::string log = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;

        std::vector<fs::path> aside;
        for (const auto& f : filesIn(folder.path()))
            if (f.filename().string().starts_with("com.example.tests.plist.corrupt-")) aside.push_back(f);
        ASSERT_EQ(aside.size(), 1u);
        EXPECT_EQ(vitrine::testing::readFile(aside[0]), contents);
        EXPECT_EQ(readPlist(path), Value(Dictionary{{"fresh", true}, {"again", true}}));
    }
}

TEST_F(UserDefaultsTest, LeftoverTemporaryFilesAreIgnoredAndRemoved) {
    vitrine::testing::writeFile(file(), [] {
        const Data bytes = bedrock::plist::serialize(Dictionary{{"kept", 1}}, bedrock::plist::Format::binary);
        return std::string(bytes.begin(), bytes.end());
    }());
    vitrine::testing::writeFile(dir.path() / "com.example.tests.plist.tmp-a1b2c3", "half a wri");
    // A writer in another process holds its own temporary file locked.
    const fs::path live = dir.path() / "com.example.tests.plist.tmp-d4e5f6";
    vitrine::testing::writeFile(live, "being writ");
    // An flock lock belongs to the open file description, not to the process. Holding it here
    // therefore stops another open() in this process just as a writer elsewhere would.
    const int held = ::open(live.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    const auto sortedFiles = [&] {
        auto files = filesIn(dir.path());
        std::sort(files.begin(), files.end());
        return files;
    };
    {
        UserDefaults defaults(dir.path(), domain);
        EXPECT_EQ(defaults.integer("kept"), 1);
        // Opening the domain has already removed the unlocked leftover, while the locked one is
        // spared because its writer still counts as active.
        EXPECT_EQ(sortedFiles(), (std::vector<fs::path>{file(), live}));
        defaults.set("written", true);
        EXPECT_TRUE(defaults.synchronize());
    }
    // The write above used a temporary file of its own, which must be gone as well.
    EXPECT_EQ(sortedFiles(), (std::vector<fs::path>{file(), live}));
    ::close(held);
}

TEST_F(UserDefaultsTest, ResetForTestsEmptiesTheDomainAndItsFile) {
    UserDefaults defaults(dir.path(), domain);
    defaults.set("k", 1);
    ASSERT_TRUE(defaults.synchronize());
    defaults.resetForTests();
    EXPECT_FALSE(defaults.object("k"));
    EXPECT_FALSE(fs::exists(file()));
    // A second instance, opened while the first still lives, must find nothing either, so the
    // value may not linger in what the instances share.
    UserDefaults other(dir.path(), domain);
    EXPECT_FALSE(other.object("k"));
}

TEST_F(UserDefaultsTest, DomainNamesCannotLeaveTheFolder) {
    UserDefaults defaults(dir.path(), "../escape/..");
    // Slashes and dots in the name must not act as path steps: the file still has to lie directly
    // in the given folder.
    EXPECT_EQ(defaults.file().parent_path(), dir.path());
}

TEST_F(UserDefaultsTest, PendingChangesAreWrittenAtNormalExit) {
    const pid_t child = startChild("exit", dir.path());
    ASSERT_GT(child, 0);
    int status = 0;
    // Waiting for the child's end comes first, because its value may be written as late as during
    // its exit.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    UserDefaults defaults(dir.path(), "child");
    EXPECT_EQ(defaults.string("written"), "at exit");
}

TEST_F(UserDefaultsTest, ACrashMidWriteLeavesACompleteFile) {
    const fs::path path = dir.path() / "child.plist";
    // All attempts share one folder, so from the second on the file left by the previous child
    // already satisfies the wait below.
    for (int attempt = 0; attempt < 5; ++attempt) {
        const pid_t child = startChild("churn", dir.path());
        ASSERT_GT(child, 0);
        // The child's first write may come between its two set() calls:
        // wait for one holding the round as well.
        ASSERT_TRUE(orbis::RunLoop::main().spinUntil(
            [&] {
                if (!fs::exists(path)) return false;
                // Nothing catches a parse error here. Writes rename a finished file into place, so
                // once the path exists its contents have to be complete.
                const Value written = readPlist(path);
                return written.asDictionary() && written.asDictionary()->contains("round");
            },
            5s));
        // The delay grows by attempt, to 1, 4, 7, 10 and 13 milliseconds, so that the kill falls
        // at different points of the child's loop.
        std::this_thread::sleep_for(std::chrono::milliseconds(1 + attempt * 3));
        kill(child, SIGKILL);
        // Collecting the child makes sure that it has gone and can no longer change the file when
        // the domain is opened.
        waitpid(child, nullptr, 0);

        UserDefaults defaults(dir.path(), "child");
        const auto round = defaults.integer("round");
        const auto payload = defaults.data("payload");
        ASSERT_TRUE(round && payload) << "attempt " << attempt;
        // Works out size and fill byte from the stored round in the same way as the child does, so
        // the two places must be changed together.
        EXPECT_EQ(payload->size(), *round % 2 ? 300000u : 100000u);
        EXPECT_EQ(payload->front(), static_cast<std::uint8_t>(*round));
        EXPECT_EQ(payload->back(), static_cast<std::uint8_t>(*round));
        // A file set aside would mean that the parent found the child's file unreadable when it
        // opened the domain.
        for (const auto& f : filesIn(dir.path()))
            EXPECT_FALSE(f.filename().string().find(".corrupt-") != std::string::npos);
    }
}

}  // namespace
