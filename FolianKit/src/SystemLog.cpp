/*
 * Copies the message into a null-terminated string, which %s needs, then logs it and flushes
 * standard output.
 */
#include "SystemLog.hpp"

#include <syslog.h>

#include <cstdio>
#include <string>

namespace foliankit::detail {

void writeSystemLog(std::string_view message) {
    std::string text(message);
    ::syslog(LOG_NOTICE, "%s", text.c_str());
    std::printf("%s\n", text.c_str());
    std::fflush(stdout);
}

}  // namespace foliankit::detail
