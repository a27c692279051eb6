// The real program on a temporary data root: it starts, plays the embedded
// demo on fake sinks, keeps one instance per data root, takes the settings URL
// from another instance and ends with status 0 on SIGTERM, its user defaults
// written. On a provisioned data root it plays the catalog's video: a Retail
// catalog and clip from a loopback server, or a Channel catalog on disk; on a
// full disk or with its store locked by another process at the start, the
// clip it has.
#include <fcntl.h>
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gst/gst.h>
#include <sqlite3.h>

#include <fstream>

#include "Chronicle/Logger.hpp"
#include "LoopbackServer.hpp"
#include "MediaClip.hpp"
#include "Orbis/Paths.hpp"
#include "Orbis/UserDefaults.hpp"
#include "SessionBus.hpp"
#include "SlowSqlite.hpp"
#include "SmallDisk.hpp"
#include "SystemClockShift.hpp"
#include "TestSupport.hpp"
#include "Vitrine/Logger.hpp"
#include "Vitrine/Service/StatusMenuService.hpp"
#include "Vitrine/Shell/Main.hpp"
#include "Vitrine/Shell/Services.hpp"
#include "Vitrine/Utilities/LogExport.hpp"
#include "VitrineCore/Logger.hpp"

namespace {

using Clock = std::chrono::steady_clock;

class Program {
public:
    // Starts the program on `home` with its log echoed to a pipe; `extra`
    // holds further "NAME=value" entries of its environment, `folder` the
    // working directory it starts in (else this process's).
    Program(const std::filesystem::path& home, std::vector<std::string> arguments = {},
            std::optional<std::string> display = std::nullopt, const std::vector<std::string>& extra = {},
            const std::optional<std::filesystem::path>& folder = std::nullopt) {
        int pipeFDs[2];
        if (pipe2(pipeFDs, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        // Everything is prepared here: the test process has threads, so the
        // child runs nothing but posix_spawn's own steps before exec.
        std::vector<std::string> environment;
        const auto isExtra = [&](std::string_view name) {
            return std::any_of(extra.begin(), extra.end(), [&](const std::string& entry) {
                return std::string_view(entry).substr(0, entry.find('=')) == name;
            });
        };
        for (char** entry = environ; *entry; ++entry) {
            const std::string_view text(*entry);
            const auto name = text.substr(0, text.find('='));
            if (name == "VITRINE_HOME" || name == "VITRINE_LOG_STDERR" || name == "DISPLAY" ||
                name == "WAYLAND_DISPLAY" || name == "VITRINE_VIDEO_SINK" || isExtra(name))
                continue;
            environment.emplace_back(text);
        }
        environment.push_back("VITRINE_HOME=" + home.string());
        environment.push_back("VITRINE_LOG_STDERR=1");
        if (display) environment.push_back("DISPLAY=" + *display);
        environment.insert(environment.end(), extra.begin(), extra.end());
        std::vector<char*> envp;
        for (auto& entry : environment) envp.push_back(entry.data());
        envp.push_back(nullptr);
        std::vector<char*> argv{const_cast<char*>(VITRINE_BINARY)};
        for (auto& argument : arguments) argv.push_back(argument.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipeFDs[1], STDERR_FILENO);
        posix_spawn_file_actions_adddup2(&actions, pipeFDs[1], STDOUT_FILENO);
        if (folder) posix_spawn_file_actions_addchdir_np(&actions, folder->c_str());
        started_ = Clock::now();
        const int failed = posix_spawn(&pid_, VITRINE_BINARY, &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        if (failed != 0) {
            pid_ = -1;
            close(pipeFDs[0]);
            close(pipeFDs[1]);
            throw std::runtime_error("posix_spawn");
        }
        close(pipeFDs[1]);
        output_ = pipeFDs[0];
    }
    ~Program() {
        if (pid_ > 0 && !exited_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        close(output_);
    }

    // Reads the output until it holds `text`; answers the seconds since the start.
    std::optional<double> waitFor(const std::string& text, double seconds) {
        const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
        while (log_.find(text) == std::string::npos) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0) return std::nullopt;
            pollfd fd{output_, POLLIN, 0};
            if (poll(&fd, 1, static_cast<int>(left)) <= 0) continue;
            char buffer[4096];
            const ssize_t count = read(output_, buffer, sizeof buffer);
            if (count <= 0) return std::nullopt;
            log_.append(buffer, static_cast<std::size_t>(count));
        }
        return std::chrono::duration<double>(Clock::now() - started_).count();
    }

    // Reads the output until the program closes it (or `seconds` pass).
    void readToEnd(double seconds) { waitFor(std::string(1, '\0'), seconds); }

    // The exit status once it ends within `seconds`, else none.
    std::optional<int> waitForExit(double seconds) {
        const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
        while (Clock::now() < deadline) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                exited_ = true;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            usleep(10000);
        }
        return std::nullopt;
    }

    void signal(int number) { kill(pid_, number); }
    const std::string& log() const { return log_; }

    // The files the program has mapped now (its executable, libraries, modules).
    std::string mappedFiles() const {
        std::ifstream maps("/proc/" + std::to_string(pid_) + "/maps");
        return std::string(std::istreambuf_iterator<char>(maps), {});
    }

private:
    pid_t pid_ = -1;
    int output_ = -1;
    bool exited_ = false;
    std::string log_;
    Clock::time_point started_;
};

TEST(ShellEndToEnd, PlaysTheDemoKeepsOneInstanceAndEndsCleanlyOnSIGTERM) {
    vitrine::testing::TemporaryDirectory home;
    Program program(home.path());
    ASSERT_TRUE(program.waitFor("Vitrine, Version: 0.1.0, Build: 1", 20)) << program.log();
    // The first start makes the demo clip; playback follows within seconds.
    ASSERT_TRUE(program.waitFor("Playing the attract loop", 20)) << program.log();
    EXPECT_NE(program.log().find("\"videoOutput\":\"fakesink\""), std::string::npos);
    EXPECT_NE(program.log().find("No provisioned content on this data root: playing the embedded demo."),
              std::string::npos);
    const auto content = home.path() / "Library" / "Application Support" / "ScreensaverContent";
    EXPECT_EQ(std::filesystem::status(content).permissions(), std::filesystem::perms::owner_all);
    EXPECT_EQ(std::filesystem::status(content / "vitrine-demo.webm").permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

    {  // a second instance on the same data root does not start
        Program second(home.path());
        EXPECT_EQ(second.waitForExit(10), 1);
    }
    {  // but hands its URL to the running one
        Program settings(home.path(), {"vitrine:settings"});
        EXPECT_EQ(settings.waitForExit(10), 0);
        Program other(home.path(), {"vitrine:elsewhere"});
        EXPECT_EQ(other.waitForExit(10), 1);
    }
    EXPECT_TRUE(program.waitFor("Accepted the settings URL", 5));

    program.signal(SIGTERM);
    EXPECT_EQ(program.waitForExit(2), 0) << program.log();

    orbis::UserDefaults defaults(home.path() / "Library" / "Preferences", "com.kelda.vzr.vitrine");
    EXPECT_EQ(defaults.string("SelectedVideo"), "demo");
    EXPECT_EQ(defaults.boolean("kDeviceEnrollmentStatus"), false);
    EXPECT_TRUE(defaults.data("MockedExhibd").has_value());  // persisted on the way out

    // Cold start to playing, the clip being there now.
    Program again(home.path());
    auto playing = again.waitFor("Playing the attract loop", 20);
    ASSERT_TRUE(playing) << again.log();
    std::printf("cold start to playing: %.3f s\n", *playing);
    RecordProperty("coldStartSeconds", std::to_string(*playing));
    again.signal(SIGINT);
    EXPECT_EQ(again.waitForExit(2), 0);
}

// The kiosk stopped by the service manager (SIGTERM) soon after its start,
// while its log's disk is slow: a full-sized log, whose check alone reads for
// many seconds at 5 ms a read. It ends well within the unit's TimeoutStopSec
// (10 s), and its last entries are kept: on its standard error (the journal)
// or in the log.
TEST(ShellEndToEnd, EndsWellWithinItsStopTimeoutOnASlowLogDisk) {
    vitrine::testing::TemporaryDirectory home;
    const auto database = home.path() / "Library" / "Logs" / "logs.sqlite";
    std::filesystem::create_directories(database.parent_path());
    chronicle::Logger::setDatabaseFileURL(database);
    chronicle::Logger("com.example.big").info("big 1");
    chronicle::Logger::setDatabaseFileURL(std::nullopt);
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(database.c_str(), &db), SQLITE_OK);
        const int status = sqlite3_exec(
            db,
            "WITH RECURSIVE n(x) AS (SELECT 2 UNION ALL SELECT x + 1 FROM n WHERE x < 60000) INSERT INTO entries"
            " (identifier, date, level, module, text, user_info, file, function, line, thread) SELECT 'big-' || x,"
            " x, 'info', 'com.example.big', 'big ' || x, '{\"padding\":\"' || hex(zeroblob(100)) || '\"}',"
            " 'Big.cpp', 'f', 1, 'main' FROM n",
            nullptr, nullptr, nullptr);
        sqlite3_close(db);
        ASSERT_EQ(status, SQLITE_OK);
    }
    const char* asan = std::getenv("ASAN_OPTIONS");
    Program program(
        home.path(), {}, std::nullopt,
        {std::string("LD_PRELOAD=") + vitrine::testing::kSlowSqlitePreload, "VITRINE_SLOW_SQLITE_READ_US=5000",
         "VITRINE_SLOW_SQLITE_MATCH=" + database.string(),
         std::string("ASAN_OPTIONS=") + (asan ? std::string(asan) + ":" : "") + "verify_asan_link_order=0"});
    // Its main loop runs (SIGTERM is its own now) once it answers another
    // instance; before it listens, another instance is refused.
    ASSERT_TRUE(program.waitFor("playing the embedded demo", 20)) << program.log();
    bool answered = false;
    for (const auto deadline = Clock::now() + std::chrono::seconds(20); !answered && Clock::now() < deadline;) {
        Program settings(home.path(), {"vitrine:settings"});
        answered = settings.waitForExit(10) == 0;
    }
    ASSERT_TRUE(answered) << program.log();
    program.signal(SIGTERM);
    const auto stopped = Clock::now();
    EXPECT_EQ(program.waitForExit(9), 0) << program.log();
    const double seconds = std::chrono::duration<double>(Clock::now() - stopped).count();
    std::printf("stop on a slow log disk: %.3f s\n", seconds);
    EXPECT_LT(seconds, 6.0);
    program.readToEnd(5);
    for (const char* text : {"Termination requested", "Accepted the settings URL"}) {
        bool stored = false;
        sqlite3* db = nullptr;
        sqlite3_stmt* query = nullptr;
        if (sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
            sqlite3_prepare_v2(db, "SELECT count(*) FROM entries WHERE text = ?", -1, &query, nullptr) == SQLITE_OK) {
            sqlite3_bind_text(query, 1, text, -1, SQLITE_STATIC);
            stored = sqlite3_step(query) == SQLITE_ROW && sqlite3_column_int(query, 0) > 0;
        }
        sqlite3_finalize(query);
        sqlite3_close(db);
        EXPECT_TRUE(stored || program.log().find(text) != std::string::npos) << text << " is nowhere:\n"
                                                                             << program.log();
    }
}

TEST(ShellEndToEnd, VersionPrintsTheVersionAndBuildAndEnds) {
    vitrine::testing::TemporaryDirectory home;
    Program program(home.path(), {"--version"});
    EXPECT_TRUE(program.waitFor("vitrine 0.1.0 (build 1)\n", 10)) << program.log();
    EXPECT_EQ(program.waitForExit(10), 0);
    EXPECT_FALSE(std::filesystem::exists(home.path() / "vitrine.lock")) << "nothing runs";
}

// The program loads its libraries from where it was built or installed,
// never from the folder it is started in: files there named like libraries
// it needs change nothing.
TEST(ShellEndToEnd, StartsTheSameFromAFolderHoldingFilesNamedLikeItsLibraries) {
    vitrine::testing::TemporaryDirectory home, folder;
    for (const char* name : {"libc.so.6", "libVitrineApp.so", "libstdc++.so.6"})
        vitrine::testing::writeFile(folder.path() / name, "not a library");
    Program program(home.path(), {"--version"}, std::nullopt, {}, folder.path());
    EXPECT_TRUE(program.waitFor("vitrine 0.1.0 (build 1)\n", 10)) << program.log();
    EXPECT_EQ(program.waitForExit(10), 0);
}

// The value of `key` in the first log line that holds `message`.
std::string loggedValue(const std::string& log, const std::string& message, const std::string& key) {
    const auto line = log.find(message);
    if (line == std::string::npos) return {};
    const std::string opening = "\"" + key + "\":\"";
    const auto start = log.find(opening, line);
    if (start == std::string::npos || start > log.find('\n', line)) return {};
    const auto from = start + opening.size();
    return log.substr(from, log.find('"', from) - from);
}

std::string plist(const std::string& root) {
    return R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0">)" + root + "</plist>";
}

// The managed configuration of a Retail device whose catalog is at `catalogURL`.
void writeRetailSettings(const std::filesystem::path& home, const std::string& catalogURL) {
    vitrine::testing::writeFile(
        home / "Configuration/com.kelda.configuration.managed.plist",
        plist("<dict><key>RetailSettings</key><dict><key>configURL</key><string>" + catalogURL +
              "</string><key>storeID</key><string>R1</string><key>countryCode</key><string>CH</string></dict></dict>"));
}

// The data root's user defaults with `item` selected: a Retail store plays
// only what is selected.
void selectVideo(const std::filesystem::path& home, const std::string& item) {
    std::filesystem::create_directories(home / "Library" / "Preferences");
    orbis::UserDefaults defaults(home / "Library" / "Preferences", "com.kelda.vzr.vitrine");
    defaults.set("SelectedVideo", item);
    defaults.synchronize();
}

// A Retail data root on the catalog at `catalogURL`, "spring" selected.
void provisionSpring(const std::filesystem::path& home, const std::string& catalogURL) {
    writeRetailSettings(home, catalogURL);
    selectVideo(home, "spring");
}

// A Retail catalog on loopback: campaigns of one video each, at
// "/videos/<campaign>.webm", every one the same clip.
class RetailServer {
public:
    explicit RetailServer(std::string clip) : clip_(std::move(clip)) {
        server_.get("/catalog.plist", [this](const httplib::Request&, httplib::Response& response) {
            std::lock_guard lock(mutex_);
            response.set_content(catalog_, "application/x-plist");
        });
        server_.get("/videos/(.+)", [this](const httplib::Request&, httplib::Response& response) {
            response.set_content(clip_, "video/webm");
        });
        server_.server().set_keep_alive_timeout(1);
        server_.start();
    }
    void setCampaigns(const std::vector<std::string>& names) {
        std::string campaigns;
        for (const auto& name : names)
            campaigns += "<key>" + name + "</key><dict><key>Videos</key><array><dict><key>URL</key><string>" +
                         url("/videos/" + name + ".webm") +
                         "</string><key>Orientations</key><string>all</string></dict></array></dict>";
        std::lock_guard lock(mutex_);
        catalog_ = plist("<dict><key>Campaigns</key><dict>" + campaigns + "</dict></dict>");
    }
    std::string url(const std::string& path) const { return server_.url(path); }
    // How many requests for the path arrived.
    int requests(const std::string& path) const {
        int count = 0;
        for (const auto& request : server_.arrived()) count += request.path == path;
        return count;
    }

private:
    // Declared before the server, which stops (and stops reading them) first.
    std::mutex mutex_;
    std::string catalog_;
    const std::string clip_;
    vitrine::testing::LoopbackServer server_;
};

TEST(ShellEndToEnd, RetailDataRootDownloadsAndPlaysTheCatalogsVideo) {
    const std::string clip = vitrine::testing::readFile(vitrine::testing::makeTestClip({.seconds = 2}));
    ASSERT_FALSE(clip.empty());
    RetailServer server(clip);
    server.setCampaigns({"spring"});

    vitrine::testing::TemporaryDirectory home;
    provisionSpring(home.path(), server.url("/catalog.plist"));

    Program program(home.path());
    ASSERT_TRUE(program.waitFor("Playing the attract loop", 30)) << program.log();
    const std::filesystem::path played = loggedValue(program.log(), "Playing the attract loop", "file");
    EXPECT_EQ(played, home.path() / "Library/Application Support/ScreensaverContent/spring.webm") << program.log();
    EXPECT_EQ(vitrine::testing::readFile(played), clip);
    EXPECT_EQ(program.log().find("embedded demo"), std::string::npos);
    EXPECT_FALSE(
        std::filesystem::exists(home.path() / "Library/Application Support/ScreensaverContent/vitrine-demo.webm"));
    EXPECT_GE(server.requests("/catalog.plist"), 1);
    EXPECT_EQ(server.requests("/videos/spring.webm"), 1);

    program.signal(SIGTERM);
    EXPECT_EQ(program.waitForExit(2), 0) << program.log();
}

TEST(ShellEndToEnd, DownloadsCutByAKillLeaveNothingPastTheNextStart) {
    const std::string clip = vitrine::testing::readFile(vitrine::testing::makeTestClip({.seconds = 2}));
    ASSERT_GT(clip.size(), 1000u);
    // Declared before the server: its threads wait on them.
    std::mutex gateMutex;
    std::condition_variable gate;
    bool stalled = true;  // the video's second half waits until false
    vitrine::testing::LoopbackServer server;
    server.get("/catalog.plist", [&](const httplib::Request&, httplib::Response& response) {
        response.set_content(plist("<dict><key>Campaigns</key><dict><key>spring</key><dict><key>Videos</key><array>"
                                   "<dict><key>URL</key><string>" +
                                   server.url("/videos/spring.webm") +
                                   "</string><key>Orientations</key><string>all</string></dict></array></dict>"
                                   "</dict></dict>"),
                             "application/x-plist");
    });
    server.get("/videos/spring.webm", [&](const httplib::Request&, httplib::Response& response) {
        response.set_content_provider(clip.size(), "video/webm",
                                      [&](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                          if (offset == 0) return sink.write(clip.data(), clip.size() / 2);
                                          std::unique_lock lock(gateMutex);
                                          gate.wait_for(lock, std::chrono::seconds(30), [&] { return !stalled; });
                                          return !stalled && sink.write(clip.data() + offset, length);
                                      });
    });
    server.server().set_keep_alive_timeout(1);
    server.start();
    auto videoRequests = [&] {
        int count = 0;
        for (const auto& request : server.arrived()) count += request.path == "/videos/spring.webm";
        return count;
    };

    vitrine::testing::TemporaryDirectory home;
    provisionSpring(home.path(), server.url("/catalog.plist"));
    const std::filesystem::path content = home.path() / "Library/Application Support/ScreensaverContent";
    // A copy cut short by a kill.
    vitrine::testing::writeFile(content / ".spring.webm.0A1B2C3D-0000-4000-8000-00000000000F.part", "half a copy");
    auto leftovers = [&] {
        std::vector<std::string> found;
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(home.path() / "tmp", error))
            if (entry.path().filename().string().rfind("URLSessionDownload-", 0) == 0)
                found.push_back(entry.path().filename().string());
        for (const auto& entry : std::filesystem::directory_iterator(content, error))
            if (entry.path().extension() == ".part") found.push_back(entry.path().filename().string());
        return found;
    };

