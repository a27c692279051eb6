#pragma once
// Draws a view tree with Cairo and Pango. Private to the back-end.

#include <cairo.h>

#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "Orbis/UI/Geometry.hpp"

typedef struct _GdkPixbuf GdkPixbuf;

namespace orbis::media {
class Player;
}
namespace orbis::ui {
class View;
class Image;
class Font;
}  // namespace orbis::ui

namespace lumen {

// Where a player's video shows, in window coordinates.
struct PlayerPlacement {
    std::shared_ptr<orbis::media::Player> player;
    orbis::ui::Rect rect;
};

// The size of `text` in `font` as drawn: wrapped at `maxWidth` when given,
// on at most `lines` lines (0: no limit).
orbis::ui::Size measureText(const std::string& text, const orbis::ui::Font& font, std::optional<double> maxWidth,
                            int lines);

// A digest of what drawing `root` depends on, to notice changes the model
// did not announce (setters that do not ask for display).
std::size_t drawingSignature(const orbis::ui::View& root);

// The players shown by visible player layers under `root`, back to front.
void collectPlayers(const orbis::ui::View& root, std::vector<PlayerPlacement>& out);

class Painter {
public:
    Painter() = default;
    ~Painter();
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
    GdkPixbuf* pixbufFor(const orbis::ui::Image& image);

    std::unordered_map<std::string, GdkPixbuf*> files_;
    std::unordered_map<const void*, GdkPixbuf*> pixels_;
    bool animating_ = false;
};

}  // namespace lumen
