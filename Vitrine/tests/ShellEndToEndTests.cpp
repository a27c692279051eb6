// The real program on a temporary data root: it starts, plays the embedded
// demo on fake sinks, keeps one instance per data root, takes the settings URL
// from another instance and ends with status 0 on SIGTERM, its user defaults
// written.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "Orbis/UserDefaults.hpp"
#include "TestSupport.hpp"

namespace {

using Clock = std::chrono::steady_clock;

class Program {
public:
    // Starts the program on `home` with its log echoed to a pipe.
    Program(const std::filesystem::path& home, std::vector<std::string> arguments = {}) {
        int pipeFDs[2];
        if (pipe2(pipeFDs, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        started_ = Clock::now();
        pid_ = fork();
        if (pid_ == 0) {
            dup2(pipeFDs[1], STDERR_FILENO);
            dup2(pipeFDs[1], STDOUT_FILENO);
            setenv("VITRINE_HOME", home.c_str(), 1);
            setenv("VITRINE_LOG_STDERR", "1", 1);
            unsetenv("DISPLAY");
            unsetenv("WAYLAND_DISPLAY");
            unsetenv("VITRINE_VIDEO_SINK");
            std::vector<char*> argv{const_cast<char*>(VITRINE_BINARY)};
            for (auto& argument : arguments) argv.push_back(argument.data());
            argv.push_back(nullptr);
            execv(VITRINE_BINARY, argv.data());
            _exit(127);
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

}  // namespace
