#include "Kerrow/Logger.hpp"

namespace kerrow {

const chronicle::Logger& logger() {
    // Never destroyed: worker threads may still log while the process exits.
    static const auto* instance =
        new chronicle::Logger("com.kelda.vzr.kerrow", [](chronicle::LogEntry&) { return true; });
    return *instance;
}

}  // namespace kerrow