    for (int kill = 1; kill <= 3; ++kill) {
        Program program(home.path());
        const auto deadline = Clock::now() + std::chrono::seconds(30);
        while (videoRequests() < kill && Clock::now() < deadline) usleep(10000);
        ASSERT_EQ(videoRequests(), kill) << program.log();
        program.signal(SIGKILL);
        program.waitForExit(5);
        // What the killed process left: its own transfer's file, no more.
        EXPECT_EQ(leftovers().size(), 1u) << "after kill " << kill;
    }
    {
        std::lock_guard lock(gateMutex);
        stalled = false;
    }
    gate.notify_all();

    Program program(home.path());
    ASSERT_TRUE(program.waitFor("Playing the attract loop", 30)) << program.log();
    EXPECT_EQ(vitrine::testing::readFile(content / "spring.webm"), clip);
    // The finished transfer's own file goes once its completion has returned.
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    while (!leftovers().empty() && Clock::now() < deadline) usleep(10000);
    EXPECT_TRUE(leftovers().empty());
    program.signal(SIGTERM);
    EXPECT_EQ(program.waitForExit(2), 0) << program.log();
}

// In a child of the export tests: says its own data root (the parent
// removes it), moves to `home` and logs 3,000 entries there.
void logOnExportHome(const char* home) {
    std::printf("own root: %s\n", std::getenv("VITRINE_HOME"));
    std::fflush(stdout);
    setenv("VITRINE_HOME", home, 1);
    chronicle::Logger::setDatabaseFileURL(orbis::paths::logs() / "logs.sqlite");
    for (int i = 0; i < 3000; ++i) vitrine::logger().info("Entry " + std::to_string(i) + std::string(300, 'x'));
    chronicle::Logger::flush();
}

