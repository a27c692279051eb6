#pragma once
// A label: read-only text in a font and colour, aligned, on one or more
// lines. Labels take no touches unless told to (user interaction is off by
// default). Text sizes are estimated without glyphs: each character is half
// the point size wide (0.55 for bold), each line 1.2 times the point size
// high; wrapping breaks at the available width.

#include <optional>
#include <string>

#include "Orbis/UI/Font.hpp"
#include "Orbis/UI/View.hpp"

namespace orbis::ui {

enum class TextAlignment { left, center, right, justified, natural };
enum class LineBreakMode {
    byWordWrapping,
    byCharWrapping,
    byClipping,
    byTruncatingHead,
    byTruncatingTail,
    byTruncatingMiddle
};

class Label : public View {
public:
    Label();
    explicit Label(Rect frame);

    const std::optional<std::string>& text() const { return text_; }
    void setText(std::optional<std::string> text);
    const Font& font() const { return font_; }
    void setFont(Font font);
    const Color& textColor() const { return textColor_; }
    // Nothing restores the default colour.
    void setTextColor(std::optional<Color> color) { textColor_ = color.value_or(Color::label()); }
    TextAlignment textAlignment() const { return alignment_; }
    void setTextAlignment(TextAlignment alignment) { alignment_ = alignment; }
    // 0: as many lines as the text needs.
    int numberOfLines() const { return lines_; }
    void setNumberOfLines(int lines);
    LineBreakMode lineBreakMode() const { return lineBreakMode_; }
    void setLineBreakMode(LineBreakMode mode) { lineBreakMode_ = mode; }
    bool adjustsFontSizeToFitWidth() const { return adjustsFontSize_; }
    void setAdjustsFontSizeToFitWidth(bool adjusts) { adjustsFontSize_ = adjusts; }
    double minimumScaleFactor() const { return minimumScaleFactor_; }
    void setMinimumScaleFactor(double factor) { minimumScaleFactor_ = factor; }
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled) { enabled_ = enabled; }

    Size intrinsicContentSize() const override;
    Size sizeThatFits(Size size) const override;
    Size systemLayoutSizeFitting(std::optional<double> targetWidth) const override;
    std::optional<std::string> textContent() const override { return text_; }
    std::optional<std::string> accessibilityLabel() const override;

    // The estimated size of `text` in `font`, wrapped at `maxWidth` when
    // given, on at most `lines` lines (0: no limit).
    static Size textSize(const std::string& text, const Font& font, std::optional<double> maxWidth, int lines);

private:
    std::optional<std::string> text_;
    Font font_ = Font::systemFont(Font::labelFontSize());
    Color textColor_ = Color::label();
    TextAlignment alignment_ = TextAlignment::natural;
    int lines_ = 1;
    LineBreakMode lineBreakMode_ = LineBreakMode::byTruncatingTail;
    bool adjustsFontSize_ = false;
    double minimumScaleFactor_ = 0;
    bool enabled_ = true;
};

}  // namespace orbis::ui
