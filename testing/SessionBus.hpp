/*
 * Starts a dbus-daemon with a configuration written into a fresh temporary folder, and waits up to
 * about five seconds for it to accept a connection. Nothing is thrown: when a step fails ready()
 * stays false, so it is to be checked before address() is used. The destructor ends the daemon
 * first and then removes the folder with its socket.
 */
#pragma once
// A private D-Bus session bus for one test: a dbus-daemon of the test's own
// on a socket in a temporary folder, ended (by its pid) with the object.
// Header-only; nothing but dbus-daemon is needed.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace vitrine::testing {

class SessionBus {
public:
    SessionBus() {
        char pattern[] = "/tmp/vitrine-bus-XXXXXX";
        // folder_ and pid_ keep their starting values here, so the destructor has nothing to undo.
        if (!mkdtemp(pattern)) return;
        folder_ = pattern;
        // The stream is a temporary, closed at the end of this statement, so the file is complete
        // before the daemon reads it.
        std::ofstream(folder_ / "bus.conf")
            << R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=)"
            << (folder_ / "bus").string() << R"(</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";
        const std::string config = "--config-file=" + (folder_ / "bus.conf").string();
        // With --nofork the daemon remains the process that was spawned, so pid_ is the one to
        // signal and wait for. The pointers lead into config, which must live until the spawn.
        std::vector<char*> argv{const_cast<char*>("dbus-daemon"), const_cast<char*>("--nofork"),
                                const_cast<char*>(config.c_str()), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        if (posix_spawnp(&pid_, "dbus-daemon", &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        // Ready once the daemon accepts connections, not when its socket file appears.
        for (int i = 0; i < 500 && pid_ > 0 && !(ready_ = accepts()); ++i) usleep(10000);
    }
    ~SessionBus() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            // Reaps the child and makes sure it has ended before its folder is removed.
            waitpid(pid_, nullptr, 0);
        }
        std::error_code ignored;
        if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
    }
    SessionBus(const SessionBus&) = delete;
    SessionBus& operator=(const SessionBus&) = delete;

    bool ready() const { return ready_; }
    std::string address() const { return "unix:path=" + (folder_ / "bus").string(); }

private:
    bool accepts() const {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string path = (folder_ / "bus").string();
        // A path that fills sun_path would leave no room for the closing zero, which comes from
        // the zeroed address.
        if (path.size() >= sizeof address.sun_path) return false;
        path.copy(address.sun_path, path.size());
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return false;
        const bool connected = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        close(fd);
        return connected;
    }

    bool ready_ = false;
    pid_t pid_ = -1;
    std::filesystem::path folder_;
};

}  // namespace vitrine::testing
