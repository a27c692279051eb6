/*
 * Fills a buffer with random bytes from the kernel, throwing std::system_error when getrandom
 * fails for any reason but an interrupting signal.
 */
#include "Orbis/Random.hpp"

#include <sys/random.h>

#include <cerrno>
#include <system_error>

namespace orbis {

void randomBytes(void* buffer, std::size_t length) {
    auto* bytes = static_cast<unsigned char*>(buffer);
    std::size_t filled = 0;
    while (filled < length) {
        ssize_t count = getrandom(bytes + filled, length - filled, 0);
        if (count < 0) {
            if (errno == EINTR) continue;
            throw std::system_error(errno, std::generic_category(), "getrandom");
        }
        // getrandom may return fewer bytes than requested.
        filled += static_cast<std::size_t>(count);
    }
}

}  // namespace orbis
