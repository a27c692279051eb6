/*
 * Shows a push button whose title, colour and image come from tables keyed by control state.
 * Changes to a table or to the state end in refresh, which looks up the values for the current
 * state and hands them to the label and image view. Layout puts the image to the left of the title
 * inside the content insets.
 */
#include "Orbis/UI/Button.hpp"

#include <algorithm>

namespace orbis::ui {

Button::Button(ButtonType type) : Control(Rect{}), type_(type) {
    titleLabel_ = std::make_shared<Label>();
    titleLabel_->setTextAlignment(TextAlignment::center);
    titleLabel_->setFont(Font::systemFont(Font::buttonFontSize() - 3));
    // The button itself is the accessible element, so the label is left out to avoid announcing
    // the title twice.
    titleLabel_->setIsAccessibilityElement(false);
    imageView_ = std::make_shared<ImageView>();
    imageView_->setHidden(true);
    addSubview(imageView_);
    addSubview(titleLabel_);
    setIsAccessibilityElement(true);
    setAccessibilityTraits(AccessibilityTrait::button);
    setOpaque(false);
    // Comes last because it uses both subviews.
    refresh();
}

Button::Button(Rect frame) : Button(ButtonType::custom) {
    setFrame(frame);
}

// Tries the exact state, then selected if that flag is set, then normal (key 0). With titles for
// normal and selected only, highlighted plus selected gives the selected title and highlighted
// alone the normal one.
template <class T>
std::optional<T> Button::lookup(const std::map<unsigned, T>& table, ControlState state) {
    auto it = table.find(state.rawValue());
    if (it == table.end()) {
        // Highlighted or disabled while selected fall back to selected first.
        if (state.contains(ControlStateFlag::selected)) it = table.find(unsigned(ControlStateFlag::selected));
        if (it == table.end()) it = table.find(0);
    }
    if (it == table.end()) return std::nullopt;
    return it->second;
}

void Button::setTitle(std::optional<std::string> title, ControlState state) {
    if (title) {
        titles_[state.rawValue()] = *title;
    } else {
        // Removing an entry makes this state fall back again, which differs from storing an empty
        // title.
        titles_.erase(state.rawValue());
    }
    refresh();
}

std::optional<std::string> Button::title(ControlState state) const {
    return lookup(titles_, state);
}

void Button::setTitleColor(std::optional<Color> color, ControlState state) {
    if (color) {
        titleColors_[state.rawValue()] = *color;
    } else {
        titleColors_.erase(state.rawValue());
    }
    refresh();
}

Color Button::titleColor(ControlState state) const {
    if (auto color = lookup(titleColors_, state)) return *color;
    // A custom button without a colour is white in every state; the tint applies to the other
    // types.
    if (type_ == ButtonType::custom) return Color::white();
    // Tested before highlighted, so a button that is both turns gray.
    if (state.contains(ControlStateFlag::disabled)) return Color::systemGray();
    Color tint = tintColor();
    return state.contains(ControlStateFlag::highlighted) ? tint.withAlpha(0.2) : tint;
}

void Button::setImage(std::optional<Image> image, ControlState state) {
    if (image) {
        images_[state.rawValue()] = *image;
    } else {
        images_.erase(state.rawValue());
    }
    refresh();
}

std::optional<Image> Button::image(ControlState state) const {
    return lookup(images_, state);
}

void Button::setContentEdgeInsets(EdgeInsets insets) {
    contentInsets_ = insets;
    invalidateIntrinsicContentSize();
}

void Button::setEnabled(bool enabled) {
    // The base class goes first, since refresh reads the state it has just changed. The two
    // setters below follow the same order.
    Control::setEnabled(enabled);
    refresh();
}

void Button::setSelected(bool selected) {
    Control::setSelected(selected);
    refresh();
}

void Button::setHighlighted(bool highlighted) {
    Control::setHighlighted(highlighted);
    refresh();
}

void Button::refresh() {
    ControlState s = state();
    titleLabel_->setText(title(s));
    titleLabel_->setTextColor(titleColor(s));
    auto img = image(s);
    imageView_->setImage(img);
    imageView_->setHidden(!img);
    setNeedsLayout();
}

Size Button::intrinsicContentSize() const {
    Size text = titleLabel_->intrinsicContentSize();
    Size imageSize{0, 0};
    if (auto img = currentImage()) imageSize = img->size();
    double width = text.width + imageSize.width + contentInsets_.left + contentInsets_.right;
    // The total height is at least 30. With insets of 5 above and below and text 18 high, the
    // inner height is 20 and the result 30.
    double height = std::max({text.height, imageSize.height, 30.0 - contentInsets_.top - contentInsets_.bottom}) +
                    contentInsets_.top + contentInsets_.bottom;
    return {width, height};
}

void Button::layoutSubviews() {
    Control::layoutSubviews();
    Rect content = bounds().inset(contentInsets_);
    Size imageSize{0, 0};
    if (auto img = currentImage()) imageSize = img->size();
    imageView_->setFrame({content.minX(), content.midY() - imageSize.height / 2, imageSize.width, imageSize.height});
    // The title is centred in what the image leaves: with 100 of content and an image 20 wide, the
    // label gets 80.
    titleLabel_->setFrame(
        {content.minX() + imageSize.width, content.minY(), content.width() - imageSize.width, content.height()});
}

std::optional<std::string> Button::accessibilityLabel() const {
    // A label set explicitly wins over the title.
    if (auto label = View::accessibilityLabel()) return label;
    return currentTitle();
}

}  // namespace orbis::ui
