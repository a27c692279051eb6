#include "Fetchwell/Logger.hpp"

namespace fetchwell {

chronicle::Logger& logger() {
    // Never destroyed: worker threads may still log while the process exits.
    static auto& instance = *new chronicle::Logger("com.kelda.vzr.Fetchwell");
    return instance;
}

}  // namespace fetchwell
