/*
 * A single-line text input that keeps its content as UTF-8 and reports edits to a delegate and to
 * control actions. Typing and deleting go through replace, which asks the delegate, stores the
 * text and then sends editingChanged. Editing starts and ends with first responder status, and
 * editing_ records whether it is under way. The delegate is held weakly and locked at each use,
 * and without one requests are allowed.
 */
#include "Orbis/UI/TextField.hpp"

#include <algorithm>

namespace orbis::ui {

namespace {
// Offset of the start of the last code point before `end`.
std::size_t previousCodePoint(const std::string& text, std::size_t end) {
    if (end == 0) return 0;
    // For a three-byte text of "a" followed by C3 A9, the search starts at offset 2, a
    // continuation byte, and steps back to 1.
    std::size_t i = end - 1;
    while (i > 0 && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) --i;
    return i;
}
}  // namespace

TextField::TextField() : TextField(Rect{}) {}

TextField::TextField(Rect frame) : Control(frame) {
    setIsAccessibilityElement(true);
    setAccessibilityTraits({});
    setOpaque(false);
}

void TextField::setText(std::string text) {
    text_ = std::move(text);
    // A secure field exposes no accessibility value, so the typed text does not leak there.
    setAccessibilityValue(secure_ ? std::nullopt : std::optional<std::string>(text_));
}

void TextField::setFont(Font font) {
    font_ = font;
    invalidateIntrinsicContentSize();
}

bool TextField::replace(TextRange range, const std::string& text) {
    if (range.location > text_.size()) return false;
    // The check above keeps this subtraction from wrapping. Lengths past the end are cut: location
    // 3, length 10 in a five-byte text becomes length 2.
    range.length = std::min(range.length, text_.size() - range.location);
    if (auto d = delegate_.lock(); d && !d->shouldChangeCharacters(*this, range, text)) return false;
    std::string updated = text_;
    updated.replace(range.location, range.length, text);
    setText(std::move(updated));
    sendActions(ControlEvent::editingChanged);
    return true;
}

bool TextField::insertText(const std::string& text) {
    return replace({text_.size(), 0}, text);
}

bool TextField::deleteBackward() {
    if (text_.empty()) return false;
    std::size_t start = previousCodePoint(text_, text_.size());
    return replace({start, text_.size() - start}, "");
}

bool TextField::pressReturn() {
    if (auto d = delegate_.lock(); d && !d->textFieldShouldReturn(*this)) return false;
    // Read before the actions run, since they may change the registrations.
    bool resigns = actionCount(ControlEvent::editingDidEndOnExit) > 0;
    sendActions(ControlEvent::editingDidEndOnExit);
    if (resigns && editing_) resignFirstResponder();
    return true;
}

bool TextField::clear() {
    if (auto d = delegate_.lock(); d && !d->textFieldShouldClear(*this)) return false;
    if (text_.empty()) return true;
    setText("");
    sendActions(ControlEvent::editingChanged);
    return true;
}

bool TextField::becomeFirstResponder() {
    if (editing_) return true;
    if (!canBecomeFirstResponder()) return false;
    if (auto d = delegate_.lock(); d && !d->textFieldShouldBeginEditing(*this)) return false;
    if (!Control::becomeFirstResponder()) return false;
    // Set before the callbacks, so they already see the field as editing.
    editing_ = true;
    if (auto d = delegate_.lock()) d->textFieldDidBeginEditing(*this);
    sendActions(ControlEvent::editingDidBegin);
    return true;
}

bool TextField::resignFirstResponder() {
    if (!editing_) return Control::resignFirstResponder();
    if (auto d = delegate_.lock(); d && !d->textFieldShouldEndEditing(*this)) return false;
    Control::resignFirstResponder();
    editing_ = false;
    markedText_.clear();
    if (auto d = delegate_.lock()) d->textFieldDidEndEditing(*this);
    sendActions(ControlEvent::editingDidEnd);
    return true;
}

void TextField::touchesEnded(const TouchSet& touches, const Event& event) {
    // Sampled before the base handler, which may end tracking.
    bool wasTracking = isTracking();
    Control::touchesEnded(touches, event);
    if (wasTracking && isTouchInside() && isEnabled()) becomeFirstResponder();
}

Size TextField::intrinsicContentSize() const {
    // A rounded border adds 14 and has a minimum of 34: a line height of 17 gives 31, raised to
    // 34, while 22 gives 36.
    double height = font_.lineHeight() + (borderStyle_ == BorderStyle::roundedRect ? 14 : 4);
    return {noIntrinsicMetric, std::max(height, borderStyle_ == BorderStyle::roundedRect ? 34.0 : 0.0)};
}

std::optional<std::string> TextField::textContent() const {
    if (text_.empty()) return placeholder_;
    if (secure_) {
        // Counts bytes that start a code point, so a two-byte character shows one bullet.
        std::size_t count = std::count_if(text_.begin(), text_.end(),
                                          [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; });
        std::string bullets;
        for (std::size_t i = 0; i < count; ++i) bullets += "\u2022";
        return bullets;
    }
    return text_;
}

std::optional<std::string> TextField::accessibilityLabel() const {
    if (auto label = View::accessibilityLabel()) return label;
    return placeholder_;
}

}  // namespace orbis::ui
