#pragma once
// The library's module logger, "com.kelda.vzr.kerrow", made on first use and
// kept for the life of the process; it records every entry.

#include "Chronicle/Logger.hpp"

namespace kerrow {

const chronicle::Logger& logger();

}  // namespace kerrow
