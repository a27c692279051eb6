// The display back-end as a module, so that a program loads the toolkit only
// when it has a display to show on (orbis::ui::loadDisplayBackend).
#include <type_traits>

#include "Lumen/Display.hpp"

extern "C" __attribute__((visibility("default"))) void orbisDisplayModuleInstall(
    std::shared_ptr<orbis::ui::DisplayBackend>* installed) {
    *installed = lumen::Display::installIfPresent();
}

static_assert(std::is_same_v<decltype(&orbisDisplayModuleInstall), orbis::ui::DisplayModuleEntry>);
