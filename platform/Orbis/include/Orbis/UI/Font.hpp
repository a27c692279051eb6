#pragma once
// A font as the model needs it: a point size, a weight and, for the preferred
// fonts, the text style it was made for. There are no glyph metrics; the
// layout estimates text sizes from the point size (see Label).

#include <optional>
#include <string>

namespace orbis::ui {

enum class FontWeight { ultraLight, thin, light, regular, medium, semibold, bold, heavy, black };

enum class TextStyle {
    largeTitle,
    title1,
    title2,
    title3,
    headline,
    subheadline,
    body,
    callout,
    footnote,
    caption1,
    caption2
};

class Font {
public:
    Font() = default;

    static Font systemFont(double pointSize, FontWeight weight = FontWeight::regular);
    static Font boldSystemFont(double pointSize) { return systemFont(pointSize, FontWeight::bold); }
    // The font of a text style at the default content size category.
    static Font preferredFont(TextStyle style);
    // The size the platform gives labels that set no font (17 points).
    static constexpr double labelFontSize() { return 17; }
    static constexpr double systemFontSize() { return 14; }
    static constexpr double buttonFontSize() { return 18; }

    double pointSize() const { return pointSize_; }
    FontWeight weight() const { return weight_; }
    std::optional<TextStyle> textStyle() const { return textStyle_; }
    bool isBold() const { return weight_ >= FontWeight::semibold; }
    Font withSize(double pointSize) const;
    // The height of one line of text in this font.
    double lineHeight() const;

    friend bool operator==(const Font&, const Font&) = default;

private:
    double pointSize_ = labelFontSize();
    FontWeight weight_ = FontWeight::regular;
    std::optional<TextStyle> textStyle_;
};

}  // namespace orbis::ui
