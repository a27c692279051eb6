#pragma once
// An image as the model needs it: the name and resource file it was found
// under, its size in points and scale, and optionally pixels held in memory
// (8-bit RGBA rows, top row first). Images are not decoded: a named image
// knows its file, not its pixels. The default image is the empty image.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Orbis/UI/Geometry.hpp"

namespace orbis {
class Bundle;
}

namespace orbis::ui {

class Image {
public:
    // The empty image: no name, no file, no pixels, zero size.
    Image() = default;

    // The image called `name` among the resources in `resourceDirectory`: a
    // file named exactly so, or with the extension .png, .jpg, .jpeg or .pdf,
    // optionally with a @2x or @3x suffix, or an .imageset folder of that
    // name. Nothing when none exists.
    static std::optional<Image> named(const std::string& name, const std::filesystem::path& resourceDirectory);
    // The image called `name` in the bundle's folder or its Resources/ folder.
    static std::optional<Image> named(const std::string& name, const Bundle& bundle);
    // An image of pixels: `width` x `height` pixels, 4 bytes each (R, G, B, A).
    static Image fromPixels(std::size_t width, std::size_t height, std::vector<std::uint8_t> rgba, double scale = 1);

    const std::string& name() const { return name_; }
    const std::filesystem::path& path() const { return path_; }
    Size size() const { return size_; }
    double scale() const { return scale_; }
    bool isEmpty() const { return name_.empty() && path_.empty() && !pixels_; }
    // Pixel rows when the image holds pixels; nullptr for named images.
    const std::vector<std::uint8_t>* pixels() const { return pixels_.get(); }
    std::size_t pixelWidth() const { return pixelWidth_; }
    std::size_t pixelHeight() const { return pixelHeight_; }

    // Same name and file, or the same pixel buffer.
    friend bool operator==(const Image& a, const Image& b) {
        return a.name_ == b.name_ && a.path_ == b.path_ && a.pixels_ == b.pixels_ && a.size_ == b.size_;
    }

private:
    std::string name_;
    std::filesystem::path path_;
    Size size_;
    double scale_ = 1;
    std::shared_ptr<const std::vector<std::uint8_t>> pixels_;
    std::size_t pixelWidth_ = 0;
    std::size_t pixelHeight_ = 0;
};

}  // namespace orbis::ui
