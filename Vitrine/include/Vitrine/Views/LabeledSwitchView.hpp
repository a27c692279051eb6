#pragma once
// A label and a switch in a row: `settings` puts the label first (filling the
// width), `leftAligned` the switch first. Each change of the switch by the
// user calls onSwitchToggle with the switch; the callback may be replaced at
// any time. Made with make(); main thread only.

#include <functional>
#include <memory>
#include <string>

#include "Orbis/UI/View.hpp"

namespace orbis::ui {
class Label;
class StackView;
class Switch;
}  // namespace orbis::ui

namespace vitrine {

class LabeledSwitchView : public orbis::ui::View {
public:
    enum class Style { settings, leftAligned };

    static std::shared_ptr<LabeledSwitchView> make(Style style, const std::string& title);

    Style style() const { return style_; }
    const std::shared_ptr<orbis::ui::StackView>& container() const { return container_; }
    const std::shared_ptr<orbis::ui::Switch>& switchView() const { return switchView_; }
    const std::shared_ptr<orbis::ui::Label>& label() const { return label_; }
    double spacing() const;
    void setSpacing(double spacing);

    std::function<void(orbis::ui::Switch&)> onSwitchToggle = [](orbis::ui::Switch&) {};

    // Use make().
    LabeledSwitchView(Style style, const std::string& title);

private:
    Style style_;
    std::shared_ptr<orbis::ui::StackView> container_;
    std::shared_ptr<orbis::ui::Switch> switchView_;
    std::shared_ptr<orbis::ui::Label> label_;
};

}  // namespace vitrine
