#include "EntryContext.hpp"

#include <execinfo.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace chronicle::detail {

const std::string& currentThreadDescription() {
    thread_local const std::string description = [] {
        pid_t thread = static_cast<pid_t>(::syscall(SYS_gettid));
        std::string text = std::to_string(thread);
        if (thread == ::getpid()) return text + " (main)";
        // Unnamed threads carry the process's name, which says nothing.
        char name[16] = {};
        std::string_view processName(program_invocation_short_name);
        if (pthread_getname_np(pthread_self(), name, sizeof name) == 0 && name[0] != '\0' &&
            processName.substr(0, 15) != name) {
            text += " (";
            text += name;
            text += ')';
        }
        return text;
    }();
    return description;
}

std::string captureStackTrace() {
    // This function, Logger::record and the public logging call.
    constexpr int kOwnFrames = 3;
    void* frames[64];
    int count = ::backtrace(frames, 64);
    char** symbols = ::backtrace_symbols(frames, count);
    if (symbols == nullptr) return {};
    std::string text;
    for (int i = kOwnFrames; i < count; ++i) {
        if (!text.empty()) text.push_back('\n');
        text += symbols[i];
    }
    std::free(symbols);
    return text;
}

}  // namespace chronicle::detail
