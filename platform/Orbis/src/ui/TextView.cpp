/*
 * A scrollable text editor that keeps UTF-8 text and consults a weakly held delegate. insertText
 * and deleteBackward both go through replace, which refuses changes when the view is not editable,
 * whereas setText stores text without asking or notifying anyone. First responder changes drive
 * the editing callbacks.
 */
#include "Orbis/UI/TextView.hpp"
#include "Orbis/UI/Touch.hpp"

#include <algorithm>

namespace orbis::ui {

TextView::TextView() : TextView(Rect{}) {}

TextView::TextView(Rect frame) : ScrollView(frame) {
    setIsAccessibilityElement(true);
    setOpaque(false);
}

void TextView::setText(std::string text) {
    text_ = std::move(text);
}

bool TextView::replace(TextRange range, const std::string& text) {
    if (!editable_ || range.location > text_.size()) return false;
    // Cuts a length that runs past the end, so it is safe to call with an oversized range.
    range.length = std::min(range.length, text_.size() - range.location);
    if (auto d = delegate_.lock(); d && !d->shouldChangeText(*this, range, text)) return false;
    std::string updated = text_;
    updated.replace(range.location, range.length, text);
    text_ = std::move(updated);
    if (auto d = delegate_.lock()) d->textViewDidChange(*this);
    return true;
}

bool TextView::insertText(const std::string& text) {
    return replace({text_.size(), 0}, text);
}

bool TextView::deleteBackward() {
    if (text_.empty()) return false;
    std::size_t i = text_.size() - 1;
    while (i > 0 && (static_cast<unsigned char>(text_[i]) & 0xC0) == 0x80) --i;
    return replace({i, text_.size() - i}, "");
}

bool TextView::becomeFirstResponder() {
    if (editing_) return true;
    if (!canBecomeFirstResponder()) return false;
    if (auto d = delegate_.lock(); d && !d->textViewShouldBeginEditing(*this)) return false;
    if (!ScrollView::becomeFirstResponder()) return false;
    // A read-only view can still become first responder, but it does not enter editing and sends
    // no begin callback.
    editing_ = editable_;
    if (auto d = delegate_.lock(); d && editing_) d->textViewDidBeginEditing(*this);
    return true;
}

bool TextView::resignFirstResponder() {
    if (!editing_) return ScrollView::resignFirstResponder();
    if (auto d = delegate_.lock(); d && !d->textViewShouldEndEditing(*this)) return false;
    ScrollView::resignFirstResponder();
    editing_ = false;
    if (auto d = delegate_.lock()) d->textViewDidEndEditing(*this);
    return true;
}

void TextView::touchesEnded(const TouchSet& touches, const Event& event) {
    // Only the first touch of the set decides, and it must end inside the bounds.
    if (!touches.empty() && bounds().contains(touches.front()->location(this))) becomeFirstResponder();
    ScrollView::touchesEnded(touches, event);
}

Size TextView::systemLayoutSizeFitting(std::optional<double> targetWidth) const {
    double width = targetWidth.value_or(bounds().width());
    // Text is measured 16 narrower than the view and 16 is added to the height: width 100 measures
    // at 84. A width of 16 or less sets no limit. The single space gives empty text the height of
    // a line.
    Size text =
        Label::textSize(text_.empty() ? " " : text_, font_, width > 16 ? std::optional(width - 16) : std::nullopt, 0);
    return {width, text.height + 16};
}

}  // namespace orbis::ui