// Run by the next test in a process of its own: on the data root
// EXPORT_TEST_HOME, logs 3,000 entries and starts an export (the
// application's, or the library's with EXPORT_TEST_LIBRARY set), and kills
// itself at its first report of progress, its files part written.
TEST(ShellEndToEnd, DISABLED_ExportKilledPartWay) {
    const char* home = std::getenv("EXPORT_TEST_HOME");
    ASSERT_NE(home, nullptr);
    logOnExportHome(home);
    if (std::getenv("EXPORT_TEST_LIBRARY"))
        vitrinecore::Logger::exportAll([](double) { raise(SIGKILL); });
    else
        vitrine::LogExport::run(orbis::paths::temporary(), bedrock::Date::fromUnix(1574258585), "{}",
                                [](const vitrine::LogExport::Progress&) { raise(SIGKILL); });
    ADD_FAILURE() << "not killed";
}

// Exports killed part way (the application's and the library's) leave their
// files in the data root's tmp; the next start removes them, and nothing
// else there.
TEST(ShellEndToEnd, ExportsCutByAKillLeaveNothingPastTheNextStart) {
    vitrine::testing::TemporaryDirectory home;
    const std::filesystem::path temporary = home.path() / "tmp";
    for (const char* library : {"", "EXPORT_TEST_LIBRARY=1 "}) {
        const auto [status, output] = vitrine::testing::runOwnTestInChild(
            "ShellEndToEnd.DISABLED_ExportKilledPartWay",
            std::string(library) + "EXPORT_TEST_HOME='" + home.path().string() + "'");
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << output;
        // The child's own data root stays after a kill.
        const std::size_t at = output.find("own root: ");
        if (at != std::string::npos)
            std::filesystem::remove_all(output.substr(at + 10, output.find('\n', at) - at - 10));
    }
    const auto exportFiles = [&] {
        std::uintmax_t bytes = 0;
        std::error_code error;
        for (std::filesystem::recursive_directory_iterator item(temporary, error), end; !error && item != end;
             item.increment(error))
            if (item->is_regular_file(error) && item->path().filename().string().starts_with("logs"))
                bytes += item->file_size(error);
        return bytes;
    };
    const std::uintmax_t left = exportFiles();
    std::printf("killed exports left %ju bytes\n", left);
    EXPECT_GT(left, 0u);
    const std::filesystem::path download = temporary / "0A1B2C3D-0000-4000-8000-00000000000D";
    vitrine::testing::writeFile(download / "clip.mp4", "a download's");

    Program program(home.path());
    ASSERT_TRUE(program.waitFor("Playing the attract loop", 30)) << program.log();
    std::printf("after the next start: %ju bytes\n", exportFiles());
    EXPECT_EQ(exportFiles(), 0u);
    std::vector<std::string> names;
    for (const auto& item : std::filesystem::directory_iterator(temporary))
        names.push_back(item.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{download.filename().string()});
    program.signal(SIGTERM);
    EXPECT_EQ(program.waitForExit(5), 0) << program.log();
}

