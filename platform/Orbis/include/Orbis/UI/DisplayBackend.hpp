#pragma once
// The seam between the UI object model and something that shows it. Without
// an installed back-end the model is headless (tests, services); a back-end
// that draws the key window on a real display installs itself here and is
// told when the model may have changed, so it can schedule a redraw.

#include <memory>
#include <string>

namespace orbis::ui {

class DisplayBackend {
public:
    virtual ~DisplayBackend() = default;
    virtual std::string name() const = 0;
    // The model may look different now; cheap, called often, never draws.
    virtual void setNeedsDisplay() = 0;
};

// nullptr restores the headless model.
void installDisplayBackend(std::shared_ptr<DisplayBackend> backend);
std::shared_ptr<DisplayBackend> installedDisplayBackend();
// Tells the installed back-end, if any, that the model changed.
void displayNeedsUpdate();

}  // namespace orbis::ui
