/*
 * Holds an optional image and takes its natural size from it, with user interaction switched off
 * at construction.
 */
#include "Orbis/UI/ImageView.hpp"

namespace orbis::ui {

ImageView::ImageView() : ImageView(std::nullopt) {}

ImageView::ImageView(std::optional<Image> image) : image_(std::move(image)) {
    setUserInteractionEnabled(false);
    if (image_) setFrame({{0, 0}, image_->size()});
}

void ImageView::setImage(std::optional<Image> image) {
    image_ = std::move(image);
    // The frame stays as it is; just the intrinsic size is reported as changed.
    invalidateIntrinsicContentSize();
}

Size ImageView::intrinsicContentSize() const {
    if (!image_ || image_->isEmpty()) return {noIntrinsicMetric, noIntrinsicMetric};
    return image_->size();
}

}  // namespace orbis::ui