// Run by the next test in a process of its own: on the data root
// EXPORT_TEST_HOME, starts the menu's log export, held EXPORT_TEST_HOLD
// seconds at its start, and ends the process as the program does (a tap on
// the loop) while it runs.
TEST(ShellEndToEnd, DISABLED_ProgramEndsDuringAnExport) {
    const char* home = std::getenv("EXPORT_TEST_HOME");
    const char* hold = std::getenv("EXPORT_TEST_HOLD");
    ASSERT_TRUE(home && hold);
    logOnExportHome(home);
    static std::atomic<bool> started{false};
    const std::chrono::duration<double> held(std::stod(hold));
    vitrine::StatusMenuService::setLogExportWillStart([held] {
        started = true;
        std::this_thread::sleep_for(held);
    });
    ASSERT_TRUE(vitrine::StatusMenuService::startLogExport({}, {}));
    while (!started) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    vitrine::ProcessControl::shared().setExitHandler([](int status) { vitrine::endProcess(status); });
    vitrine::ProcessControl::shared().exit(0);
    ADD_FAILURE() << "not ended";
}

// The program's end while the menu's export runs, then the next start (real
// processes): an export that ends within the bound is waited for and its
// archive reaches the outbox; one that does not is cut, the program ending
// within the bound all the same, and the next start notes it for the menu.
// That start also removes what a cut copy left in the outbox and gives an
// outbox made before the group could read it the modes the docs give.
TEST(ShellEndToEnd, AnExportRunningAtTheProgramsEndIsAwaitedWithinItsBoundElseNotedForTheNextMenu) {
    vitrine::testing::TemporaryDirectory home;
    const std::filesystem::path root = home.path();
    const std::filesystem::path support = root / "Library" / "Application Support";
    const std::filesystem::path outbox = root / "Exports";
    const auto endDuringAnExport = [&](double hold) {
        const auto before = Clock::now();
        const auto [status, output] = vitrine::testing::runOwnTestInChild(
            "ShellEndToEnd.DISABLED_ProgramEndsDuringAnExport",
            "EXPORT_TEST_HOLD=" + std::to_string(hold) + " EXPORT_TEST_HOME='" + root.string() + "'");
        const double seconds = std::chrono::duration<double>(Clock::now() - before).count();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
        const std::size_t at = output.find("own root: ");
        if (at != std::string::npos)
            std::filesystem::remove_all(output.substr(at + 10, output.find('\n', at) - at - 10));
        return seconds;
    };
    const auto archives = [&] {
        std::vector<std::filesystem::path> found;
        std::error_code error;
        for (std::filesystem::directory_iterator item(outbox, error), end; !error && item != end; item.increment(error))
            if (item->path().extension() == ".zip") found.push_back(item->path());
        return found;
    };

    // Ended 1 s before the export does: it is waited for.
    const double waited = endDuringAnExport(1);
    std::printf("ended with an export 1 s from its end: %.1f s, %zu archives in the outbox\n", waited,
                archives().size());
    ASSERT_EQ(archives().size(), 1u);
    const std::filesystem::path archive = archives().front();
    const std::filesystem::path record = support / "Vitrine-LogExport.record";
    EXPECT_NE(vitrine::testing::readFile(record).find("\"placed\""), std::string::npos) << "for the next menu";

    // Held past the bound: the process ends within it, and the export is cut.
    const double cut = endDuringAnExport(60);
    std::printf("ended with an export held 60 s: %.1f s\n", cut);
    EXPECT_LT(cut, 15);
    EXPECT_EQ(archives().size(), 1u);

    // As an older version left the outbox: private, a copy cut part way.
    const std::filesystem::path partial = outbox / ("." + archive.filename().string() + ".part");
    vitrine::testing::writeFile(partial, "part of a copy");
    chmod(outbox.c_str(), 0700);
    chmod(archive.c_str(), 0600);
    chmod(root.c_str(), 0700);

    Program program(root);
    ASSERT_TRUE(program.waitFor("Playing the attract loop", 30)) << program.log();
    EXPECT_NE(vitrine::testing::readFile(record).find("\"cut\""), std::string::npos) << "noted for the next menu";
    for (const auto& item : std::filesystem::directory_iterator(root / "tmp"))
        EXPECT_FALSE(item.path().filename().string().starts_with("Vitrine-LogExport-")) << item.path();
    EXPECT_FALSE(std::filesystem::exists(partial));
    const auto mode = [](const std::filesystem::path& path) {
        struct stat status {};
        stat(path.c_str(), &status);
        return status.st_mode & 07777;
    };
    EXPECT_EQ(mode(outbox), 0750u);
    EXPECT_EQ(mode(archive), 0640u);
    EXPECT_EQ(mode(root), 0700u) << "not made by the program: left as it is";
    program.signal(SIGTERM);
    EXPECT_EQ(program.waitForExit(10), 0) << program.log();
}

