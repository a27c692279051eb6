#pragma once
// The application's module logger, "com.kelda.vzr.vitrine", made on first use
// and kept for the life of the process. Errors with a message go through
// vitrinecore::Logger::error, which writes "<message> <what()>".

#include "Chronicle/Logger.hpp"

namespace vitrine {

const chronicle::Logger& logger();

}  // namespace vitrine
