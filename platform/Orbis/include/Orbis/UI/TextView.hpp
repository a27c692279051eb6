/*
 * Holds the text, appearance and editing state of a multi-line input and reports to a delegate
 * that it doesn't own. Touches and first responder changes enter through the overridden responder
 * methods, while keyboard edits enter through insertText(), deleteBackward() and replace(). The
 * should methods of the delegate default to true and its did methods to nothing, so a delegate
 * overrides just the steps it wants to veto or observe.
 */
#pragma once
// A multi-line text input (a scroll view). Editing works like TextField's,
// with the text view delegate; a tap makes an editable text view the first
// responder.

#include <memory>
#include <optional>
#include <string>

#include "Orbis/UI/Font.hpp"
#include "Orbis/UI/Label.hpp"
#include "Orbis/UI/ScrollView.hpp"
#include "Orbis/UI/TextInput.hpp"

namespace orbis::ui {

class TextView;

class TextViewDelegate {
public:
    virtual ~TextViewDelegate() = default;
    virtual bool textViewShouldBeginEditing(TextView&) { return true; }
    virtual void textViewDidBeginEditing(TextView&) {}
    virtual bool textViewShouldEndEditing(TextView&) { return true; }
    virtual void textViewDidEndEditing(TextView&) {}
    // The range counts bytes of the text before the edit, so a delegate can work out the outcome
    // from text(), the range and the replacement.
    virtual bool shouldChangeText(TextView&, TextRange, const std::string& /*replacement*/) { return true; }
    virtual void textViewDidChange(TextView&) {}
};

class TextView : public ScrollView {
public:
    TextView();
    explicit TextView(Rect frame);

    // Returns a reference to the live member: copy it to compare the text before and after an
    // edit.
    const std::string& text() const { return text_; }
    // Sets the text without asking the delegate.
    virtual void setText(std::string text);
    const Font& font() const { return font_; }
    void setFont(Font font) { font_ = font; }
    virtual std::optional<Color> textColor() const { return textColor_; }
    // An empty colour is kept as empty, whereas TextField replaces it with the label colour, so
    // readers of textColor() must handle nullopt.
    virtual void setTextColor(std::optional<Color> color) { textColor_ = color; }
    TextAlignment textAlignment() const { return alignment_; }
    void setTextAlignment(TextAlignment alignment) { alignment_ = alignment; }
    bool isEditable() const { return editable_; }
    void setEditable(bool editable) { editable_ = editable; }
    bool isSelectable() const { return selectable_; }
    void setSelectable(bool selectable) { selectable_ = selectable; }
    ReturnKeyType returnKeyType() const { return returnKeyType_; }
    void setReturnKeyType(ReturnKeyType type) { returnKeyType_ = type; }
    const std::shared_ptr<View>& inputAccessoryView() const { return inputAccessoryView_; }
    void setInputAccessoryView(std::shared_ptr<View> view) { inputAccessoryView_ = std::move(view); }
    std::weak_ptr<TextViewDelegate> delegate() const { return delegate_; }
    void setDelegate(std::weak_ptr<TextViewDelegate> delegate) { delegate_ = std::move(delegate); }
    bool isEditing() const { return editing_; }

    bool insertText(const std::string& text);
    bool deleteBackward();
    // Offsets are UTF-8 code units, not characters: a two-byte letter after one ASCII letter is
    // location 1, length 2.
    bool replace(TextRange range, const std::string& text);

    // Being selectable is enough, so a read-only view can still be first responder; turn off both
    // flags to rule it out.
    bool canBecomeFirstResponder() const override { return editable_ || selectable_; }
    bool becomeFirstResponder() override;
    bool resignFirstResponder() override;
    void touchesEnded(const TouchSet& touches, const Event& event) override;

    // Empty text gives an empty string, never nullopt.
    std::optional<std::string> textContent() const override { return text_; }
    Size systemLayoutSizeFitting(std::optional<double> targetWidth) const override;

private:
    std::string text_;
    Font font_ = Font::systemFont(12);
    std::optional<Color> textColor_;
    TextAlignment alignment_ = TextAlignment::natural;
    bool editable_ = true;
    bool selectable_ = true;
    ReturnKeyType returnKeyType_ = ReturnKeyType::standard;
    std::shared_ptr<View> inputAccessoryView_;
    // Weak, so the delegate's owner must keep it alive; once it is gone, lock() yields null.
    std::weak_ptr<TextViewDelegate> delegate_;
    bool editing_ = false;
};

}  // namespace orbis::ui
