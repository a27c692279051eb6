#pragma once
// A row with a title and a text field, built from its nib
// ("TextWithTextFieldCell"); the screen that shows it fills it and reads the
// field. Outlets are the nib's views, not owned.

#include <memory>
#include <optional>
#include <string>

#include "Orbis/UI/TableViewCell.hpp"

namespace orbis::ui {
class Label;
class TextField;
}  // namespace orbis::ui

namespace vitrine {

class TextWithTextFieldCell : public orbis::ui::TableViewCell {
public:
    explicit TextWithTextFieldCell(orbis::ui::CellStyle style = orbis::ui::CellStyle::default_,
                                   std::optional<std::string> reuseIdentifier = {});

    std::shared_ptr<orbis::ui::Label> titleLabel() const { return titleLabel_.lock(); }
    std::shared_ptr<orbis::ui::TextField> textField() const { return textField_.lock(); }

    void connect(std::shared_ptr<orbis::ui::Label> titleLabel, std::shared_ptr<orbis::ui::TextField> textField);

private:
    std::weak_ptr<orbis::ui::Label> titleLabel_;
    std::weak_ptr<orbis::ui::TextField> textField_;
};

}  // namespace vitrine
