#pragma once
// What a view draws inside its box besides its background and border: one
// painter per kind of view (labels, images, text views, maps, text fields,
// switches, spinners, progress bars, table cells), found by the view's
// class, with what that drawing depends on for the drawing signature.
// Private to the back-end.

#include <cairo.h>

#include <cstddef>
#include <optional>
#include <string>
#include <unordered_map>

typedef struct _GdkPixbuf GdkPixbuf;

namespace orbis::ui {
struct Color;
class Image;
class View;
}  // namespace orbis::ui

namespace lumen {

// The pixels of the images drawn. Files stay known by path; in-memory
// images are known by address only, so those are dropped at each frame.
class PixbufCache {
public:
    PixbufCache() = default;
    ~PixbufCache();
    PixbufCache(const PixbufCache&) = delete;
    PixbufCache& operator=(const PixbufCache&) = delete;

    // Nothing when the image cannot be read.
    GdkPixbuf* pixbufFor(const orbis::ui::Image& image);
    void beginFrame();

private:
    std::unordered_map<std::string, GdkPixbuf*> files_;
    std::unordered_map<const void*, GdkPixbuf*> pixels_;
};

// A view's box being drawn: its content goes from (0, 0) to (w, h).
struct Canvas {
    cairo_t* cr;
    double w;
    double h;
    PixbufCache& pixbufs;
    bool& animating;  // set when something drawn moves by itself
};

// Mixes one value drawing depends on into a drawing signature (drawingSignature).
void mixSignature(std::size_t& seed, std::size_t value);
void mixSignature(std::size_t& seed, double value);
void mixSignature(std::size_t& seed, const std::optional<orbis::ui::Color>& color);

struct ContentPainter {
    bool (*matches)(const orbis::ui::View& view);
    void (*paint)(Canvas& canvas, const orbis::ui::View& view);
    // Mixes in what the content depends on beyond the properties every view has.
    void (*sign)(std::size_t& seed, const orbis::ui::View& view);
};

// The painter of the first kind `view` is of, or nothing (a plain view).
const ContentPainter* findContentPainter(const orbis::ui::View& view);

}  // namespace lumen
