#include "Kerrow/Logger.hpp"

namespace kerrow {

const chronicle::Logger& logger() {
    static const auto* instance = new chronicle::Logger("com.kelda.vzr.kerrow", [](chronicle::LogEntry&) { return true; });
    return *instance;
}

}  // namespace kerrow
