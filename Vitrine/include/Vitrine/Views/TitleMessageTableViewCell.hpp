#pragma once
// A row with a title, a message and a button, built from its nib
// ("TitleMessageTableViewCell"); the screen that shows it fills it. The
// button starts hidden. Outlets are the nib's views, not owned.

#include <memory>
#include <optional>
#include <string>

#include "Orbis/UI/TableViewCell.hpp"

namespace orbis::ui {
class Button;
class Label;
class StackView;
}  // namespace orbis::ui

namespace vitrine {

class TitleMessageTableViewCell : public orbis::ui::TableViewCell {
public:
    explicit TitleMessageTableViewCell(orbis::ui::CellStyle style = orbis::ui::CellStyle::default_,
                                       std::optional<std::string> reuseIdentifier = {});

    std::shared_ptr<orbis::ui::Label> titleLabel() const { return titleLabel_.lock(); }
    std::shared_ptr<orbis::ui::Label> messageLabel() const { return messageLabel_.lock(); }
    std::shared_ptr<orbis::ui::StackView> contentStackView() const { return contentStackView_.lock(); }
    std::shared_ptr<orbis::ui::Button> actionButton() const { return actionButton_.lock(); }

    void connect(std::shared_ptr<orbis::ui::Label> titleLabel, std::shared_ptr<orbis::ui::Label> messageLabel,
                 std::shared_ptr<orbis::ui::StackView> contentStackView,
                 std::shared_ptr<orbis::ui::Button> actionButton);

private:
    std::weak_ptr<orbis::ui::Label> titleLabel_;
    std::weak_ptr<orbis::ui::Label> messageLabel_;
    std::weak_ptr<orbis::ui::StackView> contentStackView_;
    std::weak_ptr<orbis::ui::Button> actionButton_;
};

}  // namespace vitrine
