/*
 * Runs the helper daemons that the tests talk to and tears them down again. ChildProcess owns one
 * spawned program, while BusSandbox writes the configuration files, starts the programs and keeps
 * their logs in its folder. Readiness is found by polling with waitFor, on a socket file, a log
 * text or a command's output. The order matters: the constructor brings up the bus, then
 * startAvahi joins it, and publishHTTPService needs that daemon running.
 */
#pragma once
// A private D-Bus system bus (dbus-daemon on a socket in a folder of the process)
// and, inside a network namespace of the test's own, an Avahi daemon on that
// bus, so browsing and publishing never reach a real network. Root only for
// the daemon; the bus alone needs no privilege. Every process started here is
// ended by its pid.

#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "NetworkNamespace.hpp"

extern char** environ;

namespace linkprobetest {

// Sole owner of one child process: it can be moved but not copied, and destroying it ends the
// child. A pid_ of -1 means there is no child.
class ChildProcess {
public:
    ChildProcess() = default;
    ChildProcess(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnvironment,
                 const std::filesystem::path& output) {
        // The extra variables go ahead of the inherited ones, so a lookup that stops at the first
        // match finds the override.
        std::vector<std::string> environment(extraEnvironment);
        for (char** e = environ; *e; ++e) environment.emplace_back(*e);
        // These arrays borrow the characters of argv and environment, so the strings must be
        // complete before the pointers are taken and must outlive the spawn call. Both arrays end
        // in a null pointer, as posix_spawnp requires.
        std::vector<char*> args, env;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        for (const auto& e : environment) env.push_back(const_cast<char*>(e.c_str()));
        env.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        // Standard error joins standard output in the same file. This action must follow the open,
        // because actions run in the order they were added.
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        if (posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), env.data()) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~ChildProcess() { stop(); }
    ChildProcess(ChildProcess&& other) noexcept : pid_(other.pid_) { other.pid_ = -1; }
    ChildProcess& operator=(ChildProcess&& other) noexcept {
        // The child held so far is ended before its pid is overwritten, or nothing would be left
        // to stop it by.
        stop();
        pid_ = other.pid_;
        other.pid_ = -1;
        return *this;
    }

    bool started() const { return pid_ > 0; }
    // With WNOHANG, waitpid returns 0 while the child is still running, so no waiting happens
    // here.
    bool alive() const { return pid_ > 0 && ::waitpid(pid_, nullptr, WNOHANG) == 0; }
    void stop() {
        // The guard matters beyond saving work: kill with -1 would signal every process it is
        // permitted to, and with 0 the caller's own process group.
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
        // Forgetting the pid makes a second stop, such as the one in the destructor, do nothing.
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
};

// A file that cannot be opened gives an empty string, so a log can be polled before its process
// has created it.
inline std::string fileText(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Polls (a real wait for another process, bounded) until the condition holds.
template <class Predicate>
bool waitFor(Predicate predicate, std::chrono::milliseconds limit = std::chrono::milliseconds(5000)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (predicate()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // One last check after the deadline catches a condition that came true during the final sleep,
    // and means that even a limit of zero tests it once.
    return predicate();
}

// Captures standard output alone. The exit status is dropped, and a pipe that cannot be opened
// gives an empty string, so callers judge by the text.
inline std::string commandOutput(const std::string& command) {
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
        ::pclose(pipe);
    }
    return out;
}

class BusSandbox {
public:
    BusSandbox() {
        folder_ = processFolder();
        std::error_code ec;
        // Leftovers of an earlier sandbox must go first: create_directories returns false for a
        // folder that already exists, and an old socket file would satisfy the wait below before
        // the new daemon listens.
        std::filesystem::remove_all(folder_, ec);
        if (!std::filesystem::create_directories(folder_, ec)) {
            reason_ = "cannot make " + folder_.string();
            return;
        }
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before the daemon reads it.
        std::ofstream(folder_ / "bus.conf")
            << R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=)"
            << (folder_ / "bus").string() << R"(</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_destination="*"/>
    <allow receive_sender="*"/>
  </policy>
</busconfig>
)";
        bus_ = ChildProcess({"dbus-daemon", "--nofork", "--config-file=" + (folder_ / "bus.conf").string()}, {},
                            folder_ / "bus.log");
        // The socket file appearing is taken as the sign that the bus is up. If the spawn failed,
        // the wait is skipped.
        ready_ = bus_.started() && waitFor([&] { return std::filesystem::exists(folder_ / "bus"); });
        if (!ready_) reason_ = "dbus-daemon did not start";
    }
    ~BusSandbox() {
        // Clients end before the bus they are connected to, and the folder goes last because the
        // socket and logs are in it.
        publisher_.stop();
        avahi_.stop();
        bus_.stop();
        std::error_code ec;
        if (!folder_.empty()) std::filesystem::remove_all(folder_, ec);
    }

