#include "Vitrine/Logger.hpp"

namespace vitrine {

const chronicle::Logger& logger() {
    static const chronicle::Logger instance("com.kelda.vzr.vitrine");
    return instance;
}

}  // namespace vitrine
