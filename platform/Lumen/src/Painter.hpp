#pragma once
// Draws a view tree with Cairo and Pango. Private to the back-end.

#include <cairo.h>

#include <memory>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "ContentPainters.hpp"
#include "Orbis/UI/Geometry.hpp"

namespace orbis::media {
class Player;
}
namespace orbis::ui {
class View;
}  // namespace orbis::ui

namespace lumen {

// Where a player's video shows, in window coordinates.
struct PlayerPlacement {
    std::shared_ptr<orbis::media::Player> player;
    orbis::ui::Rect rect;
};

// A digest of what drawing `root` depends on, to notice changes the model
// did not announce (setters that do not ask for display).
std::size_t drawingSignature(const orbis::ui::View& root);

// The players shown by visible player layers under `root`, back to front.
void collectPlayers(const orbis::ui::View& root, std::vector<PlayerPlacement>& out);

class Painter {
public:
    Painter() = default;
    Painter(const Painter&) = delete;
    Painter& operator=(const Painter&) = delete;

    // Draws `root` and its subviews; the areas of player layers stay clear so
    // the video below shows through.
    void paint(cairo_t* cr, const orbis::ui::View& root, int width, int height);
    // Whether the last paint drew something that moves by itself (a spinner).
    bool isAnimating() const { return animating_; }

private:
    void paintView(cairo_t* cr, const orbis::ui::View& view);
    void paintContent(cairo_t* cr, const orbis::ui::View& view, double w, double h);

    PixbufCache pixbufs_;
    // The content painter of each class of view met (nothing: a plain view).
    std::unordered_map<std::type_index, const ContentPainter*> contentPainters_;
    bool animating_ = false;
};

}  // namespace lumen
