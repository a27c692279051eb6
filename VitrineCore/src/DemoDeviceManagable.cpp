/*
 * Permits unenrolling only when the options can be had and their flag is true; absent means no.
 */
#include "VitrineCore/DemoDeviceManagable.hpp"

namespace vitrinecore {

bool DemoDeviceManagable::canUnenroll() {
    std::optional<DemoDeviceOptions> options = getDeviceOptions();
    return options && options->enableOnDeviceUnenroll.value_or(false);
}

}  // namespace vitrinecore
