/*
 * Keeps a normal image, a highlighted image and a flag on top of View. The flag does not affect
 * image(), so code choosing the picture to show must read isHighlighted() as well.
 */
#pragma once
// A view showing an image (or nothing). Takes no touches by default.

#include <optional>

#include "Orbis/UI/Image.hpp"
#include "Orbis/UI/View.hpp"

namespace orbis::ui {

class ImageView : public View {
public:
    ImageView();
    explicit ImageView(std::optional<Image> image);

    const std::optional<Image>& image() const { return image_; }
    void setImage(std::optional<Image> image);
    const std::optional<Image>& highlightedImage() const { return highlightedImage_; }
    void setHighlightedImage(std::optional<Image> image) { highlightedImage_ = std::move(image); }
    bool isHighlighted() const { return highlighted_; }
    void setHighlighted(bool highlighted) { highlighted_ = highlighted; }

    Size intrinsicContentSize() const override;

private:
    // Nothing set (nullopt) differs from a set but empty Image, so a has-value test alone does not
    // prove there is a picture.
    std::optional<Image> image_;
    std::optional<Image> highlightedImage_;
    bool highlighted_ = false;
};

}  // namespace orbis::ui