// Closes the SQLite file as the last connection does: its WAL folded in, the
// -wal and -shm files gone.
void closeCleanly(const std::filesystem::path& file) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK)
        sqlite3_exec(db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

// The kiosk on a data root whose disk is full when it starts, its store sound
// and closed cleanly, a new catalog waiting: it keeps running, leaves the
// store as it is and says why, plays the clip it has, and has its records
// when there is room again, with nothing downloaded again. With a file still
// free the store is opened for the program alone at once; with none it may
// be too (reading needs no new file) or else is opened on a later try once
// there is room.
TEST(ShellEndToEnd, AFullDiskAtStartKeepsTheStoreAndPlaysTheCachedClip) {
    const std::string clip = vitrine::testing::readFile(vitrine::testing::makeTestClip({.seconds = 2}));
    ASSERT_FALSE(clip.empty());
    RetailServer server(clip);
    for (bool noFileFree : {false, true}) {
        SCOPED_TRACE(noFileFree ? "no byte and no file free" : "no byte free");
        vitrine::testing::TemporaryDirectory home;
        vitrine::testing::SmallDisk disk(home.path(), 16 * 1024 * 1024, noFileFree ? 256 : 0);
        if (!disk.mounted()) GTEST_SKIP() << "a tmpfs cannot be mounted here (mounting needs root)";
        provisionSpring(home.path(), server.url("/catalog.plist"));
        const std::filesystem::path support = home.path() / "Library/Application Support";
        const std::filesystem::path store = support / "Model.sqlite";
        const std::filesystem::path cached = support / "ScreensaverContent/spring.webm";
        server.setCampaigns({"spring"});
        const int videosBefore = server.requests("/videos/spring.webm");
        {
            Program program(home.path());
            ASSERT_TRUE(program.waitFor("Playing the attract loop", 30)) << program.log();
            program.signal(SIGTERM);
            ASSERT_EQ(program.waitForExit(5), 0) << program.log();
        }
        ASSERT_EQ(server.requests("/videos/spring.webm"), videosBefore + 1);
        closeCleanly(store);
        closeCleanly(home.path() / "Library/Logs/logs.sqlite");
        ASSERT_FALSE(std::filesystem::exists(store.string() + "-wal"));
        ASSERT_FALSE(std::filesystem::exists(store.string() + "-shm"));
        // What the next start would sweep away first (a transfer's temporary
        // file, if the end came before its removal) goes now: the disk stays full.
        std::filesystem::remove_all(home.path() / "tmp");
        const std::string bytes = vitrine::testing::readFile(store);
        server.setCampaigns({"spring", "summer"});
        if (noFileFree)
            disk.fillCompletely();
        else
            disk.fillLeaving(0);

        {
            Program program(home.path());
            ASSERT_TRUE(program.waitFor("Fetched the video catalog", 30)) << program.log();
            ASSERT_TRUE(program.waitFor("The store Model at " + store.string() + " could not be opened", 5))
                << program.log();
            const bool heldAlone = program.log().find(" could not be opened as usual (") != std::string::npos;
            if (!noFileFree) EXPECT_TRUE(heldAlone) << program.log();
            EXPECT_NE(program.log().find(noFileFree ? "unable to open database file"
                                                    : "disk I/O error (No space left on device); 0 bytes"),
                      std::string::npos)
                << program.log();
            if (heldAlone) {
                ASSERT_TRUE(program.waitFor("Playing the attract loop", 10)) << program.log();
            } else {
                EXPECT_FALSE(program.waitForExit(2)) << program.log();
                EXPECT_EQ(program.log().find("Playing the attract loop"), std::string::npos) << program.log();
                EXPECT_TRUE(vitrine::testing::readFile(store) == bytes) << "the store's bytes changed";
                disk.empty();
                ASSERT_TRUE(program.waitFor("The video store is open again.", 60)) << program.log();
                ASSERT_TRUE(program.waitFor("Playing the attract loop", 10)) << program.log();
            }
            EXPECT_EQ(std::filesystem::path(loggedValue(program.log(), "Playing the attract loop", "file")), cached)
                << program.log();
            EXPECT_FALSE(program.waitForExit(1)) << program.log();
            EXPECT_TRUE(vitrine::testing::readFile(store) == bytes) << "the store's bytes changed";
            disk.empty();
            program.signal(SIGTERM);
            EXPECT_EQ(program.waitForExit(5), 0) << program.log();
        }
        for (const auto& entry : std::filesystem::directory_iterator(support))
            EXPECT_EQ(entry.path().filename().string().find(".unreadable"), std::string::npos) << entry.path();

        // The next start, with room: the records are there and the clip plays without a download.
        {
            Program program(home.path());
            ASSERT_TRUE(program.waitFor("Playing the attract loop", 30)) << program.log();
            EXPECT_EQ(std::filesystem::path(loggedValue(program.log(), "Playing the attract loop", "file")), cached);
            program.signal(SIGTERM);
            EXPECT_EQ(program.waitForExit(5), 0) << program.log();
        }
        EXPECT_EQ(server.requests("/videos/spring.webm"), videosBefore + 1);
        EXPECT_EQ(server.requests("/videos/summer.webm"), 0);
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open_v2(store.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
        sqlite3_stmt* statement = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT sourceURL FROM VideoFile WHERE fileRelativeURL IS NOT NULL", -1,
                                     &statement, nullptr),
                  SQLITE_OK);
        std::vector<std::string> downloaded;
        while (sqlite3_step(statement) == SQLITE_ROW)
            downloaded.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
        sqlite3_finalize(statement);
        sqlite3_close(db);
        EXPECT_EQ(downloaded, std::vector<std::string>{server.url("/videos/spring.webm")});
    }
}

