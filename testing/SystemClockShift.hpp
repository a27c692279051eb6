#pragma once
// Sets the machine's wall clock away from the true time for one test, and
// puts it back (the time it showed at the start plus the time that has
// passed since) when it goes out of scope, when the test fails, or when the
// process is ended by a crash or a signal. Needs CAP_SYS_TIME, and is asked
// for by VITRINE_TEST_SET_CLOCK=1 (CI sets it): every other program on the
// machine sees the clock move, so without it nothing is set and such tests
// skip, saying how to run them.
//
// The clock is the whole machine's: tests that use this keep their sets to
// minutes and are registered to run alone (a suite named Serial...; see
// docs/testing.md). At most one lives at a time. Header-only.

#include <signal.h>
#include <time.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace vitrine::testing {

class SystemClockShift {
public:
    SystemClockShift() {
        clock_gettime(CLOCK_REALTIME, &startWall());
        clock_gettime(CLOCK_BOOTTIME, &startElapsed());
    }
    ~SystemClockShift() {
        if (shifted()) restore();
        if (handlersInstalled_)
            for (std::size_t i = 0; i < kSignalCount; ++i) sigaction(kSignals[i], &previous()[i], nullptr);
    }
    SystemClockShift(const SystemClockShift&) = delete;
    SystemClockShift& operator=(const SystemClockShift&) = delete;

    // Sets the clock `offset` away from the true time (0 puts it back); 0 on
    // success, else the errno (EPERM without the right to set it, or when
    // not asked to).
    int set(std::chrono::nanoseconds offset) {
        if (!asked()) return EPERM;
        if (!handlersInstalled_) {
            struct sigaction action {};
            action.sa_handler = restoreAndRaise;
            action.sa_flags = SA_RESETHAND;
            for (std::size_t i = 0; i < kSignalCount; ++i) sigaction(kSignals[i], &action, &previous()[i]);
            handlersInstalled_ = true;
        }
        shifted().store(true);
        if (apply(offset.count()) == 0) return 0;
        const int error = errno;
        shifted().store(false);
        return error;
    }

    // Why the clock cannot be set here, empty when it can (found by setting
    // it to the true time, which moves nothing): for a GTEST_SKIP.
    std::string whyItCannotBeSet() {
        if (!asked())
            return "this test sets the machine's wall clock, which every program on it sees: it runs only when "
                   "asked, with VITRINE_TEST_SET_CLOCK=1 in the environment (and CAP_SYS_TIME)";
        const int error = set(std::chrono::nanoseconds(0));
        if (error == 0) return {};
        return std::string("the wall clock cannot be set here (clock_settime: ") + std::strerror(error) +
               "); this test needs CAP_SYS_TIME";
    }

private:
    static constexpr std::size_t kSignalCount = 6;
    static constexpr int kSignals[kSignalCount] = {SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGINT, SIGTERM};

    // Whether the run asked for tests that set the clock.
    static bool asked() {
        const char* value = std::getenv("VITRINE_TEST_SET_CLOCK");
        return value && std::string(value) == "1";
    }

    // State a signal handler reads, so plain statics.
    static timespec& startWall() {
        static timespec value{};
        return value;
    }
    static timespec& startElapsed() {
        static timespec value{};
        return value;
    }
    static std::atomic<bool>& shifted() {
        static std::atomic<bool> value{false};
        return value;
    }
    static struct sigaction* previous() {
        static struct sigaction values[kSignalCount];
        return values;
    }

    // The true time plus `offset`; async-signal-safe.
    static int apply(std::int64_t offset) {
        timespec elapsed{};
        clock_gettime(CLOCK_BOOTTIME, &elapsed);
        constexpr std::int64_t kBillion = 1000000000;
        const std::int64_t at = (startWall().tv_sec + elapsed.tv_sec - startElapsed().tv_sec) * kBillion +
                                (startWall().tv_nsec + elapsed.tv_nsec - startElapsed().tv_nsec) + offset;
        const timespec target{static_cast<time_t>(at / kBillion), static_cast<long>(at % kBillion)};
        return clock_settime(CLOCK_REALTIME, &target);
    }
    static void restore() {
        apply(0);
        shifted().store(false);
    }
    static void restoreAndRaise(int signal) {
        if (shifted()) restore();
        raise(signal);  // the default action now (SA_RESETHAND)
    }

    bool handlersInstalled_ = false;
};

}  // namespace vitrine::testing
