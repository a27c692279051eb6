#pragma once
// An on/off switch. A tap (touch up inside) flips it and sends value changed;
// setting isOn in code sends nothing.

#include "Orbis/UI/Control.hpp"

namespace orbis::ui {

class Switch : public Control {
public:
    Switch();

    bool isOn() const { return on_; }
    void setOn(bool on, bool animated = false);
    std::optional<Color> onTintColor() const { return onTint_; }
    void setOnTintColor(std::optional<Color> color) { onTint_ = color; }

    Size intrinsicContentSize() const override { return {51, 31}; }
    Size sizeThatFits(Size) const override { return {51, 31}; }
    void touchesEnded(const TouchSet& touches, const Event& event) override;

private:
    bool on_ = false;
    std::optional<Color> onTint_;
};

}  // namespace orbis::ui
