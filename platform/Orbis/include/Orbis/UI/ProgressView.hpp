/*
 * Stores a fraction, a style and two optional tints, and derives its preferred height from the
 * style. The style is chosen at construction and has no setter, so that height stays the same for
 * the view's life.
 */
#pragma once
// A progress bar showing a fraction from 0 to 1.

#include "Orbis/UI/View.hpp"

namespace orbis::ui {

class ProgressView : public View {
public:
    enum class Style { standard, bar };

    explicit ProgressView(Style style = Style::standard) : style_(style) {}

    Style style() const { return style_; }
    float progress() const { return progress_; }
    // Clamped to 0...1.
    void setProgress(float progress, bool animated = false);
    std::optional<Color> progressTintColor() const { return progressTint_; }
    void setProgressTintColor(std::optional<Color> color) { progressTint_ = color; }
    std::optional<Color> trackTintColor() const { return trackTint_; }
    void setTrackTintColor(std::optional<Color> color) { trackTint_ = color; }

    // Has no preferred width, so layout decides it; the height is 2.5 for bar and 4 for standard.
    Size intrinsicContentSize() const override { return {noIntrinsicMetric, style_ == Style::bar ? 2.5 : 4}; }

private:
    Style style_;
    float progress_ = 0;
    std::optional<Color> progressTint_;
    std::optional<Color> trackTint_;
};

}  // namespace orbis::ui