// Another process holds the content store's write lock for a few seconds
// while the kiosk starts: the store is tried again later and opened as
// usual, the clip it has plays without a download, and other readers of the
// store are never locked out while the kiosk runs.
TEST(ShellEndToEnd, AStoreLockedAtStartIsOpenedAsUsualLaterAndPlaysTheCachedClip) {
    const std::string clip = vitrine::testing::readFile(vitrine::testing::makeTestClip({.seconds = 2}));
    ASSERT_FALSE(clip.empty());
    RetailServer server(clip);
    server.setCampaigns({"spring"});
    vitrine::testing::TemporaryDirectory home;
    provisionSpring(home.path(), server.url("/catalog.plist"));
    const std::filesystem::path support = home.path() / "Library/Application Support";
    const std::filesystem::path store = support / "Model.sqlite";
    {
        Program program(home.path());
        ASSERT_TRUE(program.waitFor("Playing the attract loop", 30)) << program.log();
        program.signal(SIGTERM);
        ASSERT_EQ(program.waitForExit(5), 0) << program.log();
    }
    ASSERT_EQ(server.requests("/videos/spring.webm"), 1);

    sqlite3* holder = nullptr;
    ASSERT_EQ(sqlite3_open_v2(store.c_str(), &holder, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(holder, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(holder, "UPDATE VideoFile SET sourceURL = sourceURL", nullptr, nullptr, nullptr), SQLITE_OK);
    Program program(home.path());
    // Held for longer than a busy wait and than a doubling retry's first
    // pauses; the kiosk plays within a few seconds of its being let go.
    const auto started = std::chrono::steady_clock::now();
    program.waitFor("The video store is unavailable", 7);
    const double held = 16 - std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    EXPECT_FALSE(program.waitFor("The video store is open again.", held)) << program.log();
    sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(holder);
    const auto released = std::chrono::steady_clock::now();

    ASSERT_TRUE(program.waitFor("Playing the attract loop", 30)) << program.log();
    EXPECT_LT(std::chrono::steady_clock::now() - released, std::chrono::seconds(5)) << program.log();
    EXPECT_NE(program.log().find("(held by another connection); trying again in 2 s."), std::string::npos)
        << program.log();
    EXPECT_NE(program.log().find("The store Model at " + store.string() + " could not be opened ("), std::string::npos)
        << program.log();
    EXPECT_NE(program.log().find("database is locked"), std::string::npos) << program.log();
    EXPECT_EQ(program.log().find("held by this process alone"), std::string::npos) << program.log();
    EXPECT_NE(program.log().find("The video store is open again."), std::string::npos) << program.log();
    EXPECT_EQ(std::filesystem::path(loggedValue(program.log(), "Playing the attract loop", "file")),
              support / "ScreensaverContent/spring.webm")
        << program.log();
    EXPECT_EQ(server.requests("/videos/spring.webm"), 1);

    sqlite3* reader = nullptr;
    ASSERT_EQ(sqlite3_open_v2(store.c_str(), &reader, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_busy_timeout(reader, 2000);
    sqlite3_stmt* statement = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(reader, "SELECT count(*) FROM VideoFile WHERE fileRelativeURL IS NOT NULL", -1,
                                 &statement, nullptr),
              SQLITE_OK)
        << sqlite3_errmsg(reader);
    EXPECT_EQ(sqlite3_step(statement), SQLITE_ROW) << sqlite3_errmsg(reader);
    EXPECT_EQ(sqlite3_column_int(statement, 0), 1);
    sqlite3_finalize(statement);
    sqlite3_close(reader);

    EXPECT_FALSE(program.waitForExit(1)) << program.log();
    program.signal(SIGTERM);
    EXPECT_EQ(program.waitForExit(5), 0) << program.log();
}

// A Channel catalog of one item playing a two-second clip, with `settings`
// (a property-list dictionary's contents) as its settings.
void writeChannelCatalog(const std::filesystem::path& home, const std::string& settings = "") {
    const std::string clip = vitrine::testing::readFile(vitrine::testing::makeTestClip({.seconds = 2}));
    const std::filesystem::path support = home / "Library/Application Support";
    vitrine::testing::writeFile(support / "Videos/ours.webm", clip);
    vitrine::testing::writeFile(
        support / "ScreenSaver.plist",
        plist("<dict><key>Settings</key><dict>" + settings +
              "</dict><key>VideoItems</key><dict><key>1</key><dict>"
              "<key>id</key><string>ours</string><key>Assets</key><array><dict><key>URL</key>"
              "<string>Videos/ours.webm</string><key>Orientations</key><string>all</string></dict></array>"
              "</dict></dict></dict>"));
}

TEST(ShellEndToEnd, ChannelDataRootPlaysItsCatalogsFile) {
    vitrine::testing::TemporaryDirectory home;
    writeChannelCatalog(home.path());

    Program program(home.path());
    ASSERT_TRUE(program.waitFor("Playing the attract loop", 30)) << program.log();
    const std::filesystem::path played = loggedValue(program.log(), "Playing the attract loop", "file");
    ASSERT_FALSE(played.empty()) << program.log();
    EXPECT_EQ(std::filesystem::canonical(played),
              std::filesystem::canonical(home.path() / "Library/Application Support/Videos/ours.webm"));
    EXPECT_EQ(program.log().find("embedded demo"), std::string::npos);

    program.signal(SIGTERM);
    EXPECT_EQ(program.waitForExit(2), 0) << program.log();
    orbis::UserDefaults defaults(home.path() / "Library" / "Preferences", "com.kelda.vzr.vitrine");
    EXPECT_EQ(defaults.string("SelectedVideo"), "ours");  // a Channel device selects its first item
}

// A display number no X server listens on (no socket file, no abstract socket).
std::string displayWithoutServer() {
    std::ifstream unixSockets("/proc/net/unix");
    const std::string listening((std::istreambuf_iterator<char>(unixSockets)), std::istreambuf_iterator<char>());
    for (int number = 671; number < 771; ++number) {
        const std::string socket = "/tmp/.X11-unix/X" + std::to_string(number);
        if (!std::filesystem::exists(socket) && listening.find(socket + "\n") == std::string::npos)
            return ":" + std::to_string(number);
    }
    return ":671";
}

TEST(ShellEndToEnd, AVideoOutputThatCannotBeMadeEndsTheStartWithAnError) {
    struct Case {
        const char* name;
        std::optional<std::string> display;
        std::vector<std::string> environment;
        std::string named;  // what the line on standard error names
    };
    const std::string noServer = displayWithoutServer();
    const Case cases[] = {
        {"misspelt sink", std::nullopt, {"VITRINE_VIDEO_SINK=fakesinkk"}, "(VITRINE_VIDEO_SINK is \"fakesinkk\")"},
        {"display without a server", noServer, {}, "the X display \"" + noServer + "\" (DISPLAY) cannot be opened"},
    };
    for (const Case& c : cases) {
        vitrine::testing::TemporaryDirectory home;
        Program program(home.path(), {}, c.display, c.environment);
        EXPECT_EQ(program.waitForExit(30), 1) << c.name;
        program.waitFor("\n\n", 0.5);  // what is left in the pipe
        EXPECT_NE(program.log().find("Unable to make the video output."), std::string::npos) << c.name << program.log();
        EXPECT_EQ(program.log().find("Playing the attract loop"), std::string::npos) << c.name << program.log();
        const auto line = program.log().find("vitrine: unable to make the video output: ");
        ASSERT_NE(line, std::string::npos) << c.name << program.log();
        const std::string said = program.log().substr(line, program.log().find('\n', line) - line);
        EXPECT_NE(said.find(c.named), std::string::npos) << c.name << ": " << said;
    }
}

// An audio output that cannot be made is named, and the start goes on: the
// sound plays on the default output.
TEST(ShellEndToEnd, AnAudioOutputThatCannotBeMadeIsNamedAndTheStartGoesOn) {
    vitrine::testing::TemporaryDirectory home;
    Program program(home.path(), {}, std::nullopt, {"VITRINE_AUDIO_SINK=nosuchaudiosink"});
    ASSERT_TRUE(program.waitFor("Playing the attract loop", 30)) << program.log();
    EXPECT_NE(program.log().find("Unable to make the audio output"), std::string::npos) << program.log();
    EXPECT_NE(program.log().find("\"audioOutput\":\"nosuchaudiosink\""), std::string::npos) << program.log();
    const auto line = program.log().find("vitrine: unable to make the audio output");
    ASSERT_NE(line, std::string::npos) << program.log();
    const std::string said = program.log().substr(line, program.log().find('\n', line) - line);
    EXPECT_NE(said.find("\"nosuchaudiosink\" cannot be made"), std::string::npos) << said;
    EXPECT_NE(said.find("(VITRINE_AUDIO_SINK is \"nosuchaudiosink\")"), std::string::npos) << said;
    program.signal(SIGTERM);
    EXPECT_EQ(program.waitForExit(5), 0) << program.log();
}

TEST(ShellEndToEnd, TheCommandLineNamesAnUnknownOptionAndPrintsTheDataRoot) {
    vitrine::testing::TemporaryDirectory home;
    struct Case {
        std::vector<std::string> arguments;
        std::string firstLine;
        int status;
    };
    const Case cases[] = {
        {{"--bogus"}, "vitrine: unknown option --bogus", 2},
        {{"-x", "http://example.invalid/"}, "vitrine: unknown option -x", 2},
        {{"--print-data-root"}, std::filesystem::absolute(home.path()).lexically_normal().string(), 0},
    };
    for (const Case& c : cases) {
        Program program(home.path(), c.arguments);
        EXPECT_EQ(program.waitForExit(10), c.status) << c.arguments[0];
        program.readToEnd(2);
        EXPECT_EQ(program.log().substr(0, program.log().find('\n')), c.firstLine) << c.arguments[0];
    }
    EXPECT_FALSE(std::filesystem::exists(home.path() / "vitrine.lock")) << "nothing runs";
}

// Hands `url` to the instance listening on `socket`; answers its answer and
// the milliseconds it took, or none when it did not answer within 5 s.
std::optional<std::pair<char, double>> handOver(const std::filesystem::path& socketPath, const std::string& url) {
    const auto started = Clock::now();
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return std::nullopt;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socketPath.c_str());
    timeval timeout{5, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    std::optional<std::pair<char, double>> answer;
    const std::string line = url + "\n";
    char reply = 0;
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size()) && read(fd, &reply, 1) == 1)
        answer = std::pair(reply, std::chrono::duration<double, std::milli>(Clock::now() - started).count());
    close(fd);
    return answer;
}

TEST(ShellEndToEnd, AFloodOfBusPostsNeitherHoldsTheMainLoopNorTheURLHandOver) {
    vitrine::testing::SessionBus bus;
    ASSERT_TRUE(bus.ready()) << "no dbus-daemon";
    vitrine::testing::TemporaryDirectory home;
    Program program(home.path(), {}, std::nullopt, {"DBUS_SESSION_BUS_ADDRESS=" + bus.address()});
    ASSERT_TRUE(program.waitFor("Distributed notifications on the session bus", 30)) << program.log();
    ASSERT_TRUE(program.waitFor("Playing the attract loop", 30)) << program.log();
    const auto socketPath = home.path() / "vitrine.socket";
    // What the machine's load costs a hand-over, over one second.
    double quiet = 0;
    for (const auto start = Clock::now(); Clock::now() - start < std::chrono::seconds(1);) {
        const auto answer = handOver(socketPath, "vitrine:elsewhere");
        ASSERT_TRUE(answer);
        quiet = std::max(quiet, answer->second);
        program.waitFor("\n\n", 0.01);
    }

    // Any peer on the bus: 20,000 status bar posts, then a round trip so the
    // bus has routed them all.
    GDBusConnection* peer =
        g_dbus_connection_new_for_address_sync(bus.address().c_str(),
                                               GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                                    G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                               nullptr, nullptr, nullptr);
    ASSERT_NE(peer, nullptr);
    const std::string info = R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict>)"
                             R"(<key>shouldHide</key><true/></dict></plist>)";
    struct Probed {
        double longest = 0;
        int probes = 0, unanswered = 0;
    };
    const auto flood = [&] {
        std::atomic<bool> flooded{false};
        std::thread flooding([&] {
            for (int i = 0; i < 20000; ++i)
                g_dbus_connection_emit_signal(
                    peer, nullptr, "/org/vitrine/DistributedNotifications", "org.vitrine.DistributedNotifications",
                    "Posted", g_variant_new("(ss)", "com.kelda.vzr.foliancore.statusbarvisibility", info.c_str()),
                    nullptr);
            GVariant* reply = g_dbus_connection_call_sync(peer, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                          "org.freedesktop.DBus", "GetId", nullptr, nullptr,
                                                          G_DBUS_CALL_FLAGS_NONE, 60000, nullptr, nullptr);
            if (reply) g_variant_unref(reply);
            flooded = true;
        });
        // The main loop answers a handed-over URL every 10 ms, throughout and
        // for two seconds after.
        Probed probed;
        std::optional<Clock::time_point> quietSince;
        while (!quietSince || Clock::now() - *quietSince < std::chrono::seconds(2)) {
            if (flooded && !quietSince) quietSince = Clock::now();
            const auto answer = handOver(socketPath, "vitrine:elsewhere");
            ++probed.probes;
            if (answer)
                probed.longest = std::max(probed.longest, answer->second);
            else
                ++probed.unanswered;
            program.waitFor("\n\n", 0.01);  // reads the log meanwhile, so the pipe never fills
        }
        flooding.join();
        std::printf(
            "URL hand-over: longest answer %.1f ms on a quiet bus, %.1f ms during 20,000 bus posts (%d probes)\n",
            quiet, probed.longest, probed.probes);
        return probed;
    };
    // The machine's own load aside, the flood costs the main loop less than
    // 100 ms. A stall of the program comes back in every flood; one of the
    // machine seldom does, so a miss floods again once.
    const double bound = 100.0 * vitrine::testing::sanitizerSlowdown + quiet;
    auto probed = flood();
    if (probed.longest >= bound) probed = flood();
    g_dbus_connection_close_sync(peer, nullptr, nullptr);
    g_object_unref(peer);
    RecordProperty("longestMainLoopAnswerMs", std::to_string(probed.longest));
    EXPECT_EQ(probed.unanswered, 0);
    EXPECT_LT(probed.longest, bound);

    Program settings(home.path(), {"vitrine:settings"});
    EXPECT_EQ(settings.waitForExit(10), 0);
    EXPECT_TRUE(program.waitFor("Accepted the settings URL", 5)) << program.log();

    // The ignored posts are logged once in the minute, with their count.
    program.signal(SIGTERM);
    EXPECT_EQ(program.waitForExit(10), 0);
    program.waitFor("\n\n", 0.5);
    std::size_t lines = 0;
    for (auto at = program.log().find("Ignoring a status bar request"); at != std::string::npos;
         at = program.log().find("Ignoring a status bar request", at + 1))
        ++lines;
    EXPECT_GE(lines, 1u);
    EXPECT_LE(lines, 2u);
}

