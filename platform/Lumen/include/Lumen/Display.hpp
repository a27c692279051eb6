#pragma once
// The display back-end: one full-screen window on an X or Wayland display
// that draws the key window's view tree above the players' video, and turns
// pointer and touch input into touches for the window's event path.
//
// It runs on the GLib main context the main run loop spins, so drawing and
// input happen while the run loop runs. Redraws are asked for through
// setNeedsDisplay() (the model calls it) and drawn once per frame of the
// display's frame clock; nothing draws inside a model call.
//
// No toolkit type is in this header.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Orbis/UI/DisplayBackend.hpp"
#include "Orbis/UI/Geometry.hpp"

namespace orbis::ui {
class Label;
}

namespace lumen {

struct DisplayOptions {
    bool fullScreen = true;
    // The window's size when not full-screen.
    orbis::ui::Size size{1024, 768};
};

// A picture of the window: `width` x `height` pixels, 4 bytes each (R, G, B, A).
struct Snapshot {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;

    struct Pixel {
        int red, green, blue;
    };
    Pixel at(int x, int y) const;
    bool writePNG(const std::filesystem::path& path) const;
};

enum class InputPhase { began, moved, ended, cancelled };

class Display : public orbis::ui::DisplayBackend, public std::enable_shared_from_this<Display> {
public:
    // Opens a window on the display named by the environment; nullptr when
    // there is none or it cannot be opened.
    static std::shared_ptr<Display> open(DisplayOptions options = {});
    // When DISPLAY or WAYLAND_DISPLAY is set: opens a display, makes players
    // show their video through it and installs it as the model's back-end.
    // Otherwise (or when it cannot open) the model stays headless: nullptr.
    static std::shared_ptr<Display> installIfPresent(DisplayOptions options = {});

    ~Display() override;
    Display(const Display&) = delete;
    Display& operator=(const Display&) = delete;

    std::string name() const override { return "lumen"; }
    void setNeedsDisplay() override;
    // Places a new player's picture in this window before its sink starts.
    void prepareVideoSink(void* sink) override;
    // Text sizes from the fonts that draw them, so layout fits the text.
    std::optional<orbis::ui::Size> measureText(const std::string& text, const orbis::ui::Font& font,
                                               std::optional<double> maxWidth, int lines) const override;

    // The lines the window draws a label's text on, each as drawn (ending in
    // a hyphen where the layout adds one).
    std::vector<std::string> drawnLines(const orbis::ui::Label& label) const;

    // Makes players made from now on render into this display's window.
    void routePlayerVideo();

    // The window's size in points, and whether the window manager made it
    // full-screen (false until the display confirms).
    orbis::ui::Size windowSize() const;
    bool isFullScreen() const;
    // Frames drawn so far.
    std::uint64_t framesDrawn() const;
    // Views whose video is shown in the window now.
    std::size_t visibleVideoCount() const;

    // Input as the window system would deliver it, for tests: a mouse button
    // (one touch) or a numbered touch point, in window coordinates.
    void injectPointer(InputPhase phase, orbis::ui::Point location);
    void injectTouch(int id, InputPhase phase, orbis::ui::Point location);

    // What the display shows in the window now (read back from the display).
    Snapshot snapshot() const;

    struct Impl;

private:
    Display();
    std::unique_ptr<Impl> impl_;
};

}  // namespace lumen
