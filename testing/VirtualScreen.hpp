#pragma once
// An X server of the process's own (Xvfb on a free display number, found with
// -displayfd), started by the constructor and stopped by the destructor.
// DISPLAY names it while it runs. Header-only: tests, benchmarks and tools
// that draw use it alike.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

extern char** environ;

namespace vitrine::testing {

class VirtualScreen {
public:
    VirtualScreen(int width = 800, int height = 600) {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) return;
        const std::string geometry = std::to_string(width) + "x" + std::to_string(height) + "x24";
        // No reset when the last client leaves: the video sink's probes connect and leave.
        std::vector<std::string> args = {"Xvfb",   "-displayfd", "3",   "-screen", "0",
                                         geometry, "-nolisten",  "tcp", "-noreset"};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        if (posix_spawnp(&pid_, "Xvfb", &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        // The server writes "<number>\n" once it takes clients.
        std::string number;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (pid_ > 0 && number.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
            pollfd wait{fds[0], POLLIN, 0};
            if (poll(&wait, 1, 100) <= 0) continue;
            char buffer[16];
            const ssize_t count = read(fds[0], buffer, sizeof buffer);
            if (count <= 0) break;
            number.append(buffer, static_cast<std::size_t>(count));
        }
        close(fds[0]);
        if (number.find('\n') != std::string::npos) {
            name_ = ":" + std::to_string(std::atoi(number.c_str()));
            setenv("DISPLAY", name_.c_str(), 1);
        }
    }
    ~VirtualScreen() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    VirtualScreen(const VirtualScreen&) = delete;
    VirtualScreen& operator=(const VirtualScreen&) = delete;

    bool running() const { return !name_.empty(); }
    const std::string& name() const { return name_; }

private:
    pid_t pid_ = -1;
    std::string name_;
};

}  // namespace vitrine::testing
