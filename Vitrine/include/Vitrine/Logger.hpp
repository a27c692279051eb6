#pragma once
// The application's module logger, "com.kelda.vzr.vitrine", made on first use
// and kept for the life of the process. Every error of the application goes
// here; logger().error(error, message) writes "<message> <what()>".

#include "Chronicle/Logger.hpp"

namespace vitrine {

const chronicle::Logger& logger();

}  // namespace vitrine
