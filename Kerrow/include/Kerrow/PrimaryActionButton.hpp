#pragma once
// The call-to-action button of the network check screens: a filled control
// with curved corners and a centred bold title, whose background shows
// whether it is enabled (0x177FFA), held down (0x99CAFE) or disabled
// (0xB7B7B7), and whose tap runs `onTapAction`.
//
// Made in code (make(frame)) or from an interface file by its run-time class
// name "Kerrow.PrimaryActionButton" (orbis::ui::ClassRegistry); `title`,
// `fontColor`, `fontSize` and `enabled` can be set by name from the file.
// A touch held on the button that moves onto its edge or beyond stops being
// tracked: the button returns to its enabled look and lifting runs nothing.
// Main thread only.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Orbis/UI/Coder.hpp"
#include "Orbis/UI/Control.hpp"
#include "Orbis/UI/Label.hpp"

namespace kerrow {

class PrimaryActionButton : public orbis::ui::Control {
    struct Passkey {};

public:
    static constexpr const char* className = "Kerrow.PrimaryActionButton";

    // Creation with a frame (a zero frame by default).
    static std::shared_ptr<PrimaryActionButton> make(orbis::ui::Rect frame = {});
    // Creation from an interface file's coder; nothing when the control
    // refuses the coder.
    static std::shared_ptr<PrimaryActionButton> make(const orbis::ui::Coder& coder);

    PrimaryActionButton(Passkey, orbis::ui::Rect frame);

    const std::optional<std::string>& title() const { return title_; }
    void setTitle(std::optional<std::string> title);
    const orbis::ui::Color& fontColor() const { return fontColor_; }
    void setFontColor(orbis::ui::Color color);
    // The point size of the title's font; setting it makes the title bold at that size.
    double fontSize() const;
    void setFontSize(double size);
    const std::function<void()>& onTapAction() const { return onTapAction_; }
    void setOnTapAction(std::function<void()> action) { onTapAction_ = std::move(action); }

    void setEnabled(bool enabled) override;
    void updateAccessibility();

    // Targets of the control events.
    void handleButtonBeingDepressed(orbis::ui::Control& sender);
    void handleButtonNotPressed(orbis::ui::Control& sender);
    void handleButtonWasPressed(orbis::ui::Control& sender);

    bool continueTracking(const orbis::ui::Touch& touch, const orbis::ui::Event& event) override;
    bool decode(const orbis::ui::Coder& coder) override;
    bool setValue(const std::string& key, const orbis::ui::AttributeValue& value) override;

private:
    enum class ButtonState { enabled, pressed, disabled };

    void setupView();
    void setButtonState(ButtonState state);
    orbis::ui::Color colorForState(ButtonState state) const;

    const double cornerRadius_ = 8;
    ButtonState buttonState_ = ButtonState::enabled;
    std::optional<std::string> title_;
    orbis::ui::Color fontColor_ = orbis::ui::Color::white();
    std::function<void()> onTapAction_;
    orbis::ui::Color defaultBackgroundColor_;
    orbis::ui::Color depressedBackgroundColor_;
    orbis::ui::Color disabledBackgroundColor_;
    std::shared_ptr<orbis::ui::Label> label_ = std::make_shared<orbis::ui::Label>();
};

}  // namespace kerrow
