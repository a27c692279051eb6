#include "Fetchwell/Logger.hpp"

namespace fetchwell {

chronicle::Logger& logger() {
    static chronicle::Logger instance("com.kelda.vzr.Fetchwell");
    return instance;
}

}  // namespace fetchwell
