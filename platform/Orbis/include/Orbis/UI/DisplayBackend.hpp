#pragma once
// The seam between the UI object model and something that shows it. Without
// an installed back-end the model is headless (tests, services); a back-end
// that draws the key window on a real display installs itself here and is
// told when the model may have changed, so it can schedule a redraw.

#include <memory>
#include <optional>
#include <string>

#include "Orbis/UI/Geometry.hpp"

namespace orbis::ui {

class Font;

class DisplayBackend {
public:
    virtual ~DisplayBackend() = default;
    virtual std::string name() const = 0;
    // The model may look different now; cheap, called often, never draws.
    virtual void setNeedsDisplay() = 0;
    // A new player's video sink (a GstElement*), handed over when the player
    // is made, before it can start: a back-end that shows video gives the
    // sink's picture a place in its own window then (a sink that starts
    // without one may open a window of its own).
    virtual void prepareVideoSink(void* /*sink*/) {}
    // The size `text` takes when drawn (see Label::textSize); nullopt leaves
    // the model's estimate.
    virtual std::optional<Size> measureText(const std::string& /*text*/, const Font& /*font*/,
                                            std::optional<double> /*maxWidth*/, int /*lines*/) const {
        return std::nullopt;
    }
};

// nullptr restores the headless model.
void installDisplayBackend(std::shared_ptr<DisplayBackend> backend);
std::shared_ptr<DisplayBackend> installedDisplayBackend();
// Tells the installed back-end, if any, that the model changed.
void displayNeedsUpdate();

// What a back-end module exports, as the C symbol displayModuleEntryName:
// opens the display and installs itself, leaving the back-end in
// `installed`, or leaves it empty when the display cannot be opened.
using DisplayModuleEntry = void (*)(std::shared_ptr<DisplayBackend>* installed);
inline constexpr char displayModuleEntryName[] = "orbisDisplayModuleInstall";

// With a display in the environment (DISPLAY or WAYLAND_DISPLAY): loads the
// back-end module lib<name>.so from the running program's folder (else the
// folder of this library) and has it open the display and install itself.
// Without a display nothing is loaded and the model stays headless: nullptr.
// So it stays when the module is missing or cannot open the display; then
// `error` says why.
std::shared_ptr<DisplayBackend> loadDisplayBackend(const std::string& name, std::string* error = nullptr);

}  // namespace orbis::ui
