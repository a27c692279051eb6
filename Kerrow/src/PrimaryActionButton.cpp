/*
 * A button with a centred label whose background colour follows its state: enabled, pressed or
 * disabled. The make functions build the object, decode it if needed and then run setupView, which
 * lays out the label and connects touch events to the handlers. The handlers and the enabled
 * setter change state through setButtonState, which keeps colour and accessibility in step. A tap
 * inside the button ends in the stored tap action.
 */
#include "Kerrow/PrimaryActionButton.hpp"

#include "Kerrow/ColorHex.hpp"
#include "Orbis/UI/ClassRegistry.hpp"
#include "Orbis/UI/Touch.hpp"

namespace kerrow {

using orbis::ui::Color;
using orbis::ui::Control;
using orbis::ui::ControlEvent;
using orbis::ui::Font;
using orbis::ui::LayoutConstraint;

namespace {
// A namespace-scope object, so the class is registered by name during static initialisation,
// without an explicit call.
orbis::ui::ClassRegistry::Registration<PrimaryActionButton> registration(PrimaryActionButton::className);
}

// Sets just the frame and the state colours. The make functions call setupView afterwards, when a
// shared_ptr already owns the button.
PrimaryActionButton::PrimaryActionButton(Passkey, orbis::ui::Rect frame)
    : Control(frame),
      defaultBackgroundColor_(colorWithHex(0x177FFA, 1)),
      depressedBackgroundColor_(colorWithHex(0x99CAFE, 1)),
      disabledBackgroundColor_(colorWithHex(0xB7B7B7, 1)) {}

std::shared_ptr<PrimaryActionButton> PrimaryActionButton::make(orbis::ui::Rect frame) {
    auto button = std::make_shared<PrimaryActionButton>(Passkey{}, frame);
    button->setupView();
    return button;
}

// Decoding comes before setupView because it may set buttonState_, which setupView applies as its
// last step. Returns null if decoding fails.
std::shared_ptr<PrimaryActionButton> PrimaryActionButton::make(const orbis::ui::Coder& coder) {
    auto button = std::make_shared<PrimaryActionButton>(Passkey{}, orbis::ui::Rect{});
    if (!button->decode(coder)) return nullptr;
    button->setupView();
    return button;
}

bool PrimaryActionButton::decode(const orbis::ui::Coder& coder) {
    // The base class decodes first, so that isEnabled() below reports the decoded flag.
    if (!Control::decode(coder)) return false;
    // A decoded flag goes through the enabled setter, as the platform's
    // decoding does, so a disabled button starts in the disabled state.
    if (!isEnabled()) buttonState_ = ButtonState::disabled;
    return true;
}

void PrimaryActionButton::setupView() {
    addSubview(label_);
    label_->setTranslatesAutoresizingMaskIntoConstraints(false);
    // Caps the button's height at the label's height plus 22, while the constraints below keep the
    // label at least 8 shorter than the button. A label 20 high thus asks for a button between 28
    // and 42. The cap alone gets its own priority, set before activation.
    auto hugging = heightAnchor().constraintLessThanOrEqualTo(label_->heightAnchor(), 22);
    hugging->setPriority(750);
    LayoutConstraint::activate({
        label_->centerXAnchor().constraintEqualTo(centerXAnchor()),
        label_->centerYAnchor().constraintEqualTo(centerYAnchor()),
        label_->widthAnchor().constraintLessThanOrEqualTo(widthAnchor(), -8),
        label_->heightAnchor().constraintLessThanOrEqualTo(heightAnchor(), -8),
        hugging,
    });
    layer().cornerRadius = cornerRadius_;
    label_->setTextColor(fontColor_);
    // Makes the font bold but keeps the point size the label already has.
    label_->setFont(Font::boldSystemFont(label_->font().pointSize()));

    // The actions belong to the button itself, so capturing it is safe.
    auto depressed = [this](Control& sender) { handleButtonBeingDepressed(sender); };
    auto notPressed = [this](Control& sender) { handleButtonNotPressed(sender); };
    auto pressed = [this](Control& sender) { handleButtonWasPressed(sender); };
    // Dragging out of the button restores the normal look and dragging back in shows it pressed
    // again. Only a touch released inside reaches handleButtonWasPressed, and with it the tap
    // action.
    addAction(ControlEvent::touchDown, depressed, "handleButtonBeingDepressed:");
    addAction(ControlEvent::touchUpInside, pressed, "handleButtonWasPressed:");
    addAction(ControlEvent::touchUpOutside, notPressed, "handleButtonNotPressed:");
    addAction(ControlEvent::touchDragExit, notPressed, "handleButtonNotPressed:");
    addAction(ControlEvent::touchDragEnter, depressed, "handleButtonBeingDepressed:");
    addAction(ControlEvent::touchDragOutside, notPressed, "handleButtonNotPressed:");

    // Applies the colour and accessibility traits of the starting state, which is disabled if
    // decoding found the button so.
    setButtonState(buttonState_);
}

Color PrimaryActionButton::colorForState(ButtonState state) const {
    switch (state) {
        case ButtonState::enabled:
            return defaultBackgroundColor_;
        case ButtonState::pressed:
            return depressedBackgroundColor_;
        case ButtonState::disabled:
            return disabledBackgroundColor_;
    }
    // Reached only by a value outside the enumerators above.
    return defaultBackgroundColor_;
}

// Change the state through here once the button is set up; writing buttonState_ alone would leave
// the old colour and traits showing. Decoding may write it directly because setupView calls this
// later.
void PrimaryActionButton::setButtonState(ButtonState state) {
    buttonState_ = state;
    setBackgroundColor(colorForState(state));
    updateAccessibility();
}

void PrimaryActionButton::setTitle(std::optional<std::string> title) {
    title_ = std::move(title);
    label_->setText(title_);
    setAccessibilityLabel(title_);
}

void PrimaryActionButton::setFontColor(Color color) {
    fontColor_ = color;
    label_->setTextColor(color);
}

double PrimaryActionButton::fontSize() const {
    return label_->font().pointSize();
}

// The size is held by the label's font alone, which is where fontSize() reads it back.
void PrimaryActionButton::setFontSize(double size) {
    label_->setFont(Font::boldSystemFont(size));
}

// Reads the flag back from Control instead of trusting the argument. Enabling a button that is
// held down also resets it from pressed to enabled.
void PrimaryActionButton::setEnabled(bool enabled) {
    Control::setEnabled(enabled);
    setButtonState(isEnabled() ? ButtonState::enabled : ButtonState::disabled);
}

// Builds the traits from scratch on each call, so notEnabled disappears once the button leaves the
// disabled state.
void PrimaryActionButton::updateAccessibility() {
    setIsAccessibilityElement(true);
    orbis::ui::AccessibilityTraits traits = orbis::ui::AccessibilityTrait::button;
    if (buttonState_ == ButtonState::disabled) traits.insert(orbis::ui::AccessibilityTrait::notEnabled);
    setAccessibilityTraits(traits);
    setAccessibilityLabel(title_);
}

void PrimaryActionButton::handleButtonBeingDepressed(Control&) {
    if (buttonState_ != ButtonState::disabled) setButtonState(ButtonState::pressed);
}

void PrimaryActionButton::handleButtonNotPressed(Control&) {
    if (buttonState_ != ButtonState::disabled) setButtonState(ButtonState::enabled);
}

// The state is restored before the action runs, so the action sees an enabled button and may
// disable it without being overridden. A copy of the action is called, so the action can replace
// onTapAction_ while it runs.
void PrimaryActionButton::handleButtonWasPressed(Control&) {
    if (buttonState_ == ButtonState::disabled) return;
    setButtonState(ButtonState::enabled);
    if (auto action = onTapAction_) action();
}

// Returns whether the touch is still strictly inside the button. The point is in the button's own
// coordinates, so only the frame's size matters, not its origin. With a width of 100, x = 0 and x
// = 100 both count as outside and restore the enabled look.
bool PrimaryActionButton::continueTracking(const orbis::ui::Touch& touch, const orbis::ui::Event&) {
    orbis::ui::Point p = touch.location(this);
    orbis::ui::Rect f = frame();
    if (p.x > 0 && p.x < f.width() && p.y > 0 && p.y < f.height()) return true;
    setButtonState(ButtonState::enabled);
    return false;
}

// Sets an attribute by name and returns whether it was accepted. A known key with a value of the
// wrong type returns false without asking Control; fontSize, for instance, takes only a double.
// Other keys go to Control.
bool PrimaryActionButton::setValue(const std::string& key, const orbis::ui::AttributeValue& value) {
    if (key == "title") {
        if (auto* text = std::get_if<std::string>(&value)) return setTitle(*text), true;
        return false;
    }
    if (key == "fontColor") {
        if (auto* color = std::get_if<Color>(&value)) return setFontColor(*color), true;
        return false;
    }
    if (key == "fontSize") {
        if (auto* size = std::get_if<double>(&value)) return setFontSize(*size), true;
        return false;
    }
    return Control::setValue(key, value);
}

}  // namespace kerrow
