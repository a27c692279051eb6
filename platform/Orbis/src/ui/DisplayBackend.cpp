#include "Orbis/UI/DisplayBackend.hpp"

namespace orbis::ui {

namespace {
// Main thread only, like the rest of the model.
std::shared_ptr<DisplayBackend>& installed() {
    static std::shared_ptr<DisplayBackend> backend;
    return backend;
}
}  // namespace

void installDisplayBackend(std::shared_ptr<DisplayBackend> backend) {
    installed() = std::move(backend);
}

std::shared_ptr<DisplayBackend> installedDisplayBackend() {
    return installed();
}

void displayNeedsUpdate() {
    if (auto& backend = installed()) backend->setNeedsDisplay();
}

}  // namespace orbis::ui