// An X server of its own on a free display, for one test.
class VirtualDisplay {
public:
    VirtualDisplay() {
        if (access("/usr/bin/Xvfb", X_OK) != 0) return;
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) return;
        // The server writes its display number to the pipe, as descriptor 3
        // (dup2 clears close-on-exec there); spawned, as the process has threads.
        const int serverFD = 3;
        const std::string fd = std::to_string(serverFD);
        std::vector<const char*> argv{"Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "800x600x24", "-nolisten",
                                      "tcp",
                                      // no reset when the last client leaves (the sink's probes connect and leave)
                                      "-noreset", nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (fds[1] == serverFD) {
            // dup2 onto itself would keep close-on-exec: move it aside first.
            posix_spawn_file_actions_adddup2(&actions, fds[1], fds[0] == 4 ? 5 : 4);
            posix_spawn_file_actions_adddup2(&actions, fds[0] == 4 ? 5 : 4, serverFD);
        } else {
            posix_spawn_file_actions_adddup2(&actions, fds[1], serverFD);
        }
        if (posix_spawn(&pid_, "/usr/bin/Xvfb", &actions, nullptr, const_cast<char* const*>(argv.data()), environ) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        // The server writes "<number>\n", maybe in pieces; the pipe stays open
        // while it runs, so that no write of it fails.
        numberPipe_ = fds[0];
        std::string number;
        const auto deadline = Clock::now() + std::chrono::seconds(10);
        while (number.find('\n') == std::string::npos && Clock::now() < deadline) {
            pollfd wait{numberPipe_, POLLIN, 0};
            if (poll(&wait, 1, 100) <= 0) continue;
            char buffer[16];
            const ssize_t count = read(numberPipe_, buffer, sizeof buffer);
            if (count <= 0) break;
            number.append(buffer, static_cast<std::size_t>(count));
        }
        if (number.find('\n') != std::string::npos) name_ = ":" + std::to_string(std::atoi(number.c_str()));
    }
    ~VirtualDisplay() {
        if (numberPipe_ >= 0) close(numberPipe_);
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            // Xvfb was once seen to stay in its poll after taking the signal:
            // it gets a few seconds, then is killed.
            const auto deadline = Clock::now() + std::chrono::seconds(5);
            while (waitpid(pid_, nullptr, WNOHANG) == 0) {
                if (Clock::now() >= deadline) {
                    kill(pid_, SIGKILL);
                    waitpid(pid_, nullptr, 0);
                    break;
                }
                poll(nullptr, 0, 20);
            }
        }
    }
    const std::optional<std::string>& name() const { return name_; }

