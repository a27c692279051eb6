#pragma once
// A one-line text input. Tapping it makes it the first responder (editing
// begins); typing goes through insertText()/deleteBackward()/replace(), each
// edit first asked of the delegate; the return key asks shouldReturn and
// sends editing did end on exit; resigning ends editing. Events: editing did
// begin, editing changed, editing did end (and on exit). An input method's
// pre-edit (text being composed, not yet committed) is shown after the text
// as marked text; it is not part of text() and ends with editing.

#include <memory>
#include <optional>
#include <string>

#include "Orbis/UI/Control.hpp"
#include "Orbis/UI/Font.hpp"
#include "Orbis/UI/Label.hpp"
#include "Orbis/UI/TextInput.hpp"

namespace orbis::ui {

class TextField;

class TextFieldDelegate {
public:
    virtual ~TextFieldDelegate() = default;
    virtual bool textFieldShouldBeginEditing(TextField&) { return true; }
    virtual void textFieldDidBeginEditing(TextField&) {}
    virtual bool textFieldShouldEndEditing(TextField&) { return true; }
    virtual void textFieldDidEndEditing(TextField&) {}
    virtual bool shouldChangeCharacters(TextField&, TextRange, const std::string& /*replacement*/) { return true; }
    virtual bool textFieldShouldClear(TextField&) { return true; }
    virtual bool textFieldShouldReturn(TextField&) { return true; }
};

class TextField : public Control {
public:
    enum class BorderStyle { none, line, bezel, roundedRect };
    enum class ViewMode { never, whileEditing, unlessEditing, always };

    TextField();
    explicit TextField(Rect frame);

    const std::string& text() const { return text_; }
    // Sets the text without asking the delegate and without events.
    void setText(std::string text);
    const std::optional<std::string>& placeholder() const { return placeholder_; }
    void setPlaceholder(std::optional<std::string> placeholder) { placeholder_ = std::move(placeholder); }
    const Font& font() const { return font_; }
    void setFont(Font font);
    const Color& textColor() const { return textColor_; }
    void setTextColor(std::optional<Color> color) { textColor_ = color.value_or(Color::label()); }
    TextAlignment textAlignment() const { return alignment_; }
    void setTextAlignment(TextAlignment alignment) { alignment_ = alignment; }
    BorderStyle borderStyle() const { return borderStyle_; }
    void setBorderStyle(BorderStyle style) { borderStyle_ = style; }
    ViewMode clearButtonMode() const { return clearButtonMode_; }
    void setClearButtonMode(ViewMode mode) { clearButtonMode_ = mode; }
    bool isSecureTextEntry() const { return secure_; }
    void setSecureTextEntry(bool secure) { secure_ = secure; }
    KeyboardType keyboardType() const { return keyboardType_; }
    void setKeyboardType(KeyboardType type) { keyboardType_ = type; }
    ReturnKeyType returnKeyType() const { return returnKeyType_; }
    void setReturnKeyType(ReturnKeyType type) { returnKeyType_ = type; }
    AutocapitalizationType autocapitalizationType() const { return autocapitalization_; }
    void setAutocapitalizationType(AutocapitalizationType type) { autocapitalization_ = type; }
    AutocorrectionType autocorrectionType() const { return autocorrection_; }
    void setAutocorrectionType(AutocorrectionType type) { autocorrection_ = type; }
    const std::shared_ptr<View>& inputAccessoryView() const { return inputAccessoryView_; }
    void setInputAccessoryView(std::shared_ptr<View> view) { inputAccessoryView_ = std::move(view); }
    std::weak_ptr<TextFieldDelegate> delegate() const { return delegate_; }
    void setDelegate(std::weak_ptr<TextFieldDelegate> delegate) { delegate_ = std::move(delegate); }
    bool isEditing() const { return editing_; }

    // Keyboard input; each answers whether the text changed.
    bool insertText(const std::string& text);
    bool deleteBackward();
    bool replace(TextRange range, const std::string& text);
    // The input method's text being composed; empty when none.
    const std::string& markedText() const { return markedText_; }
    void setMarkedText(std::string text) { markedText_ = std::move(text); }
    // The return key; answers whether the delegate let it act.
    bool pressReturn();
    // The clear button.
    bool clear();

    bool canBecomeFirstResponder() const override { return isEnabled(); }
    bool becomeFirstResponder() override;
    bool resignFirstResponder() override;
    void touchesEnded(const TouchSet& touches, const Event& event) override;

    Size intrinsicContentSize() const override;
    // The text, bullets for secure entry, or the placeholder when empty.
    std::optional<std::string> textContent() const override;
    std::optional<std::string> accessibilityLabel() const override;

private:
    std::string text_;
    std::string markedText_;
    std::optional<std::string> placeholder_;
    Font font_ = Font::systemFont(Font::labelFontSize());
    Color textColor_ = Color::label();
    TextAlignment alignment_ = TextAlignment::natural;
    BorderStyle borderStyle_ = BorderStyle::none;
    ViewMode clearButtonMode_ = ViewMode::never;
    bool secure_ = false;
    KeyboardType keyboardType_ = KeyboardType::standard;
    ReturnKeyType returnKeyType_ = ReturnKeyType::standard;
    AutocapitalizationType autocapitalization_ = AutocapitalizationType::sentences;
    AutocorrectionType autocorrection_ = AutocorrectionType::standard;
    std::shared_ptr<View> inputAccessoryView_;
    std::weak_ptr<TextFieldDelegate> delegate_;
    bool editing_ = false;
};

}  // namespace orbis::ui