    // The bus lives at one path per process: the bus library reads the
    // address once per process, so every sandbox of a process uses the same.
    static std::filesystem::path processFolder() { return "/tmp/vitrine-bus-" + std::to_string(::getpid()); }
    static std::string processAddress() { return "unix:path=" + (processFolder() / "bus").string(); }

    bool ready() const { return ready_; }
    const std::string& reason() const { return reason_; }
    std::string address() const { return "unix:path=" + (folder_ / "bus").string(); }
    const std::filesystem::path& folder() const { return folder_; }

    // An Avahi daemon on this bus, inside `space` (multicast on its loopback),
    // with a private /run/avahi-daemon.
    bool startAvahi(NetworkNamespace& space) {
        if (!space.ip("link set lo multicast on")) return fail("cannot enable multicast in the namespace");
        std::ofstream(folder_ / "avahi.conf") << "[server]\nuse-ipv4=yes\nuse-ipv6=no\nallow-interfaces=lo\n"
                                                 "enable-dbus=yes\n[publish]\npublish-hinfo=no\n"
                                                 "publish-workstation=no\n";
        std::error_code ec;
        std::filesystem::create_directories("/run/avahi-daemon", ec);
        // The mount runs under unshare -m, so the tmpfs covers /run/avahi-daemon for this daemon
        // alone. With exec the daemon takes over the shell's process, so the signal sent by stop()
        // reaches it directly.
        const std::string command = "mount -t tmpfs tmpfs /run/avahi-daemon && exec avahi-daemon -f " +
                                    (folder_ / "avahi.conf").string() + " --no-drop-root --no-chroot --no-rlimits";
        avahi_ = ChildProcess({"ip", "netns", "exec", space.name(), "unshare", "-m", "sh", "-c", command},
                              {"DBUS_SYSTEM_BUS_ADDRESS=" + address()}, folder_ / "avahi.log");
        // The log is checked first and the bus second, since the daemon finishing its start does
        // not by itself show that it answers on this bus.
        if (!waitFor(
                [&] { return fileText(folder_ / "avahi.log").find("Server startup complete") != std::string::npos; })) {
            return fail("avahi-daemon did not start: " + fileText(folder_ / "avahi.log"));
        }
        // Running (state 2) and answering on the bus.
        const std::string query = "DBUS_SYSTEM_BUS_ADDRESS=" + address() +
                                  " gdbus call --system --dest org.freedesktop.Avahi --object-path / --method "
                                  "org.freedesktop.Avahi.Server.GetState 2>/dev/null";
        // gdbus prints the reply as a tuple, so state 2 appears as "(2,)". Until the daemon
        // answers, the output lacks that text and the polling goes on.
        if (!waitFor([&] { return commandOutput(query).find("(2,)") != std::string::npos; })) {
            return fail("avahi-daemon is not running on the bus: " + fileText(folder_ / "avahi.log"));
        }
        return true;
    }

    // Announces an "_http._tcp" service through the daemon.
    bool publishHTTPService(const std::string& name) {
        // The service is announced for as long as this process runs, so it is kept in a member. A
        // second call replaces it and ends the earlier announcement.
        publisher_ = ChildProcess({"avahi-publish", "-s", name, "_http._tcp", "8080"},
                                  {"DBUS_SYSTEM_BUS_ADDRESS=" + address()}, folder_ / "publish.log");
        return waitFor([&] { return fileText(folder_ / "publish.log").find("Established") != std::string::npos; });
    }

private:
    // Returns false so that a caller can record the reason and leave in one statement.
    bool fail(std::string reason) {
        reason_ = std::move(reason);
        return false;
    }

    std::filesystem::path folder_;
    ChildProcess bus_;
    ChildProcess avahi_;
    ChildProcess publisher_;
    bool ready_ = false;
    std::string reason_;
};

}  // namespace linkprobetest
