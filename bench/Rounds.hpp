#pragma once
// How the benchmarks that set our code against the same work done with the
// library alone, in this process, measure: every side runs once to warm, then
// all sides run in rounds, the side that goes first turning round by round.
// A side's figures for a round are its wall-clock time, the processor time of
// all the process's threads and their context switches (voluntary and not);
// a comparison is the median of the rounds' ratios, as a round's sides ran
// back to back. Servers run in a process of their own (ServerProcess), so
// the figures are the client's.

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace vitrine::bench {

// A reading, or the difference of two.
struct Usage {
    double wall = 0;  // seconds
    double cpu = 0;   // seconds, all threads
    double switches = 0;

    Usage operator-(const Usage& other) const {
        return {wall - other.wall, cpu - other.cpu, switches - other.switches};
    }
};

inline double seconds(const timespec& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

inline Usage processUsage() {
    Usage usage;
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    usage.wall = seconds(t);
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    usage.cpu = seconds(t);
    rusage r{};
    getrusage(RUSAGE_SELF, &r);
    usage.switches = static_cast<double>(r.ru_nvcsw + r.ru_nivcsw);
    return usage;
}

// Not a number for no values.
inline double median(std::vector<double> values) {
    if (values.empty()) return NAN;
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The median of the rounds' ratios a[r] / b[r].
inline double medianRatio(const std::vector<double>& a, const std::vector<double>& b) {
    std::vector<double> ratios;
    for (std::size_t r = 0; r < std::min(a.size(), b.size()); ++r) ratios.push_back(a[r] / b[r]);
    return median(ratios);
}

inline std::string loadAverage() {
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

// A server in a child process forked on construction: make it while this
// process has one thread. In the child, `serve` starts serving (on threads of
// its own, or in a loop that never returns) and calls `ready` with the port
// once it accepts connections; the child then lives until this object goes
// (or this process ends).
class ServerProcess {
public:
    using Ready = std::function<void(int port)>;

    explicit ServerProcess(const std::function<void(const Ready& ready)>& serve) {
        int ends[2];
        if (pipe2(ends, O_CLOEXEC) != 0) std::abort();
        pid_ = fork();
        if (pid_ < 0) std::abort();
        if (pid_ == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            close(ends[0]);
            serve([&](int port) {
                if (write(ends[1], &port, sizeof port) != sizeof port) _exit(1);
            });
            close(ends[1]);  // serve never called ready: the parent reads the end of the pipe
            for (;;) pause();
        }
        close(ends[1]);
        const bool told = read(ends[0], &port_, sizeof port_) == sizeof port_;
        close(ends[0]);
        if (!told) {
            std::fprintf(stderr, "the server process did not start\n");
            std::exit(1);
        }
    }
    ~ServerProcess() {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    pid_t pid() const { return pid_; }
    int port() const { return port_; }
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

private:
    pid_t pid_ = -1;
    int port_ = 0;
};

struct Side {
    std::string name;
    bool ours = true;                       // else the library alone
    std::function<void()> run;              // a round's work, measured
    std::function<void()> prepare = [] {};  // before each run, not measured
    std::vector<Usage> usages;              // one a round
};

// Runs every side once to warm it, then `rounds` rounds of all the sides.
inline void runRounds(std::vector<Side>& sides, int rounds) {
    for (Side& side : sides) {
        side.prepare();
        side.run();
    }
    for (int round = 0; round < rounds; ++round) {
        for (std::size_t k = 0; k < sides.size(); ++k) {
            Side& side = sides[(k + static_cast<std::size_t>(round)) % sides.size()];
            side.prepare();
            const Usage before = processUsage();
            side.run();
            side.usages.push_back(processUsage() - before);
        }
    }
}

inline std::vector<double> figures(const Side& side, double Usage::*field) {
    std::vector<double> values;
    for (const Usage& usage : side.usages) values.push_back(usage.*field);
    return values;
}

// Prints each side's medians, per `unit` when a round does `units` of them,
// and for each of ours against each other side the medians of the rounds'
// ratios of wall-clock and processor time.
inline void report(const std::string& title, const std::vector<Side>& sides, double units = 1,
                   const std::string& unit = "round") {
    const std::size_t rounds = sides.empty() ? 0 : sides.front().usages.size();
    std::printf("\n%s: %zu rounds; medians per %s\n", title.c_str(), rounds, unit.c_str());
    std::printf("  %-34s %12s %12s %10s\n", "", "wall ms", "cpu ms", "switches");
    for (const Side& side : sides) {
        std::printf("  %-34s %12.3f %12.3f %10.1f\n", side.name.c_str(),
                    median(figures(side, &Usage::wall)) * 1e3 / units, median(figures(side, &Usage::cpu)) * 1e3 / units,
                    median(figures(side, &Usage::switches)) / units);
    }
    for (const Side& ours : sides) {
        for (const Side& other : sides) {
            if (!ours.ours || other.ours) continue;
            std::printf("  %s / %s: wall %.2fx, cpu %.2fx\n", ours.name.c_str(), other.name.c_str(),
                        medianRatio(figures(ours, &Usage::wall), figures(other, &Usage::wall)),
                        medianRatio(figures(ours, &Usage::cpu), figures(other, &Usage::cpu)));
        }
    }
}

}  // namespace vitrine::bench
