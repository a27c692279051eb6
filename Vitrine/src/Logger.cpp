#include "Vitrine/Logger.hpp"

namespace vitrine {

const chronicle::Logger& logger() {
    // Never destroyed: worker threads may still log while the process exits.
    static const auto& instance = *new chronicle::Logger("com.kelda.vzr.vitrine");
    return instance;
}

}  // namespace vitrine