    // The screen as 800 x 600 RGB bytes.
    std::string screenshot(const std::filesystem::path& file) const {
        const std::string description = "ximagesrc display-name=" + *name_ +
                                        " num-buffers=1 use-damage=false ! videoconvert ! "
                                        "video/x-raw,format=RGB ! filesink location=\"" +
                                        file.string() + "\"";
        GError* error = nullptr;
        GstElement* pipeline = gst_parse_launch(description.c_str(), &error);
        if (error) {
            std::printf("screenshot pipeline: %s\n", error->message);
            g_error_free(error);
            if (pipeline) gst_object_unref(pipeline);
            return {};
        }
        gst_element_set_state(pipeline, GST_STATE_PLAYING);
        GstBus* bus = gst_element_get_bus(pipeline);
        GstMessage* message = gst_bus_timed_pop_filtered(
            bus, 10 * GST_SECOND, static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
        if (message) gst_message_unref(message);
        gst_object_unref(bus);
        gst_element_set_state(pipeline, GST_STATE_NULL);
        gst_object_unref(pipeline);
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

private:
    pid_t pid_ = -1;
    int numberPipe_ = -1;
    std::optional<std::string> name_;
};

TEST(ShellEndToEnd, OnADisplayTheWindowShowsTheClip) {
    VirtualDisplay display;
    if (!display.name()) GTEST_SKIP() << "no Xvfb";
    ASSERT_TRUE(gst_init_check(nullptr, nullptr, nullptr));
    vitrine::testing::TemporaryDirectory home;
    Program program(home.path(), {}, display.name());
    ASSERT_TRUE(program.waitFor("Playing the attract loop", 20)) << program.log();
    EXPECT_NE(program.log().find("\"videoOutput\":\"gtksink\""), std::string::npos);

    // The colour bars: yellow, cyan and magenta each cover a good part of
    // the screen once the first frames are up.
    struct Share {
        double yellow = 0, cyan = 0, magenta = 0;
    };
    auto measure = [&] {
        const std::string rgb = display.screenshot(home / "screen.rgb");
        Share share;
        const std::size_t pixels = rgb.size() / 3;
        if (pixels == 0) return share;
        for (std::size_t i = 0; i + 2 < rgb.size(); i += 3) {
            const int r = static_cast<unsigned char>(rgb[i]), g = static_cast<unsigned char>(rgb[i + 1]),
                      b = static_cast<unsigned char>(rgb[i + 2]);
            const bool high[] = {r > 150, g > 150, b > 150};
            const bool low[] = {r < 60, g < 60, b < 60};
            if (high[0] && high[1] && low[2]) share.yellow += 1;
            if (low[0] && high[1] && high[2]) share.cyan += 1;
            if (high[0] && low[1] && high[2]) share.magenta += 1;
        }
        share.yellow /= pixels;
        share.cyan /= pixels;
        share.magenta /= pixels;
        return share;
    };
    Share share;
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    do {
        share = measure();
    } while ((share.yellow < 0.02 || share.cyan < 0.02 || share.magenta < 0.02) && Clock::now() < deadline);
    EXPECT_GE(share.yellow, 0.02) << program.log();
    EXPECT_GE(share.cyan, 0.02);
    EXPECT_GE(share.magenta, 0.02);

    program.signal(SIGTERM);
    EXPECT_EQ(program.waitForExit(2), 0) << program.log();
}

// The toolkit and the display back-end are loaded only when there is a
// display, the HTTP and service-discovery clients only when used.
// The loader's own list of what it maps before main (it exits without
// running the program): what a start needs. The rest loads on first use.
TEST(ShellEndToEnd, MapsAtLoadOnlyTheLibrariesEveryStartUses) {
    vitrine::testing::TemporaryDirectory home;
    Program listing(home.path(), {}, std::nullopt, {"LD_TRACE_LOADED_OBJECTS=1"});
    listing.readToEnd(10);
    ASSERT_EQ(listing.waitForExit(10), 0) << listing.log();
    const std::string loaded = listing.log();
    ASSERT_NE(loaded.find("libVitrineApp.so"), std::string::npos) << loaded;
    for (const char* later :
         {"libgtk-3.so", "libcurl.so", "libavahi-client.so", "libzip.so", "libicu", "libssl.so", "libcrypto.so"})
        EXPECT_EQ(loaded.find(later), std::string::npos) << later << " in\n" << loaded;
}

TEST(ShellEndToEnd, LoadsTheDisplayBackEndOnlyOnADisplay) {
    vitrine::testing::TemporaryDirectory home;
    {
        Program headless(home.path());
        ASSERT_TRUE(headless.waitFor("Playing the attract loop", 20)) << headless.log();
        const std::string mapped = headless.mappedFiles();
        ASSERT_NE(mapped.find("libVitrineApp.so"), std::string::npos);
        // Nor are the clients and libraries that nothing at start uses.
        for (const char* unused :
             {"libgtk-3.so", "liblumen", "libcurl.so", "libavahi-client.so", "libicu", "libssl.so", "libcrypto.so"})
            EXPECT_EQ(mapped.find(unused), std::string::npos) << unused;
        EXPECT_EQ(headless.log().find("full-screen window"), std::string::npos);
        headless.signal(SIGTERM);
        EXPECT_EQ(headless.waitForExit(2), 0) << headless.log();
    }

    VirtualDisplay display;
    if (!display.name()) GTEST_SKIP() << "no Xvfb";
    Program shown(home.path(), {}, display.name());
    ASSERT_TRUE(shown.waitFor("Playing the attract loop", 20)) << shown.log();
    EXPECT_NE(shown.log().find("Showing the application in a full-screen window"), std::string::npos) << shown.log();
    const std::string mapped = shown.mappedFiles();
    EXPECT_NE(mapped.find("/liblumen-display.so"), std::string::npos);
    EXPECT_NE(mapped.find("libgtk-3.so"), std::string::npos);
    shown.signal(SIGTERM);
    EXPECT_EQ(shown.waitForExit(2), 0) << shown.log();
}

// --- the wall clock set under the running program ---
// These set the machine's clock (by minutes, put back at the end), so their
// suite runs alone (Serial...). The program's time zone puts local midnight
// or closing time minutes from the true time.

// A POSIX zone ("XXX-05:37:12" is 5 h 37 min 12 s east of GMT) in which the
// true time now is `secondsIntoTheDay` after local midnight, and the Unix
// time of the local midnight that ends that day.
struct LocalDay {
    std::string zone;
    std::int64_t endsAt;
};
LocalDay dayWhereTheTimeIs(std::int64_t secondsIntoTheDay) {
    const std::int64_t now = std::time(nullptr);
    std::int64_t east = ((secondsIntoTheDay - now % 86400) % 86400 + 86400) % 86400;
    if (east >= 43200) east -= 86400;
    const std::int64_t size = east < 0 ? -east : east;
    char zone[32];
    std::snprintf(zone, sizeof zone, "XXX%c%02d:%02d:%02d", east >= 0 ? '-' : '+', int(size / 3600),
                  int(size / 60 % 60), int(size % 60));
    return {zone, now - secondsIntoTheDay + 86400};
}

double wallClockNow() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

TEST(SerialWallClockEndToEnd, AClockSetToJustBeforeMidnightBringsTheNightlyRefreshAtMidnight) {
    vitrine::testing::SystemClockShift clock;
    if (const auto why = clock.whyItCannotBeSet(); !why.empty()) GTEST_SKIP() << why;
    std::mutex arrivalsMutex;      // declared before the server, whose threads write it
    std::vector<double> arrivals;  // the wall clock at each catalog request
    vitrine::testing::LoopbackServer server;
    server.get("/catalog.plist", [&](const httplib::Request&, httplib::Response& response) {
        {
            std::lock_guard lock(arrivalsMutex);
            arrivals.push_back(wallClockNow());
        }
        response.set_content(plist("<dict><key>Campaigns</key><dict/></dict>"), "application/x-plist");
    });
    server.server().set_keep_alive_timeout(1);
    server.start();
    const auto requests = [&] {
        std::lock_guard lock(arrivalsMutex);
        return arrivals;
    };
    vitrine::testing::TemporaryDirectory home;
    writeRetailSettings(home.path(), server.url("/catalog.plist"));

    const LocalDay day = dayWhereTheTimeIs(86400 - 600);  // ten minutes to midnight
    Program program(home.path(), {}, std::nullopt, {"TZ=" + day.zone});
    ASSERT_TRUE(program.waitFor("Scheduling next autorefresh for:", 30)) << program.log();
    ASSERT_TRUE(program.waitFor("Fetched the video catalog", 30)) << program.log();
    ASSERT_EQ(requests().size(), 1u);

    // The clock now shows ten seconds to midnight.
    const double midnight = static_cast<double>(day.endsAt);
    ASSERT_EQ(clock.set(std::chrono::duration_cast<std::chrono::nanoseconds>(
                  std::chrono::duration<double>(midnight - 10 - wallClockNow()))),
              0);
    ASSERT_TRUE(program.waitFor("Autorefresh timer was fired.", 70)) << program.log();
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (requests().size() < 2 && Clock::now() < deadline) program.waitFor("\n\n", 0.05);
    program.waitFor("\n\n", 2);  // time for a second firing, which must not come
    const auto arrived = requests();
    ASSERT_EQ(arrived.size(), 2u) << program.log();
    EXPECT_GE(arrived[1], midnight - 0.01) << "before midnight";
    EXPECT_LE(arrived[1], midnight + 60) << "long after midnight";
}

TEST(SerialWallClockEndToEnd, AClockSetBackIntoOpeningHoursShowsTheLoopAgain) {
    vitrine::testing::SystemClockShift clock;
    if (const auto why = clock.whyItCannotBeSet(); !why.empty()) GTEST_SKIP() << why;
    vitrine::testing::TemporaryDirectory home;
    writeChannelCatalog(home.path(),
                        "<key>OpenHours</key><dict><key>openAt</key><string>8:00</string>"
                        "<key>closeAt</key><string>12:00</string></dict>");

    const LocalDay day = dayWhereTheTimeIs(12 * 3600 + 300);  // five minutes after closing
    Program program(home.path(), {}, std::nullopt, {"TZ=" + day.zone});
    ASSERT_TRUE(program.waitFor("Store closed, setting screensaver off", 30)) << program.log();
    EXPECT_EQ(program.log().find("Store open, setting screensaver on"), std::string::npos);

    ASSERT_EQ(clock.set(std::chrono::minutes(-10)), 0);  // 11:55
    EXPECT_TRUE(program.waitFor("Store open, setting screensaver on", 60)) << program.log();
}

}  // namespace
