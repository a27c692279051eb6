/*
 * Holds a text with its font and line limit and works out how much room it needs. The sizing
 * methods go through textSize, which asks the installed display backend first and otherwise
 * estimates from character counts. Setters that affect the size invalidate the intrinsic size so
 * that layout can ask again.
 */
#include "Orbis/UI/Label.hpp"

#include <algorithm>
#include <cmath>

#include "Orbis/UI/DisplayBackend.hpp"

namespace orbis::ui {

namespace {

std::size_t codePoints(const std::string& text, std::size_t begin, std::size_t end) {
    std::size_t count = 0;
    for (std::size_t i = begin; i < end; ++i) {
        // Skips UTF-8 continuation bytes, so é, stored as two bytes, counts once.
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) ++count;
    }
    return count;
}

}  // namespace

Label::Label() : Label(Rect{}) {}

Label::Label(Rect frame) : View(frame) {
    setUserInteractionEnabled(false);
    setIsAccessibilityElement(true);
    setAccessibilityTraits(AccessibilityTrait::staticText);
    setOpaque(false);
}

void Label::setText(std::optional<std::string> text) {
    if (text == text_) return;
    text_ = std::move(text);
    invalidateIntrinsicContentSize();
}

void Label::setFont(Font font) {
    font_ = font;
    invalidateIntrinsicContentSize();
}

void Label::setNumberOfLines(int lines) {
    // Zero means no limit, and negative values are folded into it.
    lines_ = std::max(0, lines);
    invalidateIntrinsicContentSize();
}

Size Label::textSize(const std::string& text, const Font& font, std::optional<double> maxWidth, int lines) {
    if (text.empty()) return {0, 0};
    if (auto backend = installedDisplayBackend())
        if (auto measured = backend->measureText(text, font, maxWidth, lines)) return *measured;
    double charWidth = font.pointSize() * (font.isBold() ? 0.55 : 0.5);
    double widest = 0;
    int lineCount = 0;
    std::size_t start = 0;
    // The <= gives a text that ends in a newline one more, empty line.
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        double width = std::ceil(double(codePoints(text, start, end)) * charWidth);
        int wraps = 1;
        // Five characters at size 17 regular are 42.5 wide, rounded up to 43; with lines at 0, a
        // limit of 20 makes that three lines of width 20, 63 high. With lines at 1 nothing wraps
        // and the width is cut below.
        if (maxWidth && *maxWidth > 0 && width > *maxWidth && lines != 1) {
            wraps = int(std::ceil(width / *maxWidth));
            width = *maxWidth;
        }
        widest = std::max(widest, width);
        lineCount += wraps;
        start = end + 1;
    }
    if (lines > 0) lineCount = std::min(lineCount, lines);
    if (maxWidth && *maxWidth > 0) widest = std::min(widest, *maxWidth);
    return {widest, lineCount * font.lineHeight()};
}

Size Label::intrinsicContentSize() const {
    if (!text_ || text_->empty()) return {0, 0};
    return textSize(*text_, font_, std::nullopt, lines_);
}

Size Label::sizeThatFits(Size size) const {
    std::optional<double> width;
    // Zero or negative width means unbounded here.
    if (size.width > 0) width = size.width;
    return textSize(text_.value_or(""), font_, width, lines_);
}

Size Label::systemLayoutSizeFitting(std::optional<double> targetWidth) const {
    Size natural = textSize(text_.value_or(""), font_, targetWidth, lines_);
    // A given width is returned unchanged, even if the text is narrower; just the height is
    // measured.
    return {targetWidth.value_or(natural.width), natural.height};
}

std::optional<std::string> Label::accessibilityLabel() const {
    if (auto label = View::accessibilityLabel()) return label;
    return text_;
}

}  // namespace orbis::ui
