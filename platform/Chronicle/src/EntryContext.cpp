#include "EntryContext.hpp"

#include <execinfo.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string_view>

namespace chronicle::detail {
namespace {

// splitmix64: fast, and good enough for identifiers that only need to differ.
class IdentifierSource {
public:
    IdentifierSource() {
        std::random_device device;
        state_ = (std::uint64_t(device()) << 32) ^ device() ^ (std::uint64_t(::syscall(SYS_gettid)) << 17);
    }
    std::uint64_t next() {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }

private:
    std::uint64_t state_ = 0;
};

}  // namespace

std::string makeIdentifier() {
    thread_local IdentifierSource source;
    std::uint8_t bytes[16];
    std::uint64_t high = source.next(), low = source.next();
    for (int i = 0; i < 8; ++i) {
        bytes[i] = std::uint8_t(high >> (56 - 8 * i));
        bytes[8 + i] = std::uint8_t(low >> (56 - 8 * i));
    }
    bytes[6] = (bytes[6] & 0x0F) | 0x40;
    bytes[8] = (bytes[8] & 0x3F) | 0x80;

    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(36);
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) text.push_back('-');
        text.push_back(kHex[bytes[i] >> 4]);
        text.push_back(kHex[bytes[i] & 0x0F]);
    }
    return text;
}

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
