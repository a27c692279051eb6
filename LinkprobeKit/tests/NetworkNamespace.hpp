#pragma once
// A network namespace of the test's own (root only): made with `ip netns`,
// configured with `ip -n`, and entered by the calling thread so that sockets
// it opens live there. Sockets already open stay where they were made.

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace linkprobetest {

class NetworkNamespace {
public:
    NetworkNamespace() {
        static int counter = 0;
        name_ = "lpt" + std::to_string(::getpid()) + "x" + std::to_string(++counter);
        if (::geteuid() != 0) {
            reason_ = "network namespaces need root";
            return;
        }
        if (std::system(("ip netns add " + name_ + " 2>/dev/null").c_str()) != 0) {
            reason_ = "ip netns add is not permitted here";
            return;
        }
        created_ = true;
        available_ = ip("link set lo up");
        if (!available_) reason_ = "cannot configure the namespace";
    }
    ~NetworkNamespace() {
        leave();
        if (created_) std::system(("ip netns delete " + name_ + " 2>/dev/null").c_str());
    }
    NetworkNamespace(const NetworkNamespace&) = delete;
    NetworkNamespace& operator=(const NetworkNamespace&) = delete;

    bool available() const { return available_; }
    const std::string& skipReason() const { return reason_; }
    const std::string& name() const { return name_; }

    // `ip -n <name> <arguments>`; answers whether it succeeded.
    bool ip(const std::string& arguments) const {
        return std::system(("ip -n " + name_ + " " + arguments + " >/dev/null 2>&1").c_str()) == 0;
    }
    // A command run inside the namespace.
    bool exec(const std::string& command) const {
        return std::system(("ip netns exec " + name_ + " " + command + " >/dev/null 2>&1").c_str()) == 0;
    }

    bool enter() {
        if (!available_ || original_ >= 0) return false;
        original_ = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
        const int target = ::open(("/run/netns/" + name_).c_str(), O_RDONLY | O_CLOEXEC);
        const bool ok = original_ >= 0 && target >= 0 && ::setns(target, CLONE_NEWNET) == 0;
        if (target >= 0) ::close(target);
        if (!ok) leave();
        return ok;
    }
    void leave() {
        if (original_ < 0) return;
        ::setns(original_, CLONE_NEWNET);
        ::close(original_);
        original_ = -1;
    }

private:
    std::string name_;
    std::string reason_;
    bool created_ = false;
    bool available_ = false;
    int original_ = -1;
};

}  // namespace linkprobetest
