/*
 * Declares a view that keeps a spinner's style, optional color and animating flag, and derives its
 * fitted size from its intrinsic size alone.
 */
#pragma once
// A spinner. With hidesWhenStopped (the default) it is hidden while not
// animating.

#include "Orbis/UI/View.hpp"

namespace orbis::ui {

class ActivityIndicatorView : public View {
public:
    enum class Style { medium, large };

    explicit ActivityIndicatorView(Style style = Style::medium);

    Style style() const { return style_; }
    void setStyle(Style style);
    bool isAnimating() const { return animating_; }
    void startAnimating();
    void stopAnimating();
    bool hidesWhenStopped() const { return hidesWhenStopped_; }
    void setHidesWhenStopped(bool hides);
    std::optional<Color> color() const { return color_; }
    // Passing nothing clears the color, the state the field starts in; this only stores the value
    // and asks for no redraw.
    void setColor(std::optional<Color> color) { color_ = color; }

    Size intrinsicContentSize() const override;
    // The offered size is ignored, so 10 by 10 and 500 by 500 get the same answer.
    Size sizeThatFits(Size) const override { return intrinsicContentSize(); }

private:
    Style style_;
    bool animating_ = false;
    bool hidesWhenStopped_ = true;
    std::optional<Color> color_;
};

}  // namespace orbis::ui
