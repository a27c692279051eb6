#pragma once
// The library's module logger, "com.kelda.vzr.Fetchwell", made on first use;
// it records every entry.

#include "Chronicle/Logger.hpp"

namespace fetchwell {

chronicle::Logger& logger();

}  // namespace fetchwell
